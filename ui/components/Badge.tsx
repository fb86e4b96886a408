import type { ReactNode } from 'react';
import type { BadgeTone } from '../rules/tones';
import { cx } from './Button';

export function Badge({ children, tone = 'neutral', className }: { children: ReactNode; tone?: BadgeTone; className?: string }) {
  return (
    <span
      className={cx(
        'inline-flex items-center gap-1 rounded-md border px-2 py-0.5 text-[11px] font-semibold',
        `badge-tone-${tone}`,
        className,
      )}
    >
      {children}
    </span>
  );
}
