import type { ComponentType, ReactNode } from 'react';
import type { LucideProps } from 'lucide-react';
import { cx } from '../../components/Button';
import { Card } from '../../components/Card';
import { Shown } from '../../components/Shown';

/** Drawn on every control of the page, so the keyboard position is always visible. */
export const FOCUS_RING =
  'focus-visible:outline-2 focus-visible:outline-solid focus-visible:outline-offset-2 focus-visible:outline-[rgb(var(--accent-rgb))]';

/**
 * Controls that wait for a save stay focusable (aria-disabled rather than
 * disabled), so a keyboard user keeps their place while the save runs.
 */
export const WAITING = 'aria-disabled:cursor-not-allowed aria-disabled:opacity-60';

export function SettingsSection({
  id,
  icon: Icon,
  title,
  iconClassName = 'text-primary',
  landmarkName,
  children,
}: {
  id: string;
  icon: ComponentType<LucideProps>;
  title: string;
  /** For a section whose title another section shares: landmarks need names of their own. */
  landmarkName?: string;
  iconClassName?: string;
  children: ReactNode;
}) {
  return (
    <section
      aria-labelledby={landmarkName ? undefined : `settings-${id}`}
      aria-label={landmarkName}
      className="space-y-4" data-testid={`settings-section-${id}`}>
      <div className="flex items-center gap-3">
        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl border border-white/10 bg-white/8">
          <Icon size={18} className={iconClassName} aria-hidden="true" />
        </span>
        <h2 id={`settings-${id}`} className="text-lg font-semibold text-white">
          {title}
        </h2>
      </div>
      {children}
    </section>
  );
}

/**
 * One of a setting's choices: pressed when chosen. While a save runs it keeps
 * its focus and place but does nothing.
 */
export function ChoiceButton({
  selected,
  waiting,
  onChoose,
  className,
  children,
}: {
  selected: boolean;
  waiting: boolean;
  onChoose(): void;
  className: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      aria-disabled={waiting || undefined}
      onClick={() => {
        if (!waiting) onChoose();
      }}
      className={cx(className, FOCUS_RING, WAITING)}
    >
      {children}
    </button>
  );
}

/** A failure under its setting; its text is often the native side's, so it is shown escaped. */
export function InlineError({ text, testId }: { text: string | null | undefined; testId?: string }) {
  if (!text) return null;
  return (
    <p role="alert" data-testid={testId} className="mt-3 break-words text-sm font-medium text-[var(--badge-danger-fg)]">
      <Shown text={text} />
    </p>
  );
}

export function SettingToggle({
  title,
  description,
  checked,
  waiting,
  error,
  onToggle,
  testId,
  framed = true,
}: {
  title: string;
  description?: string;
  checked: boolean;
  waiting: boolean;
  error?: string | null;
  onToggle: () => void;
  testId?: string;
  framed?: boolean;
}) {
  const row = (
    <>
      <div className="flex items-center justify-between gap-6">
        <div className="min-w-0">
          <p className="font-semibold text-white" id={testId ? `${testId}-title` : undefined}>
            {title}
          </p>
          {description && <p className="mt-1 text-sm text-slate-400">{description}</p>}
        </div>
        <button
          type="button"
          role="switch"
          aria-checked={checked}
          aria-label={title}
          aria-disabled={waiting || undefined}
          onClick={() => {
            if (!waiting) onToggle();
          }}
          className={cx(
            'relative inline-flex h-7 w-12 shrink-0 items-center rounded-full border transition-colors',
            checked ? 'border-primary bg-primary' : 'border-white/20 bg-white/15 [html[data-theme=light]_&]:bg-slate-300',
            FOCUS_RING,
            WAITING,
          )}
        >
          <span
            aria-hidden="true"
            className={cx(
              'inline-block h-5 w-5 rounded-full bg-white shadow-md ring-1 ring-black/10 transition-transform',
              checked ? 'translate-x-6' : 'translate-x-1',
            )}
          />
        </button>
      </div>
      <InlineError text={error} testId={testId ? `${testId}-error` : undefined} />
    </>
  );
  return framed ? <Card as="div" testId={testId}>{row}</Card> : <div data-testid={testId}>{row}</div>;
}
