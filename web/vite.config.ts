import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';
import { startAfterFirstFramePlugin } from './shell/boot/startAfterFirstFrame';

// Two pages: the main window and the desktop widget. Code both pages use lands
// in one shared "workspace" chunk; each locale dictionary is its own chunk
// named after its locale code (see locales/index.ts).
export default defineConfig({
  base: './',
  // Files served under fixed names (the walkthrough clips at /tutorials/…), copied as they are.
  publicDir: 'assets/static',
  plugins: [react(), startAfterFirstFramePlugin()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, 'index.html'),
        widget: resolve(import.meta.dirname, 'widget.html'),
      },
      // The assistant's logic modules only declare functions and tables, so a
      // chunk that takes one function from its index (the long-term memory check
      // the sync code uses) does not also evaluate its intent patterns.
      // The cloud client's modules too: the shell takes only the cloud texts from its index, and the
      // client itself loads after the first render.
      treeshake: {
        moduleSideEffects: [
          { test: /\/web\/assistant\/(?!page\/)[^?]*\.ts$/, sideEffects: false },
          { test: /\/web\/cloud\/[^?]*\.ts$/, sideEffects: false },
        ],
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        manualChunks(id: string) {
          if (id.includes('/locales/') && /\/locales\/[a-z]{2}(-[A-Z]{2})?\.ts$/.test(id)) {
            return undefined;
          }
          // Each language's cloud texts load on their own, named apart from its dictionary.
          const cloudTexts = /\/web\/cloud\/copy\/rows\/([a-zA-Z]+)\.ts$/.exec(id);
          if (cloudTexts && cloudTexts[1] !== 'types') return `cloud-${cloudTexts[1]}`;
          // The animation library stays out of it: its features load with the first button drawn.
          const library =
            id.includes('node_modules') &&
            !/\/node_modules\/(motion|motion-dom|motion-utils|framer-motion)\//.test(id);
          if (library || id.includes('/web/model/') || id.includes('/web/bridge/')) {
            return 'workspace';
          }
          return undefined;
        },
      },
    },
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  preview: { host: '127.0.0.1', port: 4173, strictPort: true },
  test: {
    environment: 'node',
    // Some tests move 20 MB through the attachment paths; on a loaded CI machine
    // that can take longer than Vitest's 5 s default.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    setupFiles: ['testing/setup.ts'],
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**', 'e2e/**'],
  },
});
