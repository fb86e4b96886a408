import { Fragment } from 'react';
import { cx } from './Button';

export function KeyHint({ keys, className, keyClassName }: { keys: string[]; className?: string; keyClassName?: string }) {
  return (
    <span className={cx('inline-flex items-center gap-1', className)} aria-hidden="true">
      {keys.map((key, index) => (
        <Fragment key={`${key}-${index}`}>
          {index > 0 && <span className="text-[10px] text-slate-500 opacity-70">+</span>}
          <kbd
            className={cx(
              'rounded border border-white/10 px-1.5 py-0.5 font-mono text-[10px] uppercase text-slate-400',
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
