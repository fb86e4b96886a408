import { useEffect, useRef, type MouseEvent } from 'react';
import { CircleCheck, FolderSearch, LoaderCircle, Pencil } from 'lucide-react';
import type { ObsDetectionState } from '../../api/types';
import { Button } from '../../components/Button';
import { CopyField } from '../../components/CopyField';
import { Shown } from '../../components/Shown';

export interface FirstRunSetupScreenProps {
  detection: ObsDetectionState;
  isBusy: boolean;
  onAcceptDetectedPath: (path: string) => void;
  onChooseDirectory: () => void;
  onDetectAgain: () => void;
}

const SAFETY_POINTS = [
  'Installs stay predictable because plugin files are copied into a verified OBS folder only.',
  'The installer refuses unsupported ZIP structures instead of scattering files across your system.',
  'Installed plugin history is saved locally, so Updates and Installed stay accurate for this device.',
];

const PROMISES = [
  { title: 'Curated catalog', text: 'A focused starter set keeps installs safe while the marketplace is still MVP-scoped.' },
  { title: 'Guided updates', text: 'The app tracks what it installed so it can surface clean update prompts later.' },
  {
    title: 'Trusted fallbacks',
    text: 'When a vendor only ships an installer or release page, the UI makes that explicit instead of guessing.',
  },
];

// The spinner keeps its room while idle, so a button never changes width.
function BusySpinner({ isBusy }: { isBusy: boolean }) {
  return <LoaderCircle size={16} className={isBusy ? 'animate-spin' : 'invisible'} aria-hidden="true" />;
}

export function FirstRunSetupScreen({
  detection,
  isBusy,
  onAcceptDetectedPath,
  onChooseDirectory,
  onDetectAgain,
}: FirstRunSetupScreenProps) {
  const shownPath = detection.storedPath || detection.detectedPath || null;

  // A disabled button drops the focus; the pressed one gets it back when the
  // action ends, unless something else (a dialog) holds it by then.
  const pressed = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    if (isBusy) return;
    const button = pressed.current;
    pressed.current = null;
    const active = document.activeElement;
    if (button?.isConnected && !button.disabled && (active === null || active === document.body || active === button)) {
      button.focus();
    }
  }, [isBusy]);
  const press = (action: () => void) => (event: MouseEvent<HTMLButtonElement>) => {
    pressed.current = event.currentTarget;
    action();
  };

  return (
    <main className="min-h-screen bg-[var(--app-bg)] px-4 py-6">
      <div className="mx-auto grid max-w-[72rem] gap-6 lg:grid-cols-[1.1fr_0.9fr]">
        <section className="rounded-[28px] border border-white/10 bg-white/4 p-6 shadow-panel">
          <p className="text-xs font-semibold uppercase tracking-wider text-primary">First-time setup</p>
          <h1 className="mt-2 text-3xl font-bold text-white">Find your OBS Studio install</h1>
          <p className="mt-2 text-sm leading-6 text-slate-300">
            We’ll detect OBS automatically, verify the path for your operating system, and save the trusted location
            locally before any plugin files are touched.
          </p>

          <div className="mt-5 rounded-2xl border border-primary/20 bg-primary/10 p-4">
            <div className="flex items-center justify-between gap-4">
              <div>
                <p className="text-sm font-semibold text-white">Step 1 of 3</p>
                <p className="text-sm text-slate-300">Detect OBS and lock in a trusted install path.</p>
              </div>
              <span className="text-sm font-semibold text-white">33%</span>
            </div>
            <div className="mt-3 h-2 overflow-hidden rounded-full bg-white/8">
              <div className="h-full w-1/3 rounded-full bg-primary" />
            </div>
            <p className="mt-3 flex items-center gap-2 text-xs text-slate-300">
              <CircleCheck size={14} className="text-primary" aria-hidden="true" />
              Windows, macOS, and common native Linux paths are supported in this MVP.
            </p>
          </div>

          <div className="mt-5 rounded-2xl border border-white/10 bg-white/2 p-5">
            <div className="flex items-start gap-4">
              <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl bg-accent-12 text-primary">
                <FolderSearch size={20} aria-hidden="true" />
              </div>
              <div className="min-w-0 flex-1">
                <h2 className="text-base font-semibold text-white">{shownPath ? 'OBS detected at' : 'No OBS path saved yet'}</h2>
                <div className="mt-2">
                  {shownPath ? (
                    <CopyField value={shownPath} />
                  ) : (
                    <p className="ui-code-block rounded-lg px-3 py-2 text-xs">
                      Automatic detection did not find a valid obs-studio folder yet.
                    </p>
                  )}
                </div>
                {detection.message && (
                  <p className="mt-3 text-sm text-slate-400" data-testid="detection-message">
                    <Shown text={detection.message} />
                  </p>
                )}
                {detection.installTargetPath && (
                  <div className="mt-4 rounded-xl border border-white/10 p-3">
                    <p className="text-xs font-semibold uppercase tracking-wide text-slate-500">Install target</p>
                    <CopyField
                      className="mt-2"
                      value={detection.installTargetPath}
                      displayValue={`${detection.installTargetLabel ?? ''}: ${detection.installTargetPath}`}
                    />
                  </div>
                )}
              </div>
            </div>
          </div>

          <div className="mt-5 flex flex-wrap gap-2">
            {shownPath && (
              <Button className="min-w-40" disabled={isBusy} onClick={press(() => onAcceptDetectedPath(shownPath))}>
                <BusySpinner isBusy={isBusy} />
                Continue
              </Button>
            )}
            <Button variant="secondary" disabled={isBusy} onClick={press(onChooseDirectory)}>
              <Pencil size={16} aria-hidden="true" />
              Locate OBS manually
            </Button>
            <Button variant="ghost" disabled={isBusy} onClick={press(onDetectAgain)}>
              <BusySpinner isBusy={isBusy} />
              Detect again
            </Button>
          </div>
        </section>

        <div className="flex flex-col gap-6">
          <section className="rounded-[28px] border border-white/10 bg-white/4 p-6 shadow-panel">
            <p className="text-xs font-semibold uppercase tracking-wider text-primary">Safety first</p>
            <h2 className="mt-2 text-xl font-semibold text-white">Why the app asks for your OBS path</h2>
            <div className="mt-4 space-y-3 text-sm leading-6 text-slate-300">
              {SAFETY_POINTS.map((point) => (
                <p key={point}>{point}</p>
              ))}
            </div>
          </section>
          <div className="grid gap-4 md:grid-cols-3 lg:grid-cols-1">
            {PROMISES.map((promise) => (
              <div key={promise.title} className="rounded-2xl border border-white/10 bg-white/3 p-5">
                <p className="text-sm font-semibold text-white">{promise.title}</p>
                <p className="mt-1 text-sm text-slate-400">{promise.text}</p>
              </div>
            ))}
          </div>
        </div>
      </div>
    </main>
  );
}
