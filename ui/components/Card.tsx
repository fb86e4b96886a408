import type { ReactNode } from 'react';
import { cx } from './Button';

export interface CardProps {
  children: ReactNode;
  /** Drawn as the card's heading. */
  title?: string;
  className?: string;
  testId?: string;
  tone?: 'plain' | 'rose';
  /** A section by default; a plain box where the card sits inside a section of its own. */
  as?: 'section' | 'div';
}

/** The framed panel every screen lays its content in. */
export function Card({ children, title, className, testId, tone = 'plain', as: Tag = 'section' }: CardProps) {
  return (
    <Tag
      className={cx(
        'rounded-2xl border p-5 shadow-panel',
        tone === 'rose' ? 'border-rose-500/40 bg-rose-500/8' : 'border-white/10 bg-white/4',
        className,
      )}
      data-testid={testId}
    >
      {title && <h2 className="mb-3 text-sm font-semibold text-white">{title}</h2>}
      {children}
    </Tag>
  );
}
