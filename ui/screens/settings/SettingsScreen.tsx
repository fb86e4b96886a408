import { useState } from 'react';
import { Bell, Info, Keyboard, MessageSquare, Palette, Settings, SquareTerminal, Video } from 'lucide-react';
import type { AppSettings } from '../../api/types';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { resetConfirmation, settingToggles, shownSettings } from '../../rules/settings';
import { appStore, useAppStore } from '../../store/appStore';
import { SelfUpdateCard } from './SelfUpdateCard';
import { SettingToggle, SettingsSection } from './controls';
import { AppAppearance, ObsConfiguration } from './ObsAndAppearance';
import { AboutCard, DeveloperCard, LanguageCard, NotificationsCard, ShortcutsCard, SupportLinkCard } from './SettingsCards';

interface SaveFailure {
  keys: string[];
  text: string;
}

export function SettingsScreen() {
  const held = useAppStore((s) => s.bootstrap?.settings);
  const detection = useAppStore((s) => s.bootstrap?.obsDetection);
  const currentVersion = useAppStore((s) => s.bootstrap?.currentVersion);
  const waiting = useAppStore((s) => s.isSettingsWorking);
  const [resetOpen, setResetOpen] = useState(false);
  // The toast of a failure fades; the reason stays beside the control until the next try.
  const [saveFailure, setSaveFailure] = useState<SaveFailure | null>(null);
  const [maintenanceFailure, setMaintenanceFailure] = useState<string | null>(null);

  const settings = shownSettings(held, detection);
  const { updateSettings, clearCache, exportLogs, resetAppData } = appStore.getState();

  const save = (patch: Partial<AppSettings>) => {
    setSaveFailure(null);
    void updateSettings(patch).then((text) => {
      if (text) setSaveFailure({ keys: Object.keys(patch), text });
    });
  };
  const errorFor = (key: keyof AppSettings) => (saveFailure?.keys.includes(key) ? saveFailure.text : null);
  const maintain = (action: () => Promise<string | null>) => {
    if (waiting) return;
    setMaintenanceFailure(null);
    void action().then(setMaintenanceFailure);
  };
  const saveProps = { settings, waiting, errorFor, save };
  const toggle = (key: 'launchOnStartup' | 'minimizeToTray' | 'autoUpdatePlugins' | 'betaUpdates') => (
    <SettingToggle
      {...settingToggles[key]}
      checked={settings[key]}
      waiting={waiting}
      error={errorFor(key)}
      onToggle={() => save({ [key]: !settings[key] })}
      testId={`setting-${key}`}
    />
  );

  return (
    <div className="mx-auto w-full max-w-5xl space-y-10 p-6 pb-16" data-testid="settings-screen">
      <header className="max-w-3xl">
        <p className="text-xs font-semibold uppercase tracking-wider text-primary">Settings</p>
        <h1 className="mt-1 text-2xl font-bold text-white">Manage your desktop utility preferences</h1>
        <p className="mt-1 text-sm text-slate-400">
          Control how Velkin behaves on this machine, where it installs plugins, and how much experimental tooling you
          want visible while the product is still MVP-scoped.
        </p>
      </header>

      <SettingsSection id="shortcuts" icon={Keyboard} title="Keyboard Shortcuts">
        <ShortcutsCard />
      </SettingsSection>

      <SettingsSection id="support-requests" icon={Bell} title="Support & Requests" landmarkName="Support & Requests: support screen">
        <SupportLinkCard
          title="Open the in-app support screen"
          text="Report bugs, send feedback, or request a plugin from the desktop app."
          label="Open support"
        />
      </SettingsSection>

      <SettingsSection id="general" icon={Settings} title="General Settings">
        {toggle('launchOnStartup')}
        {toggle('minimizeToTray')}
        <LanguageCard {...saveProps} />
      </SettingsSection>

      <SettingsSection id="obs" icon={Video} title="OBS Studio Configuration">
        <ObsConfiguration {...saveProps} detection={detection} />
      </SettingsSection>

      <SettingsSection id="appearance" icon={Palette} title="App Appearance">
        <AppAppearance {...saveProps} />
      </SettingsSection>

      <SettingsSection id="updates" icon={Bell} title="Updates & Notifications">
        <SelfUpdateCard betaUpdates={settings.betaUpdates} />
        {toggle('autoUpdatePlugins')}
        {toggle('betaUpdates')}
        <NotificationsCard {...saveProps} />
      </SettingsSection>

      <SettingsSection
        id="support-center"
        icon={MessageSquare}
        title="Support & Requests"
        landmarkName="Support & Requests: support center"
      >
        <SupportLinkCard
          title="Open the in-app support center"
          text="Report desktop issues, share UI feedback, or request a new plugin from a dedicated screen that matches the rest of the product experience."
          label="Open support center"
          withIcon
        />
      </SettingsSection>

      <SettingsSection id="about" icon={Info} title="About & Disclaimer">
        <AboutCard currentVersion={currentVersion} />
      </SettingsSection>

      <SettingsSection id="developer" icon={SquareTerminal} title="Developer Options" iconClassName="text-rose-500">
        <DeveloperCard
          {...saveProps}
          maintenanceFailure={maintenanceFailure}
          onClearCache={() => maintain(clearCache)}
          onExportLogs={() => maintain(exportLogs)}
          onReset={() => setResetOpen(true)}
        />
      </SettingsSection>

      <ConfirmDialog
        open={resetOpen}
        {...resetConfirmation}
        isBusy={waiting}
        onCancel={() => setResetOpen(false)}
        onConfirm={() => {
          setMaintenanceFailure(null);
          return resetAppData().then((text) => {
            setResetOpen(false);
            setMaintenanceFailure(text);
          });
        }}
      />
    </div>
  );
}
