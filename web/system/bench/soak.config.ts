import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The convergence soak against the project's backend (bench/soak.sh runs it).
export default defineConfig({
  root: fileURLToPath(new URL('../..', import.meta.url)),
  test: {
    include: ['system/bench/soak.run.ts'],
    globalSetup: ['cloud/integration/backendSetup.ts'],
    testTimeout: 24 * 3_600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
