import type { ReactNode } from 'react';
import { TriangleAlert } from 'lucide-react';
import { shownLines } from '../rules/shownText';
import { ActionButton, type ActionRecord } from './ActionButton';
import { cx } from './Button';

export interface ErrorPanelProps {
  title: string;
  description: ReactNode;
  /** The failure's own text (the native side's, as a rule): shown escaped with its line breaks kept (`shownLines`). */
  details?: string;
  primaryAction?: ActionRecord;
  secondaryAction?: ActionRecord;
  children?: ReactNode;
  className?: string;
  /** Off where the error was already said elsewhere, so showing it again does not say it again. */
  alert?: boolean;
}

export function ErrorPanel({ title, description, details, primaryAction, secondaryAction, children, className, alert = true }: ErrorPanelProps) {
  return (
    <div className={cx('rounded-2xl border border-white/10 bg-white/3 p-6', className)}>
      {/* The alert holds the error alone: its buttons are not read out with it. */}
      <div role={alert ? 'alert' : undefined}>
        <div className="flex items-start gap-4">
          <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl border border-red-500/30 bg-danger-8 text-red-400">
            <TriangleAlert size={20} aria-hidden="true" />
          </div>
          <div className="min-w-0">
            <h2 className="text-lg font-semibold text-white">{title}</h2>
            <div className="mt-1 text-sm text-slate-300">{description}</div>
          </div>
        </div>
        {details !== undefined && (
          <pre
            className="ui-code-block mt-4 max-h-64 overflow-y-auto whitespace-pre-wrap rounded-lg p-3 text-xs [overflow-wrap:anywhere]"
            data-testid="error-details"
          >
            {shownLines(details)}
          </pre>
        )}
      </div>
      {children}
      {(primaryAction || secondaryAction) && (
        <div className="mt-5 flex flex-wrap justify-start gap-3">
          {primaryAction && <ActionButton action={primaryAction} />}
          {secondaryAction && <ActionButton action={secondaryAction} />}
        </div>
      )}
    </div>
  );
}
