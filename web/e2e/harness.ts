import { createServer, type Server } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import react from '@vitejs/plugin-react';
import { build } from 'vite';
import { chromium, type Browser, type BrowserContext } from 'playwright-core';

export async function waitForHttp(url: string, timeoutMs = 30_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      const res = await fetch(url);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > end) throw new Error(`server at ${url} did not start`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export interface Session {
  browser: Browser;
  context: BrowserContext;
  close(): Promise<void>;
}

// Debian's Chromium with a fresh profile; no network beyond loopback.
export async function openBrowser(): Promise<Session> {
  const userDataDir = mkdtempSync(join(tmpdir(), 'quillora-e2e-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const browser = context.browser() as Browser;
  return {
    browser,
    context,
    async close() {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

/** Serves a built interface folder on a loopback port; answers the server and its address, ending in "/". */
export async function serveFolder(dist: string): Promise<{ server: Server; base: string }> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(dist, path));
    if (!file.startsWith(dist + sep) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': contentTypes[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const address = server.address();
  return { server, base: `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/` };
}

export interface ServedFixture {
  /** The server's address, ending in "/". */
  base: string;
  /** A scratch folder of the suite's own, removed by close(). */
  work: string;
  close(): void;
}

/**
 * Builds one fixture page (a page alone, with the program's global style
 * sheets) with the project's build tool and serves the result over loopback.
 */
export async function serveBuiltFixture(fixture: string, name: string): Promise<ServedFixture> {
  const webRoot = resolve(import.meta.dirname, '..');
  const work = mkdtempSync(join(tmpdir(), `quillora-${name}-e2e-`));
  const dist = join(work, 'dist');
  await build({
    configFile: false,
    logLevel: 'silent',
    root: webRoot,
    base: './',
    plugins: [react()],
    build: { outDir: dist, emptyOutDir: true, rollupOptions: { input: join(webRoot, fixture) } },
  });
  const { server, base } = await serveFolder(dist);
  return {
    base,
    work,
    close() {
      server.close();
      rmSync(work, { recursive: true, force: true });
    },
  };
}
