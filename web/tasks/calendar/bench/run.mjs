// Prints the calendar's month-view figures in Chromium: `node tasks/calendar/bench/run.mjs`
// from web/; with `--program <quillora>` (under a display) the same page's figures in the real
// program (WebKitGTK, through webkit.py) are printed beside them. `--bundle <file>` only writes the
// page's script, for webkit.py. The page is bundled with rolldown for the browser, loaded into
// Debian's Chromium, and each figure runs from the task list to the committed DOM. The first
// month after start is the first render of the calendar in a fresh page whose script has just
// run (nothing of it compiled or expanded before), measured in 5 fresh pages (programs).
// Budgets are read from the figures, never asserted.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleMonthPage, launchBenchChromium } from './monthBundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const bundle = (file) => bundleMonthPage(join(here, '../../..'), file);
const only = process.argv.indexOf('--bundle');
if (only !== -1) {
  await bundle(process.argv[only + 1]);
  process.exit(0);
}
const programAt = process.argv.indexOf('--program');
const program = programAt === -1 ? null : process.argv[programAt + 1];
const COLD_RUNS = 5;
const out = await mkdtemp(join(tmpdir(), 'calendar-bench-'));
const file = join(out, 'monthPage.js');
let context;
let server;
try {
  await bundle(file);
  context = await launchBenchChromium(join(out, 'profile'));
  // Served on loopback: the page needs a secure context (task ids come from crypto.randomUUID).
  const script = await readFile(file);
  server = createServer((request, response) => {
    if (request.url === '/month.js') {
      // A script the engine has not seen: no compiled code of an earlier page is taken again.
      response
        .writeHead(200, { 'content-type': 'text/javascript', 'cache-control': 'no-store' })
        .end(`${script}\n// ${Math.random()}\n`);
      return;
    }
    response
      .writeHead(200, { 'content-type': 'text/html' })
      .end(
        '<!doctype html><html lang="en"><body><div id="root"></div><script src="/month.js"></script></body></html>',
      );
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  // Each count runs in a fresh page, so that its first month is a cold start of the page's code.
  const run = async (count, firstOnly = false) => {
    const page = await context.newPage();
    await page.goto(url);
    const figures = await page.evaluate(
      ([n, first]) => globalThis.runMonthBench(n, first),
      [count, firstOnly],
    );
    await page.close();
    return figures;
  };
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const line = (label, values) =>
    console.log(
      `${label}: median ${median(values).toFixed(2)} ms, min ${Math.min(...values).toFixed(2)} ms, max ${Math.max(...values).toFixed(2)} ms (${values.length} runs)`,
    );
  const range = (values) =>
    `${Math.min(...values).toFixed(1)} / ${median(values).toFixed(1)} / ${Math.max(...values).toFixed(1)}`;
  const colds = [];
  for (let i = 0; i < COLD_RUNS; i += 1) colds.push(await run(500, true));
  const figures = await run(500);
  // The program's figures, in programs started for the purpose while Chromium is idle.
  let inProgram = null;
  if (program) {
    const result = spawnSync(
      'python3',
      [join(here, 'webkit.py'), program, '--runs', String(COLD_RUNS), '--json'],
      {
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'inherit'],
        maxBuffer: 1 << 24,
      },
    );
    if (result.status !== 0) throw new Error(`webkit.py failed (${result.status})`);
    inProgram = JSON.parse(result.stdout.trim().split('\n').at(-1));
  }
  console.log(
    `# month view: ${figures.tasks} repeating tasks, ${figures.cells} day cells, ${figures.chips} chips, ${figures.agendaRows} agenda rows`,
  );
  console.log(
    `first month shown after start, min / median / max of ${COLD_RUNS} fresh pages, ms (budget: grid 100 in Chromium, 150 in the program)`,
  );
  console.log(`${''.padEnd(30)}${'Chromium'.padEnd(26)}${inProgram ? 'program (WebKitGTK)' : ''}`);
  for (const [label, key] of [
    ['grid committed', 'firstMonth'],
    ['day agenda committed', 'firstAgenda'],
    ['every agenda row committed', 'firstAgendaFull'],
  ]) {
    const chromium = range(colds.map((cold) => cold[key]));
    console.log(`  ${label.padEnd(28)}${chromium.padEnd(26)}${inProgram ? range(inProgram[key]) : ''}`);
  }
  console.log('# Chromium');
  line('a month not shown before, at once', figures.newMonths);
  line('the next month after a moment on the shown one', figures.preparedMonths);
  line('a month shown again', figures.shownAgain);
  line('a month shown again, until its day agenda committed', figures.agendaAfterGrid);
  line('the same month, every task object new', figures.allNewTasks);
  // Growth: cold (first month in a fresh page), first showing of a month, a month shown again.
  console.log('# growth (budget at 500: cold 100 ms, first 50 ms, again 50 ms; medians)');
  console.log('tasks     cold    first    again   first/task');
  const rows = [];
  for (const count of [100, 500, 5000]) {
    const f =
      count === 500
        ? { ...figures, firstMonth: median(colds.map((cold) => cold.firstMonth)) }
        : await run(count);
    const first = median(f.newMonths);
    rows.push({ count, first });
    console.log(
      `${String(count).padStart(5)} ${f.firstMonth.toFixed(1).padStart(8)} ${first.toFixed(1).padStart(8)} ${median(f.shownAgain).toFixed(1).padStart(8)} ${(first / count).toFixed(3).padStart(9)} ms`,
    );
  }
  const perTask = rows.map((row) => row.first / row.count);
  const spread = Math.max(...perTask) / Math.min(...perTask);
  // A cost per task that falls as tasks are added is a fixed cost (the grid itself) spread thinner.
  const growth =
    spread < 1.5 ? 'linear' : perTask.at(-1) < perTask[0] ? 'less than linear' : 'more than linear';
  console.log(`first showing per task varies ${spread.toFixed(2)}x from 100 to 5,000 tasks (${growth})`);
  const [, at500, at5000] = rows;
  console.log(
    `first showing, 500 -> 5,000 tasks: ${(at5000.first / at500.first).toFixed(2)}x the time for 10x the tasks (target <= 10)`,
  );
  if (inProgram) {
    console.log('# the program (WebKitGTK)');
    line('a month not shown before, at once', inProgram.newMonths);
    line('the next month after a moment on the shown one', inProgram.preparedMonths);
    line('a month shown again', inProgram.shownAgain);
    line('the same month, every task object new', inProgram.allNewTasks);
  }
} finally {
  await context?.close();
  server?.close();
  await rm(out, { recursive: true, force: true });
}
