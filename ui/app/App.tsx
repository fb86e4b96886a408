import type { ReactNode } from 'react';
import { BootErrorScreen } from '../screens/boot-error/BootErrorScreen';
import { isSetupDone } from '../rules/settings';
import { LoadingScreen } from '../screens/loading/LoadingScreen';
import { FirstRunSetupScreen } from '../screens/setup/FirstRunSetupScreen';
import { appStore, useAppStore } from '../store/appStore';
import { WindowLayout } from './Layout';
import { useStartupAndProgressEvents } from './progressEvents';
import { AppRoutes } from './routes';
import { useDocumentTheme } from './theme';
import { useSelfUpdateDialog } from './selfUpdateDialog';
import { useSelfUpdateSchedule } from './selfUpdateSchedule';

/** The root: start-up, theme, update checks, and what fills the window. */
export function App() {
  const bootstrap = useAppStore((s) => s.bootstrap);
  const bootError = useAppStore((s) => s.bootError);
  const isBootstrapping = useAppStore((s) => s.isBootstrapping);
  const isSetupWorking = useAppStore((s) => s.isSetupWorking);
  const actions = appStore.getState();

  useStartupAndProgressEvents();
  const initialCheckDone = useSelfUpdateSchedule(bootstrap);
  const settings = bootstrap?.settings;
  const resolvedTheme = useDocumentTheme(settings);
  const selfUpdateDialog = useSelfUpdateDialog(Boolean(settings?.developerMode), initialCheckDone);

  let content: ReactNode;
  let overlay: ReactNode = null;
  if (isBootstrapping) {
    content = <LoadingScreen />;
  } else if (!bootstrap && bootError) {
    content = <BootErrorScreen error={bootError} onRetry={() => void actions.loadApp()} />;
  } else if (!bootstrap || !initialCheckDone) {
    content = <LoadingScreen />;
  } else if (!isSetupDone(bootstrap.settings)) {
    content = (
      <FirstRunSetupScreen
        detection={bootstrap.obsDetection}
        isBusy={isSetupWorking}
        onAcceptDetectedPath={(path) => void actions.saveObsPath(path)}
        onChooseDirectory={() => void actions.chooseObsDirectory()}
        onDetectAgain={() => void actions.detectObs()}
      />
    );
    overlay = selfUpdateDialog;
  } else {
    content = <AppRoutes />;
    overlay = selfUpdateDialog;
  }

  return (
    <WindowLayout overlay={overlay} resolvedTheme={resolvedTheme}>
      {content}
    </WindowLayout>
  );
}
