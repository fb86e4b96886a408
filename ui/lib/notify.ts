import { createElement, useEffect, useState, type ReactNode } from 'react';
import { toast } from 'sonner';
import { shownText } from '../rules/shownText';

export interface ToastOptions {
  /**
   * The page has already told a screen reader this (an install's outcome, said
   * by the install dialog or banner): the toast is shown but not read out again.
   */
  alreadySaid?: boolean;
}

/**
 * The three kinds of toast the page shows. Texts are always plain text, shown
 * on one line with controls and bidirectional controls escaped: many carry
 * the native side's messages, which name outside things.
 */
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
    countdowns.delete(id);
    toast.dismiss(id);
  }, countdown.left);
}

// Sonner's list would read out every toast it gets, so the toast area keeps
// it quiet and each toast to be read carries a polite region of its own. What
// comes with a region as it appears is not read, so the text is put in anew
// once the region has been on screen for a frame (the same words, so nothing
// moves). A toast repeating what the page already said is plain text.
function SpokenText({ text }: { text: string }) {
  const [round, setRound] = useState(0);
  useEffect(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setRound(1));
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  return createElement('span', { 'aria-live': 'polite', 'aria-atomic': 'false', 'aria-relevant': 'additions' }, createElement('span', { key: round }, text));
}

function forget(id: string | number): void {
  clearTimeout(countdowns.get(id)?.timer);
  countdowns.delete(id);
}

type Show = (title: ReactNode, data: { duration: number; onDismiss: (shown: { id: string | number }) => void }) => string | number;

function raise(show: Show, raw: string, options: ToastOptions = {}): void {
  const text = shownText(raw);
  const open = () => {
    const title = options.alreadySaid ? text : createElement(SpokenText, { text });
    const id = show(title, { duration: Infinity, onDismiss: (shown) => forget(shown.id) });
    const countdown: Countdown = { left: TOAST_LIFETIME_MS, since: 0 };
    countdowns.set(id, countdown);
    if (!paused) run(id, countdown);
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
