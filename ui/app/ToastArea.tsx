import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Toaster } from 'sonner';
import { returnFocusOnLoss } from '../lib/focusPlace';
import { FOCUSABLE, openModalLayers } from '../lib/focusTrap';
import { holdToasts, pauseToasts } from '../lib/notify';
import { appStore, useAppStore, type AppStoreState } from '../store/appStore';
import type { ToastPosition } from './Layout';

function isTabStop(element: HTMLElement): boolean {
  return (
    element.tabIndex >= 0 &&
    !element.closest('[inert],[aria-hidden="true"],[data-visible="false"],[data-removed="true"]') &&
    element.getClientRects().length > 0 &&
    getComputedStyle(element).visibility !== 'hidden'
  );
}

function tabStops(root: ParentNode, keep: (element: HTMLElement) => boolean): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((element) => keep(element) && isTabStop(element));
}

// The toast list gives focus back to where it came from whenever it leaves,
// so a move out of it is made again once that has happened.
function focusPast(target: HTMLElement): void {
  target.focus();
  if (document.activeElement !== target) target.focus();
}

/**
 * Tab order with toasts on screen: the page's last control, each toast once,
 * then the page's first control again (Shift+Tab the other way round), so
 * the keyboard is never sent back and forth between a toast and the page.
 */
function moveAcrossToasts(event: KeyboardEvent, area: HTMLElement): void {
  if (event.key !== 'Tab' || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
  if (openModalLayers() > 0 || area.hidden) return;
  const toasts = tabStops(area, () => true);
  if (toasts.length === 0) return;
  const page = tabStops(document, (element) => !area.contains(element));
  const active = document.activeElement as HTMLElement | null;
  const back = event.shiftKey;
  let target: HTMLElement | undefined;
  if (active && area.contains(active)) {
    const at = toasts.indexOf(active);
    const next = at < 0 ? (back ? toasts.length - 1 : 0) : at + (back ? -1 : 1);
    target = toasts[next] ?? (back ? page[page.length - 1] : page[0]);
  } else if (!back && active === page[page.length - 1]) {
    target = toasts[0];
  } else if (back && active === page[0]) {
    target = toasts[toasts.length - 1];
  }
  if (!target) return;
  event.preventDefault();
  focusPast(target);
}

const installDialogShown = (state: AppStoreState) => state.isInstallProgressVisible && state.installProgress !== null;

/**
 * The toast area. While the install dialog is open no toast may cover it and
 * no corner is free of it, so toasts are held: the ones on screen are hidden
 * and new ones wait, all shown when the dialog closes (the dialog itself
 * tells the install's outcome meanwhile). The waiting ones come out only once
 * the area has been on screen for a frame, so they arrive in a live region
 * that is already there and are read out, rather than returning with it.
 *
 * Sonner's list would read every toast out; it is kept quiet, and each toast
 * to be read carries its own live region (see notify), so a toast repeating
 * what the page already said (an install's outcome) is shown without being
 * said twice.
 */
export function ToastArea({ position, theme }: { position: ToastPosition; theme: 'light' | 'dark' }) {
  const area = useRef<HTMLDivElement>(null);
  const held = useAppStore(installDialogShown);
  const [keyboardInside, setKeyboardInside] = useState(false);
  const [pointerInside, setPointerInside] = useState(false);
  const [pageHidden, setPageHidden] = useState(() => document.hidden);
  // Where focus entered the toasts from: it goes back there when the toast that holds it goes.
  const cameFrom = useRef<HTMLElement | null>(null);

  // Sonner draws its list once, as a live region; React leaves the attributes alone after that.
  useLayoutEffect(() => {
    const list = area.current?.querySelector('section[aria-live]');
    for (const name of ['aria-live', 'aria-relevant', 'aria-atomic']) list?.removeAttribute(name);
  }, []);

  // No toast runs out while the user is in the toasts or away from the page.
  useEffect(() => {
    pauseToasts(keyboardInside || pointerInside || pageHidden);
  }, [keyboardInside, pointerInside, pageHidden]);

  useEffect(() => {
    const element = area.current;
    if (!element) return undefined;
    // Seen from the document, not the area: focus or a pointer whose toast was taken
    // away under it leaves without a blur or a leave, and is seen where it goes next.
    const onFocusIn = (event: FocusEvent) => setKeyboardInside(element.contains(event.target as Node | null));
    const onPointerOver = (event: PointerEvent) => setPointerInside(element.contains(event.target as Node | null));
    const onPointerOut = (event: PointerEvent) => {
      if (event.relatedTarget === null) setPointerInside(false);
    };
    const onVisibility = () => setPageHidden(document.hidden);
    document.addEventListener('focusin', onFocusIn);
    document.addEventListener('pointerover', onPointerOver);
    document.addEventListener('pointerout', onPointerOut);
    document.addEventListener('visibilitychange', onVisibility);
    const stopReturning = returnFocusOnLoss(element, () => cameFrom.current);
    return () => {
      document.removeEventListener('focusin', onFocusIn);
      document.removeEventListener('pointerover', onPointerOver);
      document.removeEventListener('pointerout', onPointerOut);
      document.removeEventListener('visibilitychange', onVisibility);
      stopReturning();
      pauseToasts(false);
    };
  }, []);

  // Held from the very store change that opens the dialog, before any render.
  useEffect(() => {
    const holdWhileShown = (state: AppStoreState) => {
      if (installDialogShown(state)) holdToasts(true);
    };
    holdWhileShown(appStore.getState());
    const stop = appStore.subscribe(holdWhileShown);
    return () => {
      stop();
      holdToasts(false);
    };
  }, []);

  useEffect(() => {
    if (held) return undefined;
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        if (!installDialogShown(appStore.getState())) holdToasts(false);
      });
    });
    return () => cancelAnimationFrame(frame);
  }, [held]);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (area.current) moveAcrossToasts(event, area.current);
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, []);

  return (
    <div
      ref={area}
      hidden={held}
      data-testid="toast-area"
      // Spread out while the keyboard is in them, so the focused toast is whole and its mark shows.
      onFocus={(event) => {
        const from = event.relatedTarget as Node | null;
        if (!event.currentTarget.contains(from)) cameFrom.current = from instanceof HTMLElement ? from : null;
        setKeyboardInside(true);
      }}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setKeyboardInside(false);
      }}
    >
      <Toaster position={position} richColors theme={theme} expand={keyboardInside} />
    </div>
  );
}
