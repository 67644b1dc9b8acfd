import { defineConfig } from 'vitest/config';

// The cloud client against the project's own backend: the built server with a
// fresh PostgreSQL cluster on loopback ports (cloud/integration/backendSetup.ts).
export default defineConfig({
  test: {
    include: [
      'cloud/integration/**/*.itest.ts',
      'tools/**/*.itest.ts',
      'assistant/turn/*.itest.ts',
      'system/*.itest.ts',
    ],
    globalSetup: ['cloud/integration/backendSetup.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
