import { useEffect, useRef, type RefObject } from 'react';
import { FOCUSABLE, focusSuccessor, lastFocusOutside, placeOf, screenHeading, watchFocus, type FocusPlace } from './focusPlace';

// Modal layers stack: the install progress modal, the update dialog, then the confirmation dialog and the
// command palette above it. Only the topmost layer holds the keyboard; the
// listeners only look at Tab and focus moves, so every other key (the global
// shortcuts among them) still reaches the window.

export { FOCUSABLE };

/** Stacking levels, bottom to top, as the layers are drawn. */
export const MODAL_LEVEL = { installProgress: 0.5, selfUpdateDialog: 1, confirmDialog: 2, commandPalette: 3 } as const;

interface Layer {
  container: HTMLElement;
  level: number;
  /** Where focus goes back to once this layer closes (only the lowest layer's leads out to the page). */
  returnTo: FocusPlace | null;
}

const layers: Layer[] = [];

function focusableIn(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => !element.closest('[inert]') && element.getAttribute('aria-hidden') !== 'true',
  );
}

function focusInto(container: HTMLElement, last = false): void {
  const items = focusableIn(container);
  const target = items.length === 0 ? container : last ? items[items.length - 1] : items[0];
  if (target === container && !container.hasAttribute('tabindex')) container.tabIndex = -1;
  target.focus({ preventScroll: true });
}

function top(): Layer | undefined {
  return layers[layers.length - 1];
}

function onKeyDown(event: KeyboardEvent): void {
  const layer = top();
  if (!layer || event.key !== 'Tab' || event.defaultPrevented) return;
  const items = focusableIn(layer.container);
  const active = document.activeElement as HTMLElement | null;
  const inside = active !== null && layer.container.contains(active);
  if (items.length === 0) {
    event.preventDefault();
    focusInto(layer.container);
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  if (event.shiftKey && (!inside || active === first || active === layer.container)) {
    event.preventDefault();
    last.focus({ preventScroll: true });
  } else if (!event.shiftKey && (!inside || active === last)) {
    event.preventDefault();
    first.focus({ preventScroll: true });
  }
}

// Focus that lands outside the top layer (a click through, a script) is taken back.
function onFocusIn(event: FocusEvent): void {
  const layer = top();
  if (!layer) return;
  const target = event.target as Node | null;
  if (target && !layer.container.contains(target)) focusInto(layer.container);
}

/**
 * Opens `container` as a modal layer at `level`. When it is the topmost
 * layer, focus moves into it (its first focusable element, else the
 * container itself) and Tab and Shift+Tab cycle inside it; the returned
 * release gives focus back to where it was. A layer that opens below a
 * higher one waits, and takes over the higher one's way back.
 */
export function trapFocus(container: HTMLElement, level = 0): () => void {
  const active = document.activeElement;
  // Focus may already be inside (an autofocused field): then the opener is the last place outside.
  const outside = active instanceof HTMLElement && active !== document.body && !container.contains(active);
  const layer: Layer = { container, level, returnTo: outside ? placeOf(active) : lastFocusOutside(container) };
  if (layers.length === 0) {
    document.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('focusin', onFocusIn, true);
  }
  let at = layers.length;
  while (at > 0 && layers[at - 1].level > level) at -= 1;
  if (at < layers.length) {
    layer.returnTo = layers[at].returnTo;
    layers[at].returnTo = null;
  }
  layers.splice(at, 0, layer);
  if (layer === top() && !container.contains(document.activeElement)) focusInto(container);

  return () => {
    const index = layers.indexOf(layer);
    if (index < 0) return;
    const wasTop = index === layers.length - 1;
    layers.splice(index, 1);
    // A layer below that takes over keeps the focus it lent out, if that is inside it.
    const below = top();
    if (layers.length === 0) {
      document.removeEventListener('keydown', onKeyDown, true);
      document.removeEventListener('focusin', onFocusIn, true);
    }
    if (!wasTop) return;
    const back = layer.returnTo;
    if (below) {
      if (back && back.element.isConnected && below.container.contains(back.element)) back.element.focus({ preventScroll: true });
      else focusInto(below.container);
    } else if (!back || !focusSuccessor(back)) {
      screenHeading()?.focus();
    }
  };
}

/**
 * The page changed under the open layers (a new screen): once they close,
 * focus goes to `element` rather than to where the first of them was opened.
 */
export function returnFocusTo(element: HTMLElement): void {
  if (layers.length > 0) layers[0].returnTo = placeOf(element);
}

// Focus left on the body by a change of the page: back into the open layer,
// else to the successor of what held it. A layer being taken down does this itself.
watchFocus((last) => {
  const layer = top();
  if (!layer) focusSuccessor(last);
  else if (layer.container.isConnected) focusInto(layer.container);
});

/** Holds the element behind the returned ref as a modal layer at `level` while `active` is true. */
export function useFocusTrap<T extends HTMLElement>(level: number, active = true): RefObject<T | null> {
  const ref = useRef<T>(null);
  useEffect(() => {
    const container = ref.current;
    if (!active || !container) return undefined;
    return trapFocus(container, level);
  }, [active, level]);
  return ref;
}

/** Test hook: the number of open modal layers. */
export function openModalLayers(): number {
  return layers.length;
}
