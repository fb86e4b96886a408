import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The native side embeds dist/ file by file, so the build must yield exactly
// index.html, one script module, one stylesheet and the files of static/.
export default defineConfig({
  base: './',
  publicDir: 'static',
  plugins: [react(), tailwindcss()],
  // ASCII only: WebKit reads an all-ASCII script as 8-bit text, much faster than
  // a script with a single other character in it.
  esbuild: { charset: 'ascii' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    // The page is one script module on purpose (see above), so Rollup's 500 kB
    // advice to split it does not apply; its size is budgeted by
    // bench/ui/measure.mjs instead. The limit still warns if it doubles.
    chunkSizeWarningLimit: 1200,
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/setup.ts'],
    restoreMocks: true,
    // The shared build machine can be slow to import a fresh module graph.
    testTimeout: 30_000,
  },
});
