import { afterEach } from 'vitest';

afterEach(() => {
  window.localStorage.clear();
  delete window.__VELKIN_INTERNALS__;
  delete window.__VELKIN__;
});
