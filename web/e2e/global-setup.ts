import { spawn, type ChildProcess } from 'node:child_process';
import { createServer, type AddressInfo } from 'node:net';
import { resolve } from 'node:path';
import type { TestProject } from 'vitest/node';
import { waitForHttp } from './harness';

/** A loopback port nothing listens on now. */
function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const probe = createServer();
    probe.once('error', fail);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as AddressInfo;
      probe.close(() => ok(port));
    });
  });
}

// Serves the built interface once for every end-to-end file. On a port of its own: with a fixed
// port, a second run beside this one would find the first one's server answering and test that
// build instead of its own.
export default async function setup(project: TestProject) {
  const port = await freePort();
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
  const ended = new Promise<never>((_, fail) =>
    server.once('exit', (code) => fail(new Error(`vite preview ended (${code}) before it served the build`))),
  );
  ended.catch(() => undefined);
  const base = `http://127.0.0.1:${port}/`;
  await Promise.race([waitForHttp(base), ended]);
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
