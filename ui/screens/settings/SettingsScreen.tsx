import { useState } from 'react';
import { useNavigate } from 'react-router';
import {
  Bell,
  Brush,
  Folder,
  Info,
  Keyboard,
  Languages,
  MessageSquare,
  Palette,
  Settings,
  SquareTerminal,
  Trash2,
  Video,
} from 'lucide-react';
import type { AppSettings } from '../../api/types';
import { Button, cx } from '../../components/Button';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { KeyHint } from '../../components/KeyHint';
import { productTexts } from '../../rules/productTexts';
import {
  keyboardShortcuts,
  languageOptions,
  languageSetting,
  notificationOptions,
  resetConfirmation,
  settingToggles,
  shownSettings,
  versionText,
} from '../../rules/settings';
import { appStore, useAppStore } from '../../store/appStore';
import { AppUpdateCard } from './AppUpdateCard';
import { Card, FOCUS_RING, InlineError, SettingToggle, SettingsSection, WAITING } from './controls';
import { AppAppearance, ObsConfiguration } from './ObsAndAppearance';

interface SaveFailure {
  keys: string[];
  text: string;
}

export function SettingsScreen() {
  const navigate = useNavigate();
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
        <Card>
          <ul className="divide-y divide-white/8">
            {keyboardShortcuts.map((shortcut) => (
              <li key={shortcut.title} className="flex items-center justify-between gap-6 py-3 first:pt-0 last:pb-0">
                <div className="min-w-0">
                  <p className="text-sm font-semibold text-white">{shortcut.title}</p>
                  <p className="mt-0.5 text-sm text-slate-400">{shortcut.description}</p>
                </div>
                <KeyHint keys={shortcut.keys} className="shrink-0" />
              </li>
            ))}
          </ul>
          <p className="mt-4 text-xs text-slate-500">Shortcut handlers ignore active text inputs except the explicit search shortcuts.</p>
        </Card>
      </SettingsSection>

      <SettingsSection id="support-requests" icon={Bell} title="Support & Requests">
        <Card className="flex flex-wrap items-center justify-between gap-4">
          <div className="min-w-0 flex-1">
            <p className="font-semibold text-white">Open the in-app support screen</p>
            <p className="mt-1 text-sm text-slate-400">Report bugs, send feedback, or request a plugin from the desktop app.</p>
          </div>
          <Button variant="secondary" size="sm" onClick={() => navigate('/feedback')}>
            Open support
          </Button>
        </Card>
      </SettingsSection>

      <SettingsSection id="general" icon={Settings} title="General Settings">
        {toggle('launchOnStartup')}
        {toggle('minimizeToTray')}
        <Card testId="setting-language">
          <div className="flex flex-wrap items-center justify-between gap-4">
            <div className="min-w-0">
              <label htmlFor="settings-language" className="font-semibold text-white">
                {languageSetting.title}
              </label>
              <p className="mt-1 text-sm text-slate-400">{languageSetting.description}</p>
            </div>
            <div className="relative flex items-center">
              <Languages size={16} className="pointer-events-none absolute left-3 text-slate-400" aria-hidden="true" />
              <select
                id="settings-language"
                value={settings.language}
                aria-disabled={waiting || undefined}
                onChange={(event) => {
                  if (!waiting) save({ language: event.target.value });
                }}
                className={cx(
                  'h-10 min-w-[12rem] rounded-lg border border-white/10 bg-background-dark py-0 pl-9 pr-8 text-sm text-white',
                  FOCUS_RING,
                  WAITING,
                )}
              >
                {languageOptions.map((language) => (
                  <option key={language} value={language}>
                    {language}
                  </option>
                ))}
              </select>
            </div>
          </div>
          <InlineError text={errorFor('language')} testId="setting-language-error" />
        </Card>
      </SettingsSection>

      <SettingsSection id="obs" icon={Video} title="OBS Studio Configuration">
        <ObsConfiguration {...saveProps} detection={detection} />
      </SettingsSection>

      <SettingsSection id="appearance" icon={Palette} title="App Appearance">
        <AppAppearance {...saveProps} />
      </SettingsSection>

      <SettingsSection id="updates" icon={Bell} title="Updates & Notifications">
        <AppUpdateCard betaUpdates={settings.betaUpdates} />
        {toggle('autoUpdatePlugins')}
        {toggle('betaUpdates')}
        <Card testId="setting-notifications">
          <p className="font-semibold text-white" id="settings-notifications-title">
            Notification preferences
          </p>
          <div className="mt-3 space-y-3" role="group" aria-labelledby="settings-notifications-title">
            {notificationOptions.map((option) => (
              <label key={option.key} className={cx('flex items-center gap-3 text-sm text-slate-300', waiting && 'cursor-not-allowed opacity-60')}>
                <input
                  type="checkbox"
                  checked={settings[option.key]}
                  aria-disabled={waiting || undefined}
                  onChange={(event) => {
                    if (!waiting) save({ [option.key]: event.target.checked });
                  }}
                  className={cx('h-4 w-4 shrink-0 accent-[rgb(var(--accent-rgb))]', FOCUS_RING)}
                />
                {option.title}
              </label>
            ))}
          </div>
          <InlineError
            text={errorFor('desktopNotifications') ?? errorFor('releaseNotifications') ?? errorFor('developerNews')}
            testId="setting-notifications-error"
          />
        </Card>
      </SettingsSection>

      <SettingsSection id="support-center" icon={MessageSquare} title="Support & Requests">
        <Card className="flex flex-wrap items-center justify-between gap-4">
          <div className="min-w-0 flex-1">
            <p className="font-semibold text-white">Open the in-app support center</p>
            <p className="mt-1 text-sm text-slate-400">
              Report desktop issues, share UI feedback, or request a new plugin from a dedicated screen that matches the
              rest of the product experience.
            </p>
          </div>
          <Button variant="secondary" size="sm" onClick={() => navigate('/feedback')}>
            <MessageSquare size={14} aria-hidden="true" />
            Open support center
          </Button>
        </Card>
      </SettingsSection>

      <SettingsSection id="about" icon={Info} title="About & Disclaimer">
        <Card>
          <p className="text-2xl font-bold text-white">{productTexts.displayName}</p>
          <p className="mt-1 text-sm text-slate-300">{productTexts.tagline}</p>
          <p className="mt-1 text-sm text-slate-400">{`${productTexts.subtitle}.`}</p>
          <div className="mt-4 rounded-xl border border-[var(--badge-warning-border)] bg-[var(--badge-warning-bg)] p-4">
            <p className="text-xs font-semibold uppercase tracking-wide text-[var(--badge-warning-fg)]">Third-party notice</p>
            <p className="mt-1 text-sm text-white">{productTexts.disclaimer}</p>
          </div>
          <p className="mt-4 text-xs text-slate-500" data-testid="settings-about-version">{`Current app version: ${versionText(currentVersion)}`}</p>
        </Card>
      </SettingsSection>

      <SettingsSection id="developer" icon={SquareTerminal} title="Developer Options" iconClassName="text-rose-500">
        <Card tone="rose" testId="settings-developer">
          <SettingToggle
            {...settingToggles.developerMode}
            checked={settings.developerMode}
            waiting={waiting}
            error={errorFor('developerMode')}
            onToggle={() => save({ developerMode: !settings.developerMode })}
            testId="setting-developerMode"
            framed={false}
          />
          <div className="mt-5 flex flex-wrap items-center gap-3 border-t border-rose-500/20 pt-5">
            <Button variant="secondary" size="sm" aria-disabled={waiting || undefined} className={WAITING} onClick={() => maintain(clearCache)}>
              <Brush size={14} aria-hidden="true" />
              Clear Cache
            </Button>
            <Button variant="secondary" size="sm" aria-disabled={waiting || undefined} className={WAITING} onClick={() => maintain(exportLogs)}>
              <Folder size={14} aria-hidden="true" />
              Export Logs
            </Button>
            <Button
              variant="outline"
              size="sm"
              aria-disabled={waiting || undefined}
              className={cx('ml-auto', WAITING)}
              onClick={() => {
                if (!waiting) setResetOpen(true);
              }}
            >
              <Trash2 size={14} aria-hidden="true" />
              Reset App Data
            </Button>
          </div>
          <InlineError text={maintenanceFailure} testId="settings-maintenance-error" />
        </Card>
      </SettingsSection>

      <ConfirmDialog
        open={resetOpen}
        {...resetConfirmation}
        isBusy={waiting}
        onCancel={() => setResetOpen(false)}
        onConfirm={() => {
          setMaintenanceFailure(null);
          void resetAppData().then((text) => {
            setResetOpen(false);
            setMaintenanceFailure(text);
          });
        }}
      />
    </div>
  );
}
