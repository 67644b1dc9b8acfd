// The CSV export opened by a real spreadsheet (LibreOffice Calc from Debian, headless): guarded
// cells arrive as text, while the same values unguarded become formulas.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { buildTask } from '../../testing';
import { exportTasks } from './taskInterchange';

const SOFFICE = '/usr/bin/soffice';
const folder = mkdtempSync(join(tmpdir(), 'quillora-sheet-'));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** The cells of a sheet saved as flat ODS: formula or not, and their text. */
function cells(fods: string): { formula: boolean; type: string; text: string }[] {
  const unescape = (text: string) =>
    text
      .replace(/<text:tab\/>/g, '\t')
      .replace(/<text:s text:c="(\d+)"\/>/g, (_m, n: string) => ' '.repeat(Number(n)))
      .replace(/<text:s\/>/g, ' ')
      .replace(/&apos;/g, "'")
      .replace(/&quot;/g, '"')
      .replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>')
      .replace(/&amp;/g, '&');
  return [...fods.matchAll(/<table:table-cell([^>]*?)(?:\/>|>(.*?)<\/table:table-cell>)/gs)].flatMap(
    (match) => {
      const cell = {
        formula: match[1].includes('table:formula='),
        type: /office:value-type="([^"]+)"/.exec(match[1])?.[1] ?? '',
        text: unescape(
          [...(match[2] ?? '').matchAll(/<text:p>(.*?)<\/text:p>/gs)].map((p) => p[1]).join('\n'),
        ),
      };
      // Equal neighbours are written once with a count.
      const repeated = Number(/table:number-columns-repeated="(\d+)"/.exec(match[1])?.[1] ?? 1);
      return Array.from({ length: Math.min(repeated, 100) }, () => cell);
    },
  );
}

/** Opens CSV files in Calc, evaluating formulas as a user's spreadsheet would, and saves them as flat ODS. */
function openInCalc(files: Record<string, string>): Record<string, ReturnType<typeof cells>> {
  const paths = Object.entries(files).map(([name, text]) => {
    const path = join(folder, `${name}.csv`);
    writeFileSync(path, text);
    return path;
  });
  execFileSync(
    SOFFICE,
    [
      '--headless',
      `-env:UserInstallation=file://${join(folder, 'profile')}`,
      '--infilter=CSV:44,34,76,1,,0,false,true',
      '--convert-to',
      'fods',
      '--outdir',
      folder,
      ...paths,
    ],
    // A guard against a hung converter only: a loaded machine may take minutes to start it.
    { stdio: 'ignore', timeout: 600_000 },
  );
  return Object.fromEntries(
    Object.keys(files).map((name) => [name, cells(readFileSync(join(folder, `${name}.fods`), 'utf8'))]),
  );
}

it('LibreOffice Calc opens guarded cells as text and runs the same cells unguarded', () => {
  expect(existsSync(SOFFICE), 'LibreOffice Calc is installed by scripts/install-deps.sh').toBe(true);
  const risky = ['=1+2', '+5', '-3', '@SUM(1;2)', '\t=1+2', ' =HYPERLINK("http://example.com")'];
  const tasks = risky.map((text) => buildTask({ title: text, note: text, location: text }));
  const exported = exportTasks(tasks, 'csv', Date.UTC(2025, 0, 6));
  const unguarded = `"title"\r\n${risky.map((text) => `"${text.replace(/"/g, '""')}"`).join('\r\n')}\r\n`;
  const sheets = openInCalc({ exported, unguarded });

  // Unguarded, "=1+2" becomes a formula and "+5" a number.
  expect(sheets.unguarded.filter((cell) => cell.formula)).toHaveLength(1);
  expect(sheets.unguarded.filter((cell) => cell.type === 'float').length).toBeGreaterThanOrEqual(3);
  expect(sheets.exported.some((cell) => cell.formula)).toBe(false);
  for (const text of risky) {
    const shown = sheets.exported.filter((cell) => cell.text === `'${text}`);
    // title, note and location of the task
    expect(shown, text).toHaveLength(3);
    for (const cell of shown) expect(cell.type).toBe('string');
  }
}, 660_000);
