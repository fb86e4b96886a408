import type { ReactNode } from 'react';
import { ActionButton, type ActionRecord } from './ActionButton';
import { cx } from './Button';

export interface EmptyStateProps {
  icon: ReactNode;
  title: string;
  description: ReactNode;
  suggestions?: string[];
  primaryAction?: ActionRecord;
  secondaryAction?: ActionRecord;
  className?: string;
}

export function EmptyState({ icon, title, description, suggestions, primaryAction, secondaryAction, className }: EmptyStateProps) {
  return (
    <div
      className={cx(
        'flex flex-col items-center rounded-2xl border border-white/10 bg-white/2 px-6 py-10 text-center',
        className,
      )}
    >
      <div className="flex h-14 w-14 items-center justify-center rounded-xl border border-white/10 text-slate-400">{icon}</div>
      <h2 className="mt-4 text-lg font-semibold text-white">{title}</h2>
      <div className="mt-2 max-w-xl text-sm text-slate-400">{description}</div>
      {suggestions && suggestions.length > 0 && (
        <div className="mt-5 w-full max-w-lg rounded-xl border border-white/10 bg-white/2 p-4 text-left">
          <p className="text-xs font-semibold uppercase tracking-wide text-slate-500">Suggested actions</p>
          <ul className="mt-2 space-y-1.5">
            {suggestions.map((suggestion, index) => (
              <li key={index} className="flex items-start gap-2 text-sm text-slate-300">
                <span className="mt-1.5 h-1.5 w-1.5 shrink-0 rounded-full bg-primary" aria-hidden="true" />
                {suggestion}
              </li>
            ))}
          </ul>
        </div>
      )}
      {(primaryAction || secondaryAction) && (
        <div className="mt-6 flex flex-wrap justify-center gap-3">
          {primaryAction && <ActionButton action={primaryAction} />}
          {secondaryAction && <ActionButton action={secondaryAction} />}
        </div>
      )}
    </div>
  );
}
