import { Brush, Folder, Languages, MessageSquare, Trash2 } from 'lucide-react';
import { useNavigate } from 'react-router';
import { Button, cx } from '../../components/Button';
import { Card } from '../../components/Card';
import { KeyHint } from '../../components/KeyHint';
import { productTexts } from '../../rules/productTexts';
import { keyboardShortcuts, languageOptions, languageSetting, notificationOptions, settingToggles, versionText } from '../../rules/settings';
import { FOCUS_RING, InlineError, SettingToggle, WAITING } from './controls';
import type { SaveProps } from './ObsAndAppearance';

export function ShortcutsCard() {
  return (
    <Card as="div">
      <ul className="divide-y divide-white/8">
        {keyboardShortcuts.map((shortcut, index) => (
          <li key={index} className="flex items-center justify-between gap-6 py-3 first:pt-0 last:pb-0">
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
  );
}

/** A card that sends the user to the support screen. */
export function SupportLinkCard({ title, text, label, withIcon }: { title: string; text: string; label: string; withIcon?: boolean }) {
  const navigate = useNavigate();
  return (
    <Card as="div" className="flex flex-wrap items-center justify-between gap-4">
      <div className="min-w-0 flex-1">
        <p className="font-semibold text-white">{title}</p>
        <p className="mt-1 text-sm text-slate-400">{text}</p>
      </div>
      <Button variant="secondary" size="sm" onClick={() => navigate('/feedback')}>
        {withIcon && <MessageSquare size={14} aria-hidden="true" />}
        {label}
      </Button>
    </Card>
  );
}

export function LanguageCard({ settings, waiting, errorFor, save }: SaveProps) {
  return (
    <Card as="div" testId="setting-language">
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
  );
}

export function NotificationsCard({ settings, waiting, errorFor, save }: SaveProps) {
  return (
    <Card as="div" testId="setting-notifications">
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
  );
}

export function AboutCard({ currentVersion }: { currentVersion: string | undefined }) {
  return (
    <Card as="div">
      <p className="text-2xl font-bold text-white">{productTexts.displayName}</p>
      <p className="mt-1 text-sm text-slate-300">{productTexts.tagline}</p>
      <p className="mt-1 text-sm text-slate-400">{`${productTexts.subtitle}.`}</p>
      <div className="mt-4 rounded-xl border border-[var(--badge-warning-border)] bg-[var(--badge-warning-bg)] p-4">
        <p className="text-xs font-semibold uppercase tracking-wide text-[var(--badge-warning-fg)]">Third-party notice</p>
        <p className="mt-1 text-sm text-white">{productTexts.disclaimer}</p>
      </div>
      <p className="mt-4 text-xs text-slate-500" data-testid="settings-about-version">{`Current app version: ${versionText(currentVersion)}`}</p>
    </Card>
  );
}

export interface DeveloperCardProps extends SaveProps {
  maintenanceFailure: string | null;
  onClearCache(): void;
  onExportLogs(): void;
  onReset(): void;
}

export function DeveloperCard({ settings, waiting, errorFor, save, maintenanceFailure, onClearCache, onExportLogs, onReset }: DeveloperCardProps) {
  return (
    <Card as="div" tone="rose" testId="settings-developer">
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
        <Button variant="secondary" size="sm" aria-disabled={waiting || undefined} className={WAITING} onClick={onClearCache}>
          <Brush size={14} aria-hidden="true" />
          Clear Cache
        </Button>
        <Button variant="secondary" size="sm" aria-disabled={waiting || undefined} className={WAITING} onClick={onExportLogs}>
          <Folder size={14} aria-hidden="true" />
          Export Logs
        </Button>
        <Button
          variant="outline"
          size="sm"
          aria-disabled={waiting || undefined}
          className={cx('ml-auto', WAITING)}
          onClick={() => {
            if (!waiting) onReset();
          }}
        >
          <Trash2 size={14} aria-hidden="true" />
          Reset App Data
        </Button>
      </div>
      <InlineError text={maintenanceFailure} testId="settings-maintenance-error" />
    </Card>
  );
}
