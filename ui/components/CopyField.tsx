import { useEffect, useRef, useState } from 'react';
import { Check, Copy } from 'lucide-react';
import { shownText } from '../rules/shownText';
import { cx } from './Button';

export interface CopyFieldProps {
  /** Copied exactly; shown escaped, as every stored value is. */
  value: string;
  displayValue?: string;
  className?: string;
  textClassName?: string;
  buttonClassName?: string;
  /** What the value is, for the button's name where several fields stand together. */
  what?: string;
}

const COPIED_FOR_MS = 1500;

export function CopyField({ value, displayValue, className, textClassName, buttonClassName, what = 'path' }: CopyFieldProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const copy = async () => {
    if (value === '') return;
    try {
      await navigator.clipboard.writeText(value);
    } catch {
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      setCopied(false);
      return;
    }
    if (timer.current) clearTimeout(timer.current);
    setCopied(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setCopied(false);
    }, COPIED_FOR_MS);
  };

  return (
    <div className={cx('flex items-stretch gap-2', className)}>
      <code className={cx('ui-code-block block min-w-0 flex-1 select-text break-all rounded-lg px-3 py-2 text-xs', textClassName)}>
        {shownText(displayValue ?? value)}
      </code>
      <button
        type="button"
        onClick={() => void copy()}
        title={copied ? 'Copied' : 'Copy path'}
        aria-label={copied ? `${what} copied` : `Copy ${what} to clipboard`}
        className={cx(
          'ui-button-secondary flex h-9 w-9 shrink-0 items-center justify-center rounded-lg transition-colors',
          buttonClassName,
        )}
      >
        {copied ? <Check size={16} aria-hidden="true" /> : <Copy size={16} aria-hidden="true" />}
      </button>
    </div>
  );
}
