// Prints a workspace document (workspace-v2.json, canonical: compact, keys
// sorted) in English holding N tasks, most of them due on the given day, made
// with the interface's own model through Vite's module loader.
// Usage: node bench/workspace_fixture.mjs <tasks> [<YYYY-MM-DD>]   (run from anywhere)
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { createRequire } from 'node:module';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../web');
const require = createRequire(path.join(web, 'package.json'));
const { createServer } = await import(require.resolve('vite'));

const count = Number(process.argv[2] ?? 1000);
const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const day = process.argv[3] ?? `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;

const server = await createServer({ root: web, logLevel: 'silent', server: { middlewareMode: true, hmr: false } });
try {
  const { buildWorkspace } = await server.ssrLoadModule('/testing/workspaceBuilders.ts');
  const tasks = Array.from({ length: count }, (_, i) => ({
    id: `bench-${String(i).padStart(4, '0')}`,
    title: `Task ${i + 1}`,
    ...(i % 4 === 3 ? {} : { deadline: `${day}T${pad(8 + (i % 10))}:00` }),
    isCompleted: i % 5 === 0,
  }));
  const document = buildWorkspace({ tasks, locale: 'en' });
  const sorted = (value) =>
    Array.isArray(value)
      ? value.map(sorted)
      : value && typeof value === 'object'
        ? Object.fromEntries(Object.keys(value).sort().map((k) => [k, sorted(value[k])]))
        : value;
  process.stdout.write(JSON.stringify(sorted(document)));
} finally {
  await server.close();
}
