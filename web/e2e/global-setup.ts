import { spawn, type ChildProcess } from 'node:child_process';
import { resolve } from 'node:path';
import type { TestProject } from 'vitest/node';
import { waitForHttp } from './harness';

// Serves the built interface once for every end-to-end file.
export default async function setup(project: TestProject) {
  const port = 4173;
  const web = resolve(import.meta.dirname, '..');
  const server: ChildProcess = spawn(
    process.execPath,
    [
      resolve(web, 'node_modules/vite/bin/vite.js'),
      'preview',
      '--host',
      '127.0.0.1',
      '--port',
      String(port),
      '--strictPort',
    ],
    { cwd: web, stdio: 'ignore' },
  );
  const base = `http://127.0.0.1:${port}/`;
  await waitForHttp(base);
  project.provide('baseUrl', base);
  return () => {
    server.kill('SIGTERM');
  };
}

declare module 'vitest' {
  export interface ProvidedContext {
    baseUrl: string;
  }
}
