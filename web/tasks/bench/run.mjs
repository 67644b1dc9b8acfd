// Prints the task pages' benchmark figures: `node tasks/bench/run.mjs` from
// web/. Each benchmark is bundled with rolldown into a temporary folder and
// run in this process; budgets are read from the figures, never asserted.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'rolldown';

const here = dirname(fileURLToPath(import.meta.url));
const all = ['groupingBench'];
const names = process.argv.slice(2).length > 0 ? process.argv.slice(2) : all;
const out = await mkdtemp(join(tmpdir(), 'tasks-bench-'));
try {
  for (const name of names) {
    const file = join(out, `${name}.mjs`);
    await build({
      input: join(here, `${name}.ts`),
      platform: 'node',
      logLevel: 'silent',
      output: { file, format: 'esm' },
    });
    console.log(`# ${name}`);
    const module = await import(pathToFileURL(file).href);
    await module.run();
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
