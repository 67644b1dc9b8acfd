// Prints the model's benchmark figures: `node model/bench/run.mjs [name…]`
// from web/. Each benchmark is a TypeScript module bundled with rolldown into
// a temporary folder and run in this process (V8). With `--webkit <page_bench>`
// (the build's bench/page_bench, under a display) each one runs in the
// program's main page instead, in the engine users have. Budgets are read from
// the printed figures, never asserted.
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'rolldown';

const here = dirname(fileURLToPath(import.meta.url));
const all = ['workspaceBench', 'saveBench', 'recurrenceBench'];
const args = process.argv.slice(2);
const at = args.indexOf('--webkit');
const pageBench = at === -1 ? null : args.splice(at, 2)[1];
const names = args.length > 0 ? args : all;
const out = await mkdtemp(join(tmpdir(), 'model-bench-'));
try {
  for (const name of names) {
    console.log(`# ${name}${pageBench ? ' (WebKitGTK)' : ''}`);
    if (!pageBench) {
      const file = join(out, `${name}.mjs`);
      await build({
        input: join(here, `${name}.ts`),
        platform: 'node',
        logLevel: 'silent',
        output: { file, format: 'esm' },
      });
      const module = await import(pathToFileURL(file).href);
      await module.run();
      continue;
    }
    // In the page: the lines the benchmark prints are collected and answered.
    const entry = join(out, `${name}.page.ts`);
    await writeFile(
      entry,
      `import { run } from ${JSON.stringify(join(here, `${name}.ts`))};
(globalThis as any).__runPageBench = async () => {
  const lines: string[] = [];
  const log = console.log;
  console.log = (...parts: unknown[]) => { lines.push(parts.join(' ')); };
  try { await run(); } finally { console.log = log; }
  return lines;
};
`,
    );
    const file = join(out, `${name}.js`);
    await build({ input: entry, platform: 'browser', logLevel: 'silent', output: { file, format: 'iife' } });
    const result = spawnSync(pageBench, [file], { stdio: ['ignore', 'inherit', 'inherit'] });
    // A page bench that cannot be started says why instead of printing nothing.
    if (result.error) console.log(`${pageBench}: ${result.error.message}`);
    if (result.status !== 0) process.exitCode = 1;
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
