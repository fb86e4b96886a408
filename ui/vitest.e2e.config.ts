import { defineConfig } from 'vitest/config';

// Browser specs: Debian's Chromium driven through playwright-core against
// the built page in dist/. One file at a time keeps the load predictable.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.spec.ts'],
    testTimeout: 90_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // Off a terminal (scripts/ui-test runs with CI=true) the default reporter
    // prints a file's tests only when the whole file ends, minutes of silence
    // for the longest ones; verbose prints each test as it finishes there too.
    reporters: ['verbose'],
  },
});
