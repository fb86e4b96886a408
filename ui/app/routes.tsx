import { HashRouter, Route, Routes } from 'react-router';
import { DashboardScreen } from '../screens/dashboard/DashboardScreen';
import { DiagnosticsScreen } from '../screens/diagnostics/DiagnosticsScreen';
import { FeedbackScreen } from '../screens/feedback/FeedbackScreen';
import { NotFoundScreen } from '../screens/not-found/NotFoundScreen';
import { InstalledScreen } from '../screens/installed/InstalledScreen';
import { PluginDetailsScreen } from '../screens/plugin-details/PluginDetailsScreen';
import { PluginsScreen } from '../screens/plugins/PluginsScreen';
import { SettingsScreen } from '../screens/settings/SettingsScreen';
import { UpdatesScreen } from '../screens/updates/UpdatesScreen';
import { AppShell } from '../shell/AppShell';
import { InstallModalHost } from '../shell/install/InstallFlowHost';

/** The hash-routed screens shown once setup is done, all inside the shell. */
export function AppRoutes() {
  return (
    <HashRouter>
      <Routes>
        <Route path="/" element={<AppShell />}>
          <Route index element={<DashboardScreen />} />
          <Route path="diagnostics" element={<DiagnosticsScreen />} />
          <Route path="plugins" element={<PluginsScreen />} />
          <Route path="installed" element={<InstalledScreen />} />
          <Route path="updates" element={<UpdatesScreen />} />
          <Route path="settings" element={<SettingsScreen />} />
          <Route path="feedback" element={<FeedbackScreen />} />
          <Route path="plugin/:pluginId" element={<PluginDetailsScreen />} />
          <Route path="*" element={<NotFoundScreen />} />
        </Route>
      </Routes>
      <InstallModalHost />
    </HashRouter>
  );
}
