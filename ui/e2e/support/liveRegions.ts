import type { Page } from 'playwright-core';

/**
 * Records what a screen reader is told through live regions, as lines
 * "<where> <polite|assertive>: <text>": a change of text inside a live region
 * that was already there and not hidden, and an alert as it is inserted. A
 * region that gets content in the same frame it comes on screen is said to
 * arrive with it (a reader may stay silent then) and is marked so. <where> is
 * the install dialog, the install banner, the toasts or the page.
 */
export async function recordLiveRegions(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const heard: string[] = [];
    (window as unknown as { __heard: string[] }).__heard = heard;
    const REGION = '[role="status"],[role="alert"],[aria-live="polite"],[aria-live="assertive"]';
    const HIDDEN = '[hidden],[aria-hidden="true"]';
    const known = new WeakSet<Element>();
    const said = new WeakMap<Element, string>();
    // The frame in which a hidden part of the page was last shown.
    const shownAt = new WeakMap<Element, number>();
    let frame = 0;
    const tick = () => {
      frame += 1;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);

    const text = (element: Element) => ((element as HTMLElement).innerText ?? element.textContent ?? '').replace(/\s+/g, ' ').trim();
    const where = (element: Element) =>
      element.closest('[role="dialog"]')
        ? 'dialog'
        : element.closest('[data-testid="install-status-banner"]')
          ? 'banner'
          : element.closest('[data-testid="toast-area"]')
            ? 'toasts'
            : 'page';
    const politeness = (region: Element) =>
      region.getAttribute('role') === 'alert' || region.getAttribute('aria-live') === 'assertive' ? 'assertive' : 'polite';
    const arrivedWithRegion = (region: Element) => {
      for (let node: Element | null = region; node; node = node.parentElement) {
        if (shownAt.get(node) === frame) return true;
      }
      return false;
    };
    const say = (region: Element, words: string) => {
      if (words === '') return;
      const mark = arrivedWithRegion(region) ? ' (arrived with its region)' : '';
      heard.push(`${where(region)} ${politeness(region)}: ${words}${mark}`);
    };
    const learn = () => {
      for (const region of document.querySelectorAll(REGION)) {
        known.add(region);
        said.set(region, text(region));
      }
    };

    new MutationObserver((records) => {
      const changed = new Set<Element>();
      for (const record of records) {
        if (record.type === 'attributes') {
          const element = record.target as Element;
          if (!element.matches(HIDDEN)) shownAt.set(element, frame);
          continue;
        }
        for (const node of record.addedNodes) {
          if (!(node instanceof Element)) continue;
          const alerts = [...(node.matches('[role="alert"]') ? [node] : []), ...node.querySelectorAll('[role="alert"]')];
          for (const alert of alerts) if (!alert.closest(HIDDEN)) say(alert, text(alert));
        }
        const target = record.target instanceof Element ? record.target : record.target.parentElement;
        const region = target?.closest(REGION);
        if (!region || !known.has(region) || region.closest(HIDDEN)) continue;
        if (region.getAttribute('aria-atomic') === 'false') {
          // A list that tells its additions (the toasts): each new item once.
          for (const node of record.addedNodes) if (node instanceof Element) say(region, text(node));
        } else {
          changed.add(region);
        }
      }
      for (const region of changed) {
        const now = text(region);
        if (now !== said.get(region)) say(region, now);
      }
      learn();
    }).observe(document, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['hidden', 'aria-hidden'] });
  });
}

/** The lines recorded so far; `since` drops the first ones. */
export async function heard(page: Page, since = 0): Promise<string[]> {
  return (await page.evaluate(() => (window as unknown as { __heard: string[] }).__heard)).slice(since);
}
