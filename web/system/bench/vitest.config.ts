import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// Prints the sync figures against the project's backend (built server, fresh
// cluster): `npx vitest run --config system/bench/vitest.config.ts` from
// web/. Figures are printed, never asserted.
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['system/bench/syncBench.run.ts'],
    globalSetup: ['cloud/integration/backendSetup.ts'],
    testTimeout: 600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
