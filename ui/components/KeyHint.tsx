import { Fragment } from 'react';
import { cx } from './Button';

/**
 * Key caps of a shortcut. `onAccent` draws them for an accent-filled
 * surface (the active navigation row), where the muted text colour of the
 * theme would all but vanish.
 */
export function KeyHint({
  keys,
  className,
  keyClassName,
  onAccent = false,
}: {
  keys: string[];
  className?: string;
  keyClassName?: string;
  onAccent?: boolean;
}) {
  return (
    <span className={cx('inline-flex items-center gap-1', className)} aria-hidden="true">
      {keys.map((key, index) => (
        <Fragment key={`${key}-${index}`}>
          {index > 0 && <span className={cx('text-[10px] opacity-70', onAccent ? 'text-on-accent' : 'text-slate-500')}>+</span>}
          <kbd
            className={cx(
              'rounded border px-1.5 py-0.5 font-mono text-[10px] uppercase',
              onAccent ? 'border-[#ffffff66] text-on-accent' : 'border-white/10 text-slate-400',
              keyClassName,
            )}
          >
            {key}
          </kbd>
        </Fragment>
      ))}
    </span>
  );
}
