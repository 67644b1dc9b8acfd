// Chromium's profiler over one kind of change of the today page (the actions of
// bench/tick_bench: tick, title, add, delete), made on the page built without
// minifying (so that functions keep their names) and served over loopback in
// Debian's Chromium, with workspaces of 10 tasks and of each
// size given. For each size: the main thread's busy time per change (the
// profiler's samples from the click to 600 ms after the change was painted,
// without the browser's own save: its text decode and local storage, which the
// program does not have), median of the changes after the first, beside ten
// tasks; and the functions with the most time of their own.
// Run from anywhere:
//   node bench/change_profile.mjs <title|add|delete|tick> [changes] [sizes...]
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../web');
const require = createRequire(join(web, 'package.json'));
const { chromium } = require('playwright-core');
const { build } = await import(require.resolve('vite'));
const [action = 'title', changesArg = '6', ...sizesArg] = process.argv.slice(2);
const changes = Math.max(2, Number(changesArg));
const sizes = [10, ...(sizesArg.length ? sizesArg.map(Number) : [1000, 10000, 20000])];
const work = mkdtempSync(join(tmpdir(), 'change-profile-'));
const dist = join(work, 'dist');
await build({
  root: web,
  logLevel: 'silent',
  build: { outDir: dist, emptyOutDir: true, minify: false },
});
const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
};
// The browser's own save (the text written to local storage), which the program does not make.
const browserSave = new Set(['decode', 'writeWorkspaceText', 'setItem']);
const idle = new Set(['(idle)', '(program)', '(root)']);

const server = createServer((request, response) => {
  let path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  if (path === '/') path = '/index.html';
  const file = join(dist, path);
  if (!file.startsWith(dist) || !statSync(file, { throwIfNoEntry: false })?.isFile())
    return response.writeHead(404).end();
  response.writeHead(200, {
    'content-type': types[extname(file)] ?? 'application/octet-stream',
  });
  response.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const base = `http://127.0.0.1:${server.address().port}/`;
const context = await chromium.launchPersistentContext(join(work, 'profile'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1600, height: 1000 },
  locale: 'en-US',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});

// One change of the page, readied as tick_bench readies it; answers click -> painted in ms.
async function change(page, round) {
  await page.evaluate(
    async ([action, round]) => {
      const until = async (find) => {
        for (let i = 0; i < 2000 && !find(); i++) await new Promise((ok) => setTimeout(ok, 5));
        return find();
      };
      const type = (field, text) => {
        Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, text);
        field.dispatchEvent(new Event('input', { bubbles: true }));
      };
      const list = document.querySelector('.tw-workspace');
      const firstRow = () => list.querySelector('.tw-task-row');
      const titles = () =>
        [...list.querySelectorAll('.tw-task-row [role="checkbox"].tw-complete')].map((box) =>
          box.getAttribute('aria-label'),
        );
      const editor = () => document.querySelector('[data-testid="task-editor"]');
      let button;
      let done;
      if (action === 'tick') {
        button = firstRow().querySelector('[role="checkbox"].tw-complete');
        const label = button.getAttribute('aria-label');
        done = () => titles()[0] !== label;
      } else if (action === 'add') {
        list.querySelector('.tw-heading-actions > button.tw-primary').click();
        type(await until(() => editor()?.querySelector('textarea')), `Added ${round}`);
        button = editor().querySelector('button[type="submit"].tw-primary');
        done = () => !editor();
      } else {
        firstRow().querySelector('.tw-task-main').click();
        const field = await until(() => editor()?.querySelector('textarea'));
        if (action === 'title') {
          const title = `Renamed ${round}`;
          type(field, title);
          button = editor().querySelector('button[type="submit"].tw-primary');
          done = () => titles().some((label) => label.endsWith(`: ${title}`));
        } else {
          const label = titles()[0];
          button = editor().querySelector('.tw-editor-footer .tw-danger-button');
          done = () => !titles().includes(label);
        }
      }
      window.changeBench = { button, done };
    },
    [action, round],
  );
  await page.waitForTimeout(300);
  return page.evaluate(async () => {
    const { button, done } = window.changeBench;
    const afterPaint = () =>
      new Promise((ok) => requestAnimationFrame(() => setTimeout(() => ok(performance.now()), 0)));
    const at = performance.now();
    button.click();
    let painted = await afterPaint();
    for (let i = 0; i < 600 && !done(); i++) painted = await afterPaint();
    return painted - at;
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const rows = [];
try {
  for (const size of sizes) {
    const fixture = execFileSync(process.execPath, [join(here, 'workspace_fixture.mjs'), String(size)], {
      maxBuffer: 1 << 30,
    }).toString();
    const page = await context.newPage();
    // The browser keeps its workspace in local storage, which holds less than 20,000 tasks' text:
    // the page's storage reads and writes that one key from memory instead.
    await page.addInitScript(
      ({ key, text }) => {
        let value = text;
        const get = Storage.prototype.getItem;
        const set = Storage.prototype.setItem;
        Storage.prototype.getItem = function (name) {
          return name === key ? value : get.call(this, name);
        };
        Storage.prototype.setItem = function (name, next) {
          if (name === key) value = next;
          else set.call(this, name, next);
        };
      },
      { key: 'quillora-desktop-workspace-v2', text: fixture },
    );
    await page.goto(base);
    await page.locator('.tw-workspace .tw-task-row').first().waitFor({ timeout: 120_000 });
    await page.waitForTimeout(3000);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    const busy = [];
    const paints = [];
    const own = new Map();
    for (let round = 0; round < changes; round += 1) {
      await cdp.send('Profiler.start');
      const paint = await change(page, round);
      await page.waitForTimeout(600);
      const { profile } = await cdp.send('Profiler.stop');
      const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
      let total = 0;
      profile.samples.forEach((id, index) => {
        const { functionName, url, lineNumber } = nodes.get(id).callFrame;
        const ms = (profile.timeDeltas[index] ?? 0) / 1000;
        if (idle.has(functionName) || browserSave.has(functionName)) return;
        total += ms;
        const name = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
        if (round > 0) own.set(name, (own.get(name) ?? 0) + ms / (changes - 1));
      });
      if (round > 0) {
        busy.push(total);
        paints.push(paint);
      }
      await page.waitForTimeout(300);
    }
    await page.close();
    rows.push({ size, busy: median(busy), paint: median(paints), own });
    console.error(`${action}: ${size} tasks done`);
  }
} finally {
  await context.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}

const reference = rows[0];
console.log(
  `\n== ${action} on the today page in Chromium (the built page), medians of ${changes - 1} changes after the first`,
);
console.log('main thread busy per change (ms) and click -> painted (ms), beside ten tasks in the same run');
for (const row of rows) {
  const beside =
    row === reference ? '(the reference)' : `${(row.busy / reference.busy).toFixed(2)}x ten tasks'`;
  console.log(
    `  ${row.size.toLocaleString('en').padStart(6)} tasks  busy ${row.busy.toFixed(0).padStart(4)}` +
      `  painted ${row.paint.toFixed(0).padStart(4)}  ${beside}`,
  );
}
for (const row of rows.slice(1)) {
  console.log(`\nmost time of their own at ${row.size.toLocaleString('en')} tasks (ms per change):`);
  for (const [name, ms] of [...row.own].sort((a, b) => b[1] - a[1]).slice(0, 8))
    console.log(`  ${ms.toFixed(1).padStart(7)}  ${name}`);
}
