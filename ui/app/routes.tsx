import { HashRouter, Route, Routes } from 'react-router';
import type { BootstrapPayload } from '../api/types';
import { SetupCompleteScreen } from '../screens/setup-complete/SetupCompleteScreen';

/** The hash-routed screens shown once setup is done. */
export function AppRoutes({ bootstrap }: { bootstrap: BootstrapPayload }) {
  return (
    <HashRouter>
      <Routes>
        <Route path="*" element={<SetupCompleteScreen bootstrap={bootstrap} />} />
      </Routes>
    </HashRouter>
  );
}
