// Counts the instructions of one cold expansion of the month benchmarks' 500 repeating tasks, run by
// Node under callgrind (valgrind) with V8 on one thread: a figure that the load of a shared machine
// does not move, unlike the times run.mjs and compare.mjs read. From web/:
//   node tasks/calendar/bench/count.mjs [--against <other web folder>] [--runs N] [--modes month,day]
//     [--day YYYY-MM-DD]   (the day whose month is shown; by default 2026-03-15, with a clock change)
// Prints, per range (month, week or day), millions of instructions over the task list alone (the
// reference, counted in the same run) as min / median / max of N runs, this folder's beside the
// other's when given, their runs alternating. The other folder's code is run with this folder's
// bench entry (expandCold.ts, monthTasks.ts), so it needs none of its own.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'rolldown';

const here = dirname(fileURLToPath(import.meta.url));
const mine = resolve(here, '../../..');
const option = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at === -1 ? fallback : process.argv[at + 1];
};
const other = option('--against', null);
const runs = Number(option('--runs', 3));
const modes = option('--modes', 'month').split(',');
const day = option('--day', '2026-03-15');

/** The entry bundled against a web folder, its bench files taken from this one where it has none. */
const bundle = (web, file) => {
  const bench = join(web, 'tasks/calendar/bench');
  const borrowed = (path) => join(here, relative(bench, path));
  return build({
    input: join(bench, 'expandCold.ts'),
    platform: 'node',
    logLevel: 'silent',
    transform: { define: { 'process.env.NODE_ENV': '"production"' } },
    plugins: [
      {
        name: 'bench-files-from-here',
        resolveId(id, importer) {
          const path = importer ? resolve(dirname(importer), id) : resolve(id);
          if (!path.startsWith(bench) || existsSync(path)) return null;
          for (const candidate of [path, `${path}.ts`]) if (existsSync(borrowed(candidate))) return candidate;
          return null;
        },
        load(id) {
          if (!id.startsWith(bench) || existsSync(id)) return null;
          return { code: readFileSync(borrowed(id), 'utf8'), moduleType: 'ts' };
        },
      },
    ],
    output: { file, format: 'esm', minify: true },
  });
};

const instructions = (script, env) => {
  const result = spawnSync(
    'valgrind',
    [
      '--tool=callgrind',
      '--callgrind-out-file=/dev/null',
      '--smc-check=all-non-file',
      'node',
      '--single-threaded',
      script,
    ],
    { encoding: 'utf8', env: { ...process.env, TZ: 'America/New_York', DAY: day, ...env } },
  );
  const collected = /Collected : (\d+)/.exec(result.stderr ?? '');
  if (result.status !== 0 || !collected)
    throw new Error(`callgrind failed: ${result.error ?? result.stderr}`);
  return Number(collected[1]) / 1e6;
};

const out = await mkdtemp(join(tmpdir(), 'calendar-count-'));
try {
  const sides = [['this', mine, join(out, 'this.mjs')]];
  if (other) sides.push(['other', resolve(other), join(out, 'other.mjs')]);
  for (const [, web, file] of sides) await bundle(web, file);
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const range = (values) =>
    `${Math.min(...values).toFixed(1)} / ${median(values).toFixed(1)} / ${Math.max(...values).toFixed(1)}`;
  const reference = instructions(sides[0][2], { NOEXP: '1' });
  console.log(`task list alone (reference): ${reference.toFixed(1)} M instructions`);
  for (const mode of modes) {
    const seen = new Map(sides.map(([name]) => [name, []]));
    for (let i = 0; i < runs; i += 1) {
      const order = i % 2 ? [...sides].reverse() : sides;
      for (const [name, , file] of order) seen.get(name).push(instructions(file, { MODE: mode }) - reference);
    }
    for (const [name, web] of sides)
      console.log(`${mode}, ${name} (${web}): ${range(seen.get(name))} M instructions over the reference`);
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
