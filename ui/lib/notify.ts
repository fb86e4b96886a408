import { toast } from 'sonner';

/** The three kinds of toast the page shows. Texts are always plain text. */
export interface Notifier {
  success(text: string): void;
  error(text: string): void;
  message(text: string): void;
}

// While toasts are held (the install dialog is open and no corner of the
// window is free of it), new ones wait here and show, in order, on release.
let held = false;
const waiting: Array<() => void> = [];

function raise(show: () => void): void {
  if (held) waiting.push(show);
  else show();
}

/** Holds new toasts back, or shows the ones that waited. */
export function holdToasts(hold: boolean): void {
  held = hold;
  if (hold) return;
  for (const show of waiting.splice(0)) show();
}

export const toastNotifier: Notifier = {
  success: (text) => raise(() => toast.success(text)),
  error: (text) => raise(() => toast.error(text)),
  message: (text) => raise(() => toast(text)),
};
