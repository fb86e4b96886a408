import { Check, FolderOpen, LoaderCircle } from 'lucide-react';
import type { AppSettings, ObsDetectionState } from '../../api/types';
import { Button, cx } from '../../components/Button';
import { CopyField } from '../../components/CopyField';
import { Card } from '../../components/Card';
import { installScopeOptions, installScopeSetting, pluginTargetText, settingToggles, themeOptions } from '../../rules/settings';
import { appStore, useAppStore } from '../../store/appStore';
import { ChoiceButton, InlineError, SettingToggle } from './controls';

export interface SaveProps {
  settings: AppSettings;
  waiting: boolean;
  errorFor(key: keyof AppSettings): string | null;
  save(patch: Partial<AppSettings>): void;
}

/**
 * Opens the folder picker; a stored folder reloads the start-up data behind
 * the page, which stays as it is. Busy, not disabled, while that runs: a
 * disabled button would drop the keyboard focus.
 */
function ChangePathButton() {
  const busy = useAppStore((s) => s.isSetupWorking);
  return (
    <Button
      variant="outline"
      size="sm"
      aria-disabled={busy || undefined}
      aria-busy={busy || undefined}
      className={busy ? 'cursor-wait' : undefined}
      onClick={() => {
        if (!busy) void appStore.getState().chooseObsDirectory({ silent: true });
      }}
    >
      {busy ? <LoaderCircle size={14} className="animate-spin" aria-hidden="true" /> : <FolderOpen size={14} aria-hidden="true" />}
      Change Path
    </Button>
  );
}

export function ObsConfiguration({
  settings,
  detection,
  waiting,
  errorFor,
  save,
}: SaveProps & { detection: ObsDetectionState | undefined }) {
  return (
    <>
      <Card as="div" testId="settings-obs-path">
        <div className="flex flex-wrap items-start justify-between gap-4">
          <div className="min-w-0">
            <p className="font-semibold text-white">OBS Installation Path</p>
            <p className="mt-1 text-sm text-slate-400">Where OBS Studio is installed and validated on this device.</p>
          </div>
          <ChangePathButton />
        </div>
        <div className="mt-4">
          {settings.obsPath ? (
            <CopyField value={settings.obsPath} />
          ) : (
            <p className="ui-code-block rounded-lg px-3 py-2 text-xs">OBS has not been configured yet.</p>
          )}
        </div>
        {detection?.installTargetPath && (
          <div className="mt-4 rounded-xl border border-white/10 bg-white/2 p-3" data-testid="settings-plugin-target">
            <p className="text-xs font-semibold uppercase tracking-wide text-slate-500">Plugin target</p>
            <CopyField className="mt-2" value={detection.installTargetPath} displayValue={pluginTargetText(detection)} />
          </div>
        )}
      </Card>

      <SettingToggle
        {...settingToggles.autoDetectObsVersion}
        checked={settings.autoDetectObsVersion}
        waiting={waiting}
        error={errorFor('autoDetectObsVersion')}
        onToggle={() => save({ autoDetectObsVersion: !settings.autoDetectObsVersion })}
        testId="setting-autoDetectObsVersion"
      />

      <Card as="div" testId="setting-installScope">
        <div className="flex items-start gap-3">
          <FolderOpen size={18} className="mt-0.5 shrink-0 text-slate-400" aria-hidden="true" />
          <div className="min-w-0">
            <p className="font-semibold text-white" id="settings-scope-title">
              {installScopeSetting.title}
            </p>
            <p className="mt-1 text-sm text-slate-400">{installScopeSetting.description}</p>
          </div>
        </div>
        <div className="mt-4 grid gap-3 sm:grid-cols-2" role="group" aria-labelledby="settings-scope-title">
          {installScopeOptions.map((option) => {
            const selected = settings.installScope === option.value;
            return (
              <ChoiceButton
                key={option.value}
                selected={selected}
                waiting={waiting}
                onChoose={() => save({ installScope: option.value })}
                className={cx(
                  'h-11 rounded-xl border px-4 text-sm font-semibold transition-colors',
                  selected ? 'border-primary bg-primary text-on-accent' : 'border-white/10 bg-white/2 text-slate-300 hover:border-white/20',
                )}
              >
                {option.label}
              </ChoiceButton>
            );
          })}
        </div>
        <InlineError text={errorFor('installScope')} testId="setting-installScope-error" />
      </Card>
    </>
  );
}

const PREVIEWS: Record<string, { field: string; panel: string }> = {
  light: { field: 'bg-slate-200', panel: 'bg-white' },
  dark: { field: 'bg-background-dark', panel: 'bg-[#1f2430]' },
  system: { field: 'bg-gradient-to-r from-slate-200 to-slate-900', panel: 'bg-slate-500/40' },
};

export function AppAppearance({ settings, waiting, errorFor, save }: SaveProps) {
  return (
    <Card as="div" testId="setting-theme">
      <p className="font-semibold text-white" id="settings-theme-title">
        Color Theme
      </p>
      <div className="mt-4 grid grid-cols-3 gap-4" role="group" aria-labelledby="settings-theme-title">
        {themeOptions.map((option) => {
          const selected = settings.theme === option.value;
          const preview = PREVIEWS[option.value];
          return (
            <ChoiceButton
              key={option.value}
              selected={selected}
              waiting={waiting}
              onChoose={() => save({ theme: option.value })}
              className="group rounded-xl text-left"
            >
              <span
                className={cx(
                  'relative block aspect-video overflow-hidden rounded-xl border-2 p-3 transition-colors',
                  preview.field,
                  selected ? 'border-primary' : 'border-white/10 group-hover:border-white/20',
                )}
              >
                <span className={cx('block h-full w-3/4 rounded-lg shadow-sm ring-1 ring-black/10', preview.panel)} />
                {selected && (
                  <span className="absolute right-2 top-2 flex h-5 w-5 items-center justify-center rounded-full bg-primary text-on-accent">
                    <Check size={12} aria-hidden="true" />
                  </span>
                )}
              </span>
              <span className={cx('mt-2 block text-center text-sm font-semibold', selected ? 'text-primary' : 'text-slate-300')}>
                {option.label}
              </span>
            </ChoiceButton>
          );
        })}
      </div>
      <InlineError text={errorFor('theme')} testId="setting-theme-error" />
      <div className="mt-5 flex items-center gap-4 rounded-xl border border-white/10 bg-white/2 p-4">
        <span className="h-8 w-8 shrink-0 rounded-full bg-primary ring-2 ring-white/20" aria-hidden="true" />
        <div className="min-w-0">
          <p className="text-sm font-semibold text-white">Accent Color</p>
          <p className="mt-0.5 text-sm text-slate-400">
            The app uses one system-style accent color to keep the interface clean and utility-focused.
          </p>
        </div>
      </div>
    </Card>
  );
}
