import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// Prints what recording one local change costs on a large account:
// `npx vitest run --config cloud/documents/bench/vitest.config.ts` from web/.
// Figures are printed, never asserted.
export default defineConfig({
  root: fileURLToPath(new URL('../../..', import.meta.url)),
  test: {
    include: ['cloud/documents/bench/journalBench.run.ts'],
    testTimeout: 600_000,
  },
});
