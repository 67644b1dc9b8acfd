import { defineConfig } from 'vitest/config';

// End-to-end tests: the built interface served by `vite preview` on
// 127.0.0.1 and driven in Debian's Chromium through playwright-core.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    globalSetup: ['e2e/global-setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
