import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { TriangleAlert, X } from 'lucide-react';
import { MODAL_LEVEL, useFocusTrap } from '../lib/focusTrap';
import { shownText } from '../rules/shownText';
import { Button } from './Button';

export interface ConfirmDialogProps {
  open: boolean;
  /** Shown escaped: it may name an add-on as its history stored it. */
  title: string;
  /** A text may name outside things, so it is shown escaped as a whole, line breaks too; a node is drawn as it is. */
  description: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  isBusy?: boolean;
  onCancel: () => void;
  /** A returned promise keeps the dialog busy until it settles, so the caller can close it first. */
  onConfirm: () => void | Promise<unknown>;
}

/**
 * Busy, every button is disabled, so focus moves to the dialog itself rather
 * than dropping to the page body; when the dialog stays open after the work
 * (it failed), focus goes back on its action.
 */
function useFocusThroughBusy(card: { current: HTMLElement | null }, open: boolean, busy: boolean): void {
  const wasBusy = useRef(false);
  useLayoutEffect(() => {
    const container = card.current;
    const before = wasBusy.current;
    wasBusy.current = open && busy;
    if (!open || !container || busy === before) return;
    const active = document.activeElement;
    const lost = active === null || active === document.body;
    if (busy && (lost || container.contains(active))) container.focus({ preventScroll: true });
    else if (!busy && (lost || active === container)) container.querySelector<HTMLElement>('[data-confirm-action]')?.focus();
  }, [card, open, busy]);
}

export function ConfirmDialog({
  open,
  title,
  description,
  confirmLabel,
  cancelLabel = 'Cancel',
  isBusy = false,
  onCancel,
  onConfirm,
}: ConfirmDialogProps) {
  const [confirming, setConfirming] = useState(false);
  const busy = isBusy || confirming;
  const cardRef = useFocusTrap<HTMLDivElement>(MODAL_LEVEL.confirmDialog, open);
  useFocusThroughBusy(cardRef, open, busy);
  if (!open) return null;
  const confirm = () => {
    const work = onConfirm();
    if (!work) return;
    setConfirming(true);
    const done = () => setConfirming(false);
    work.then(done, done);
  };
  return (
    <div className="backdrop-modal fixed inset-0 z-[60] flex items-center justify-center p-4">
      <div
        ref={cardRef}
        role="alertdialog"
        aria-modal="true"
        aria-label={shownText(title)}
        aria-busy={busy || undefined}
        tabIndex={-1}
        className="relative w-full max-w-lg rounded-2xl border border-white/10 bg-background-dark p-6 shadow-panel outline-none"
      >
        <button
          type="button"
          onClick={onCancel}
          disabled={busy}
          aria-label="Close"
          className="ui-button-ghost absolute right-4 top-4 flex h-8 w-8 items-center justify-center rounded-lg disabled:cursor-not-allowed"
        >
          <X size={16} aria-hidden="true" />
        </button>
        <div className="flex items-start gap-4 pr-8">
          <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-xl border border-red-500/30 bg-danger-8 text-red-400">
            <TriangleAlert size={20} aria-hidden="true" />
          </div>
          <div>
            <h2 className="text-lg font-semibold text-white">{shownText(title)}</h2>
            <div className="mt-1 text-sm text-slate-300">{typeof description === 'string' ? shownText(description) : description}</div>
          </div>
        </div>
        <div className="mt-6 flex justify-end gap-3">
          <Button variant="secondary" onClick={onCancel} disabled={busy}>
            {cancelLabel}
          </Button>
          <Button variant="danger" onClick={confirm} disabled={busy} data-confirm-action="">
            {busy ? 'Working…' : confirmLabel}
          </Button>
        </div>
      </div>
    </div>
  );
}
