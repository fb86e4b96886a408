import { toast } from 'sonner';

export interface ToastOptions {
  /**
   * The page has already told a screen reader this (an install's outcome, said
   * by the install dialog or banner): the toast is shown but not read out again.
   */
  alreadySaid?: boolean;
}

/** The three kinds of toast the page shows. Texts are always plain text. */
export interface Notifier {
  success(text: string, options?: ToastOptions): void;
  error(text: string, options?: ToastOptions): void;
  message(text: string, options?: ToastOptions): void;
}

/** How long a toast stays while nothing holds it (sonner's own default). */
export const TOAST_LIFETIME_MS = 4000;

// While toasts are held (the install dialog is open and no corner of the
// window is free of it), new ones wait here and show, in order, on release.
let held = false;
const waiting: Array<() => void> = [];

// Sonner stops its timers under the pointer but not while a toast holds
// focus, so each toast's time is kept here instead: toasts are shown without
// a timeout of their own and dismissed once their time has run, which it
// does only while nothing holds the toast area.
interface Countdown {
  left: number;
  since: number;
  timer?: ReturnType<typeof setTimeout>;
}
const countdowns = new Map<string | number, Countdown>();
let paused = false;

function run(id: string | number, countdown: Countdown): void {
  countdown.since = Date.now();
  countdown.timer = setTimeout(() => {
    forget(id);
    toast.dismiss(id);
  }, countdown.left);
}

// Sonner's list reads out every toast it gets, so the toast area keeps it
// quiet and reads out these instead: every toast on screen but the ones that
// repeat what the page already said.
export interface SpokenToast {
  id: string | number;
  text: string;
}
let spoken: readonly SpokenToast[] = [];
const listeners = new Set<() => void>();

function setSpoken(next: readonly SpokenToast[]): void {
  spoken = next;
  for (const listener of listeners) listener();
}

/** The toasts on screen that are read out, oldest first. */
export function spokenToasts(): readonly SpokenToast[] {
  return spoken;
}

export function subscribeSpokenToasts(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function forget(id: string | number): void {
  clearTimeout(countdowns.get(id)?.timer);
  countdowns.delete(id);
  if (spoken.some((toast) => toast.id === id)) setSpoken(spoken.filter((toast) => toast.id !== id));
}

type Show = (text: string, data: { duration: number; onDismiss: (shown: { id: string | number }) => void }) => string | number;

function raise(show: Show, text: string, options: ToastOptions = {}): void {
  const open = () => {
    const id = show(text, { duration: Infinity, onDismiss: (shown) => forget(shown.id) });
    const countdown: Countdown = { left: TOAST_LIFETIME_MS, since: 0 };
    countdowns.set(id, countdown);
    if (!paused) run(id, countdown);
    if (!options.alreadySaid) setSpoken([...spoken, { id, text }]);
  };
  if (held) waiting.push(open);
  else open();
}

/** Holds new toasts back, or shows the ones that waited. */
export function holdToasts(hold: boolean): void {
  held = hold;
  if (hold) return;
  for (const show of waiting.splice(0)) show();
}

/** Stops every toast's time while the toast area holds focus or the pointer, and lets it run again after. */
export function pauseToasts(pause: boolean): void {
  if (pause === paused) return;
  paused = pause;
  for (const [id, countdown] of countdowns) {
    if (pause) {
      clearTimeout(countdown.timer);
      countdown.left -= Date.now() - countdown.since;
    } else {
      run(id, countdown);
    }
  }
}

export const toastNotifier: Notifier = {
  success: (text, options) => raise(toast.success, text, options),
  error: (text, options) => raise(toast.error, text, options),
  message: (text, options) => raise(toast, text, options),
};
