// Prints the parcel parser's benchmark figures: `node tools/parcels/bench/run.mjs` from web/.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'rolldown';

const here = dirname(fileURLToPath(import.meta.url));
const out = await mkdtemp(join(tmpdir(), 'parcel-bench-'));
try {
  const file = join(out, 'parcelBench.mjs');
  await build({
    input: join(here, 'parcelBench.ts'),
    platform: 'node',
    logLevel: 'silent',
    output: { file, format: 'esm' },
  });
  const module = await import(pathToFileURL(file).href);
  module.run();
} finally {
  await rm(out, { recursive: true, force: true });
}
