// Prints how much script the built main page parses before its first frame
// (the scripts outside its deferred-start template) and before the shell's
// first render (the entry module and every module it imports statically),
// beside the budget. Run from anywhere: node bench/start_scripts.mjs [web/dist]
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const dist = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'web', 'dist'));
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const template = /<template id="start-after-first-frame">([\s\S]*?)<\/template>/.exec(html);
const outside = template ? html.replace(template[0], '') : html;
const size = (path) => readFileSync(join(dist, path)).length;
const kb = (bytes) => `${(bytes / 1000).toFixed(1)} KB`;

const before = [...outside.matchAll(/<script\b[^>]*\bsrc="\.\/([^"]+)"/g)].map((m) => m[1]);
const preloaded = [...outside.matchAll(/<link rel="modulepreload"[^>]*href="\.\/([^"]+)"/g)].map((m) => m[1]);
const first = [...before, ...preloaded].reduce((sum, path) => sum + size(path), 0);
console.log(`script parsed before the first frame: ${kb(first)} (${[...before, ...preloaded].join(', ') || 'none'}; target <= 250 KB)`);

// The entry's static imports, followed from file to file.
const entry = /<script type="module"[^>]*src="\.\/([^"]+)"/.exec(template?.[1] ?? html)?.[1];
const seen = new Set();
const visit = (path) => {
  if (seen.has(path)) return;
  seen.add(path);
  const code = readFileSync(join(dist, path), 'utf8');
  for (const m of code.matchAll(/(?:^|[;}\s])import\s*(?:[\w$*{}\s,]+from\s*)?["']\.\/([^"']+\.js)["']/g))
    visit(join(dirname(path), m[1]));
};
if (entry) visit(entry);
const graph = [...seen].reduce((sum, path) => sum + size(path), 0);
console.log(`script run before the shell's first render (the entry and its static imports): ${kb(graph)} in ${seen.size} files`);
