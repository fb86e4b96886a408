// @ts-check
// Paints the stored theme before the page's own scripts run. The desktop
// window defines window.__VELKIN_STORED_THEME__ and injects this file at
// document start, so the first frame, long before the start-up snapshot, is
// painted in it (the page's theme code takes over once it runs).
(function () {
  const stored = window.__VELKIN_STORED_THEME__;
  if (typeof stored !== 'string') return;
  const theme =
    stored === 'system'
      ? window.matchMedia && window.matchMedia('(prefers-color-scheme: light)').matches
        ? 'light'
        : 'dark'
      : stored;
  if (document.documentElement) {
    document.documentElement.dataset.theme = theme;
    return;
  }
  // A script injected at document start may run before the document element
  // exists (Chromium's do): paint as soon as the parser adds it.
  const observer = new MutationObserver(function () {
    const root = document.documentElement;
    if (!root) return;
    observer.disconnect();
    root.dataset.theme = theme;
  });
  observer.observe(document, { childList: true });
})();
