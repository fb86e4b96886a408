import { HashRouter, Route, Routes } from 'react-router';
import type { BootstrapPayload } from '../api/types';
import { InstalledScreen } from '../screens/installed/InstalledScreen';
import { SetupCompleteScreen } from '../screens/setup-complete/SetupCompleteScreen';
import { UpdatesScreen } from '../screens/updates/UpdatesScreen';
import { InstallModalHost, WithInstallBanner } from '../shell/install/InstallFlowHost';

/** The hash-routed screens shown once setup is done. */
export function AppRoutes({ bootstrap }: { bootstrap: BootstrapPayload }) {
  return (
    <HashRouter>
      <Routes>
        <Route path="installed" element={<WithInstallBanner><InstalledScreen /></WithInstallBanner>} />
        <Route path="updates" element={<WithInstallBanner><UpdatesScreen /></WithInstallBanner>} />
        <Route path="*" element={<SetupCompleteScreen bootstrap={bootstrap} />} />
      </Routes>
      <InstallModalHost />
    </HashRouter>
  );
}
