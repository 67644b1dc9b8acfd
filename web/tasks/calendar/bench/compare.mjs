// Compares the month view's cold first showing of two web folders in one Chromium, in alternating
// fresh pages (A B, B A, ...), so that load drifting over the run falls on both alike:
//   node tasks/calendar/bench/compare.mjs <other web folder> [pairs]
// from web/. A is the other folder, B this one. Prints min / median / max of each and the
// median of the pairs' ratios B/A. `--profile <file>` instead writes the aggregated CPU profile of
// one cold showing of this folder's page (self time by function) to the file.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleMonthPage, launchBenchChromium } from './monthBundle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const profileAt = process.argv.indexOf('--profile');
const profileFile = profileAt === -1 ? null : process.argv[profileAt + 1];
const args = profileAt === -1 ? process.argv.slice(2) : [];
const other = profileFile ? null : resolve(args[0]);
const pairs = Number(args[1] ?? 8);
const out = await mkdtemp(join(tmpdir(), 'calendar-compare-'));
let context;
let server;
try {
  const mine = join(here, '../../..');
  await bundleMonthPage(mine, join(out, 'b.js'), !profileFile);
  if (other) await bundleMonthPage(other, join(out, 'a.js'), true);
  const scripts = { a: other ? await readFile(join(out, 'a.js')) : '', b: await readFile(join(out, 'b.js')) };
  context = await launchBenchChromium(join(out, 'profile'));
  server = createServer((request, response) => {
    const which = request.url.match(/^\/(a|b)\.js/);
    if (which) {
      response
        .writeHead(200, { 'content-type': 'text/javascript', 'cache-control': 'no-store' })
        .end(`${scripts[which[1]]}\n// ${Math.random()}\n`);
      return;
    }
    const side = request.url.includes('side=a') ? 'a' : 'b';
    response
      .writeHead(200, { 'content-type': 'text/html' })
      .end(
        `<!doctype html><html lang="en"><body><div id="root"></div><script src="/${side}.js"></script></body></html>`,
      );
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const cold = async (side, profile = false) => {
    const page = await context.newPage();
    await page.goto(`${url}?side=${side}`);
    let session;
    if (profile) {
      session = await context.newCDPSession(page);
      await session.send('Profiler.enable');
      await session.send('Profiler.setSamplingInterval', { interval: 50 });
      await session.send('Profiler.start');
    }
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const thread = async () =>
      (await cdp.send('Performance.getMetrics')).metrics.find((metric) => metric.name === 'ThreadTime').value;
    await page.evaluate(() => globalThis.prepareMonthBench?.(500));
    const before = await thread();
    const figures = await page.evaluate(() => globalThis.runMonthBench(500, true));
    // The main thread's CPU time from the task list to every agenda row committed.
    figures.cpu = ((await thread()) - before) * 1000;
    let result = figures;
    if (session) result = { figures, profile: (await session.send('Profiler.stop')).profile };
    await page.close();
    return result;
  };
  if (profileFile) {
    const { figures, profile } = await cold('b', true);
    const self = new Map();
    const byId = new Map(profile.nodes.map((node) => [node.id, node]));
    const dt = profile.timeDeltas;
    for (let i = 0; i < profile.samples.length; i += 1) {
      const node = byId.get(profile.samples[i]);
      const { functionName, lineNumber, columnNumber } = node.callFrame;
      const name = `${functionName || '(anonymous)'}:${lineNumber}:${columnNumber}`;
      self.set(name, (self.get(name) ?? 0) + (dt[i] ?? 0) / 1000);
    }
    const rows = [...self].sort((x, y) => y[1] - x[1]);
    await writeFile(
      profileFile,
      `firstMonth ${figures.firstMonth.toFixed(1)} ms\n${rows.map(([n, ms]) => `${ms.toFixed(2).padStart(8)} ${n}`).join('\n')}\n`,
    );
    await writeFile(`${profileFile}.cpuprofile`, JSON.stringify(profile));
  } else {
    const seen = { a: [], b: [] };
    const ratios = [];
    const cpu = { a: [], b: [] };
    const cpuRatios = [];
    for (let i = 0; i < pairs; i += 1) {
      const order = i % 2 ? ['b', 'a'] : ['a', 'b'];
      const got = {};
      for (const side of order) got[side] = await cold(side);
      seen.a.push(got.a.firstMonth);
      seen.b.push(got.b.firstMonth);
      ratios.push(got.b.firstMonth / got.a.firstMonth);
      cpu.a.push(got.a.cpu);
      cpu.b.push(got.b.cpu);
      cpuRatios.push(got.b.cpu / got.a.cpu);
    }
    const median = (values) => [...values].sort((x, y) => x - y)[Math.floor(values.length / 2)];
    const range = (values) =>
      `${Math.min(...values).toFixed(1)} / ${median(values).toFixed(1)} / ${Math.max(...values).toFixed(1)}`;
    console.log(`cold grid committed, min / median / max of ${pairs} fresh pages, ms`);
    console.log(`  A ${other}: ${range(seen.a)}`);
    console.log(`  B ${mine}: ${range(seen.b)}`);
    console.log(`  B/A per pair: ${range(ratios)} (median ${median(ratios).toFixed(2)})`);
    console.log(`main thread CPU, task list to every agenda row committed, ms`);
    console.log(`  A: ${range(cpu.a)}`);
    console.log(`  B: ${range(cpu.b)}`);
    console.log(`  B/A per pair: ${range(cpuRatios)} (median ${median(cpuRatios).toFixed(2)})`);
  }
} finally {
  await context?.close();
  server?.close();
  await rm(out, { recursive: true, force: true });
}
