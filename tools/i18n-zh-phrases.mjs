#!/usr/bin/env node
// Keeps the Simplified Chinese phrase table (web/i18n/zhPhrases.json) in
// step with the interface's inline Chinese texts.
//
//   node tools/i18n-zh-phrases.mjs           add a row for every new inline text
//   node tools/i18n-zh-phrases.mjs --check   list texts without a row, exit 1 if any
//
// New rows are converted with OpenCC's Taiwan-to-mainland phrase conversion
// (Debian package "opencc", config tw2sp), which also swaps vocabulary such as
// 匯入 → 导入 and 儲存 → 保存. Existing rows are never rewritten, so a hand
// correction made in the JSON file stays. Which texts count as inline texts is
// decided by web/i18n/zhScan.js, the same code the tests use.

import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { scanInterface } from '../web/i18n/zhScan.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const web = join(root, 'web');
const tablePath = join(web, 'i18n', 'zhPhrases.json');

const rows = new Map(JSON.parse(readFileSync(tablePath, 'utf8')));
const used = scanInterface(web);
const missing = [...used.keys()].filter((text) => !rows.has(text));

if (process.argv.includes('--check')) {
  for (const text of missing) console.log(`${JSON.stringify(text)}  (${used.get(text).join(', ')})`);
  console.log(`${missing.length} inline text(s) without a row, ${rows.size} rows.`);
  process.exit(missing.length > 0 ? 1 : 0);
}

function opencc(config, texts) {
  // One text per line; texts that contain a line break are converted alone.
  const out = new Map();
  const single = texts.filter((t) => !t.includes('\n'));
  if (single.length > 0) {
    const lines = execFileSync('opencc', ['-c', config], {
      input: single.join('\n'),
      encoding: 'utf8',
    }).split('\n');
    single.forEach((text, i) => out.set(text, lines[i]));
  }
  for (const text of texts.filter((t) => t.includes('\n'))) {
    out.set(text, execFileSync('opencc', ['-c', config], { input: text, encoding: 'utf8' }));
  }
  return out;
}

// A text already written in Simplified script (no Traditional-only characters,
// but some Simplified-only ones) maps to itself; anything else goes through the
// Taiwan-to-mainland phrase conversion, which also fixes script-neutral texts
// that use Taiwan wording (支援 → 支持).
function toSimplified(texts) {
  if (texts.length === 0) return [];
  const toSimp = opencc('t2s', texts);
  const toTrad = opencc('s2t', texts);
  const simplified = (t) => toSimp.get(t) === t && toTrad.get(t) !== t;
  const mainland = opencc(
    'tw2sp',
    texts.filter((t) => !simplified(t)),
  );
  return texts.map((t) => (simplified(t) ? t : mainland.get(t)));
}

const converted = toSimplified(missing);
missing.forEach((text, i) => rows.set(text, converted[i]));

const sorted = [...rows].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
writeFileSync(tablePath, `[\n${sorted.map((row) => `  ${JSON.stringify(row)}`).join(',\n')}\n]\n`);
// Leave the file as the project's formatter would, so reformatting never shows up as a change.
execFileSync(join(web, 'node_modules', '.bin', 'prettier'), ['--write', tablePath], { stdio: 'ignore' });
for (const text of missing) console.log(`added ${JSON.stringify(text)} → ${JSON.stringify(rows.get(text))}`);
console.log(`${missing.length} row(s) added, ${rows.size} rows in the table.`);
