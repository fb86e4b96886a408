import type { ReactNode } from 'react';
import { TriangleAlert, X } from 'lucide-react';
import { MODAL_LEVEL, useFocusTrap } from '../lib/focusTrap';
import { Button } from './Button';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  description: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  isBusy?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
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
  const cardRef = useFocusTrap<HTMLDivElement>(MODAL_LEVEL.confirmDialog, open);
  if (!open) return null;
  return (
    <div className="backdrop-modal fixed inset-0 z-[60] flex items-center justify-center p-4">
      <div
        ref={cardRef}
        role="alertdialog"
        aria-modal="true"
        aria-label={title}
        className="relative w-full max-w-lg rounded-2xl border border-white/10 bg-background-dark p-6 shadow-panel"
      >
        <button
          type="button"
          onClick={onCancel}
          disabled={isBusy}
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
            <h2 className="text-lg font-semibold text-white">{title}</h2>
            <div className="mt-1 text-sm text-slate-300">{description}</div>
          </div>
        </div>
        <div className="mt-6 flex justify-end gap-3">
          <Button variant="secondary" onClick={onCancel} disabled={isBusy}>
            {cancelLabel}
          </Button>
          <Button variant="danger" onClick={onConfirm} disabled={isBusy}>
            {isBusy ? 'Working…' : confirmLabel}
          </Button>
        </div>
      </div>
    </div>
  );
}
