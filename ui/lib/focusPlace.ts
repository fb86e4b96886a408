// Where the keyboard goes when the element that held it, or the control that
// opened a modal, is no longer there: never to the page body, where the next
// Tab would start over at the top of the window.

/** Elements that can take keyboard focus (the toast area and the card list use it too). */
export const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable="true"]',
].join(',');

/** A card or row that holds controls of its own. */
const HOME = '[data-focus-home]';
/** A list of such rows; its first heading names it. */
const LIST = '[data-focus-list]';
const SCREEN_HEADING = 'main h1';

/** A focused element and what was around it, kept so a successor can be found once it is gone. */
export interface FocusPlace {
  element: HTMLElement;
  parent: HTMLElement | null;
  /** Its position among the parent's children: the control that replaces it lands there. */
  index: number;
  home: HTMLElement | null;
  /** The rows after its home, nearest first. */
  following: HTMLElement[];
  list: HTMLElement | null;
  /** For an element of an area that gives focus back (the toast list): where focus entered that area from. */
  cameFrom?: () => HTMLElement | null;
}

// Areas whose focus, once the element that held it is gone, goes back to
// where it entered them from rather than to a neighbour inside them.
const returningAreas = new Map<HTMLElement, () => HTMLElement | null>();

/** Registers `area` as such an area; the returned function takes it back. */
export function returnFocusOnLoss(area: HTMLElement, cameFrom: () => HTMLElement | null): () => void {
  returningAreas.set(area, cameFrom);
  return () => {
    returningAreas.delete(area);
  };
}

function cameFromOf(element: HTMLElement): (() => HTMLElement | null) | undefined {
  for (const [area, cameFrom] of returningAreas) if (area.contains(element)) return cameFrom;
  return undefined;
}

export function placeOf(element: HTMLElement): FocusPlace {
  const parent = element.parentElement;
  const home = element.closest<HTMLElement>(HOME);
  const following: HTMLElement[] = [];
  for (let row = home?.nextElementSibling ?? null; row; row = row.nextElementSibling) {
    if (row instanceof HTMLElement && row.matches(HOME)) following.push(row);
  }
  return {
    element,
    parent,
    index: parent ? Array.prototype.indexOf.call(parent.children, element) : -1,
    home,
    following,
    list: (home ?? element).closest<HTMLElement>(LIST),
    cameFrom: cameFromOf(element),
  };
}

function canFocus(element: Element | null | undefined): element is HTMLElement {
  return element instanceof HTMLElement && element.isConnected && element.matches(FOCUSABLE) && !element.closest('[inert],[hidden]');
}

function firstFocusableIn(container: Element): HTMLElement | null {
  if (canFocus(container)) return container;
  return Array.from(container.querySelectorAll(FOCUSABLE)).find(canFocus) ?? null;
}

/** An element that is not a control, made reachable by script only, as a landing place. */
function landing(element: HTMLElement): HTMLElement {
  if (!element.hasAttribute('tabindex')) element.tabIndex = -1;
  return element;
}

export function screenHeading(): HTMLElement | null {
  const heading = document.querySelector<HTMLElement>(SCREEN_HEADING);
  return heading ? landing(heading) : null;
}

// The list's own heading, not the title of one of its rows.
function listHeading(list: HTMLElement): HTMLElement | undefined {
  return Array.from(list.querySelectorAll<HTMLElement>('h1, h2, h3, h4')).find((heading) => !heading.closest(HOME));
}

/**
 * The element itself while it can take focus; else, for an area that gives
 * focus back, where focus came from; else the control now in its
 * place; else the first control of the card that held it (the card itself when
 * it has none); else, when the card is gone, the first control of the next row,
 * else the list's heading; else the screen's main heading.
 */
export function successorOf(place: FocusPlace): HTMLElement | null {
  if (canFocus(place.element)) return place.element;
  const back = place.cameFrom?.();
  if (canFocus(back)) return back;
  const replacement = place.parent?.isConnected ? place.parent.children[place.index] : undefined;
  const inPlace = replacement ? firstFocusableIn(replacement) : null;
  if (inPlace) return inPlace;
  if (place.home?.isConnected) return firstFocusableIn(place.home) ?? landing(place.home);
  const next = place.following.find((row) => row.isConnected);
  if (next) return firstFocusableIn(next) ?? landing(next);
  const heading = place.list?.isConnected ? listHeading(place.list) : undefined;
  return heading ? landing(heading) : screenHeading();
}

/** Moves focus to `place`'s successor; false when there is none. */
export function focusSuccessor(place: FocusPlace): boolean {
  const target = successorOf(place);
  target?.focus({ preventScroll: false });
  return target !== null && document.activeElement === target;
}

// Recent focus, newest last: a modal that opens with focus already inside it
// (an autofocused input) still finds the control that opened it.
const HISTORY = 4;
const recent: FocusPlace[] = [];

function remember(event: FocusEvent): void {
  const target = event.target;
  if (!(target instanceof HTMLElement)) return;
  recent.push(placeOf(target));
  if (recent.length > HISTORY) recent.shift();
}

// A press on the page is the user choosing where to be: nothing is restored after it.
// A press on a toast (swiping it away) is not: its focus still goes back.
function forget(event: Event): void {
  if (event.target instanceof HTMLElement && cameFromOf(event.target)) return;
  recent.length = 0;
}

/** The newest focused place outside `container`, if any. */
export function lastFocusOutside(container: HTMLElement): FocusPlace | null {
  for (let at = recent.length - 1; at >= 0; at -= 1) {
    if (!container.contains(recent[at].element)) return recent[at];
  }
  return null;
}

export function lastFocus(): FocusPlace | null {
  return recent[recent.length - 1] ?? null;
}

let watching = false;

/** Starts recording focus; `onLost` runs after DOM changes that left the focus on the body. */
export function watchFocus(onLost: (last: FocusPlace) => void): void {
  if (watching || typeof document === 'undefined') return;
  watching = true;
  document.addEventListener('focusin', remember, true);
  document.addEventListener('pointerdown', forget, true);
  new MutationObserver(() => {
    const active = document.activeElement;
    if (active !== null && active !== document.body) return;
    const last = lastFocus();
    if (last && !last.element.isConnected) onLost(last);
  }).observe(document.body, { childList: true, subtree: true });
}
