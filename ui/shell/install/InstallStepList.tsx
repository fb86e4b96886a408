import { cx } from '../../components/Button';
import { currentStepIndex, INSTALL_STEPS } from '../../rules/installFlow';

export function InstallStepList({ currentStage }: { currentStage: string | null | undefined }) {
  const current = currentStepIndex(currentStage);
  return (
    <ol className="grid grid-cols-1 gap-1.5 sm:grid-cols-2" aria-label="Install steps">
      {INSTALL_STEPS.map((step, index) => {
        const state = index < current ? 'done' : index === current ? 'current' : 'later';
        return (
          <li
            key={step.key}
            data-step-state={state}
            aria-current={state === 'current' ? 'step' : undefined}
            className={cx(
              'flex items-center gap-2.5 rounded-lg border px-3 py-2 text-sm',
              state === 'done' && 'border-primary/20 bg-accent-12 text-slate-300',
              state === 'current' && 'border-primary/60 bg-accent-12 font-semibold text-white',
              state === 'later' && 'border-white/8 text-slate-500',
            )}
          >
            <span
              className={cx(
                'flex h-6 w-6 shrink-0 items-center justify-center rounded-full text-xs font-bold',
                state === 'later' ? 'border border-white/15 text-slate-500' : 'bg-primary text-on-accent',
              )}
            >
              {index + 1}
            </span>
            <span className="min-w-0 truncate">{step.label}</span>
          </li>
        );
      })}
    </ol>
  );
}
