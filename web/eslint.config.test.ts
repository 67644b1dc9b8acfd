// The dependency rules of eslint.config.js on small sources placed (virtually)
// in each folder: what each layer may and may not import.
import { ESLint } from 'eslint';
import { beforeAll, describe, expect, it } from 'vitest';

let eslint: ESLint;

beforeAll(() => {
  eslint = new ESLint({ cwd: import.meta.dirname });
});

async function restrictions(filePath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return result.messages
    .filter((message) => message.ruleId?.startsWith('layers/') || message.ruleId === 'no-restricted-syntax')
    .map((message) => message.ruleId!);
}

const importing = (source: string) => `import { x } from '${source}';\nexport const y = x;\n`;

describe('dependency rules', () => {
  it.each([
    // file, import, allowed
    ['model/a.ts', '../bridge', false],
    ['model/a.ts', '../shell/store/clock', false],
    ['model/a.ts', '../cloud/endpoints', false],
    ['model/a.ts', '../tools', false],
    ['model/a.ts', 'react', false],
    ['model/a.ts', 'react-dom/client', false],
    ['model/a.ts', '../testing/timeZones', false],
    ['model/a.ts', './task', true],
    ['model/a.test.ts', '../testing/timeZones', true],
    ['model/a.test.ts', '../testing', false],
    ['model/a.test.ts', '../../tools/lunar/rows.mjs', true],
    ['model/a.ts', '../i18n', false],
    ['model/a.ts', '../lazy', false],
    ['i18n/a.ts', '../model/intl', true],
    ['i18n/a.ts', '../locales/index', true],
    ['i18n/a.ts', '../shell/kit', false],
    ['i18n/a.ts', '../cloud/copy', false],
    ['i18n/a.ts', '../tasks/today', false],
    ['i18n/a.ts', '../tools', false],
    ['i18n/a.ts', '../testing', false],
    ['i18n/a.test.ts', '../testing', true],
    ['i18n/a.test.ts', '../shell/store', false],
    ['lazy/a.tsx', 'react', true],
    ['lazy/a.tsx', '../shell/layout/PageFrame', false],
    ['lazy/a.tsx', '../account', false],
    ['shell/store/a.ts', '../../model/task', true],
    ['shell/layout/a.tsx', '../../i18n', true],
    ['shell/layout/a.tsx', '../../lazy', true],
    ['shell/store/a.ts', '../../cloud', false],
    ['shell/boot/a.tsx', '../../tasks/today', true],
    ['shell/boot/a.tsx', '../../tasks/today/index', true],
    ['shell/boot/a.tsx', '../../tasks/today/TodayPage', false],
    ['shell/layout/a.tsx', '../../assistant', true],
    ['shell/layout/a.tsx', '../../assistant/chat', false],
    ['bridge/a.ts', './commands', true],
    ['bridge/a.ts', '../model/localAttachments', true],
    ['bridge/a.ts', '../shell/store', false],
    ['bridge/a.ts', '../cloud', false],
    ['bridge/a.ts', '../i18n', false],
    ['bridge/a.ts', '../tasks/today', false],
    ['bridge/a.ts', '../testing', false],
    ['bridge/a.ts', '../../tools/lunar/rows.mjs', false],
    ['bridge/a.test.ts', '../testing/fakeHost', true],
    ['bridge/a.test.ts', '../shell/kit', false],
    ['shell/layout/a.tsx', '../../bridge', true],
    ['cloud/a.ts', '../bridge', true],
    ['cloud/a.ts', '../bridge/index', true],
    ['cloud/a.ts', '../bridge/commands', false],
    ['cloud/a.ts', '../shell/bridge', false],
    ['cloud/a.ts', '../shell/store', false],
    ['cloud/a.ts', '../shell/kit', false],
    ['cloud/sync/a.test.ts', '../../shell/store', false],
    ['cloud/a.ts', '../i18n', true],
    ['cloud/a.ts', '../lazy', true],
    ['cloud/a.ts', '../model/workspace', true],
    ['cloud/a.ts', './endpoints', true],
    ['cloud/a.ts', '../assistant/chat', false],
    ['cloud/a.ts', '../tasks/today/TodayPage', false],
    // The cloud sits below every page: not even a page's index or published entry.
    ['cloud/a.ts', '../assistant', false],
    ['cloud/a.ts', '../assistant/turn', false],
    ['cloud/documents/a.ts', '../../assistant', false],
    ['cloud/documents/a.ts', '../../assistant/memory/longTermMemory', false],
    ['cloud/a.ts', '../tasks/today', false],
    ['cloud/a.ts', '../tools', false],
    ['cloud/a.ts', '../tools/parcels/ledger', false],
    ['cloud/social/a.ts', '../../account', false],
    ['cloud/social/a.ts', '../../account/friends', false],
    ['cloud/a.ts', '../model/assistantReply', true],
    ['cloud/a.ts', '../model/longTermMemory', true],
    ['cloud/a.ts', './aiDependencies', true],
    ['assistant/turn/a.ts', '../../cloud', true],
    ['assistant/turn/a.ts', '../../model/assistantReply', true],
    ['tasks/today/a.tsx', '../calendar/Month', false],
    ['tasks/today/a.tsx', '../../bridge', true],
    ['tasks/today/a.tsx', '../../bridge/window', false],
    ['tasks/today/a.tsx', './TodayList', true],
    ['tasks/today/a.tsx', '../../cloud/remote', false],
    ['tools/a.tsx', '../account/Profile', false],
    ['shell/layout/a.tsx', '../../account/friends', true],
    ['shell/layout/a.tsx', '../../account/friends/FriendsView', false],
    ['shell/layout/a.tsx', '../../account/AccountPanel', false],
    // A page's own small entries, for the composition roots.
    ['shell/layout/a.tsx', '../../tools/parcels/ledger', true],
    ['shell/layout/a.tsx', '../../tools/parcels/parcelLedger', false],
    ['shell/boot/a.ts', '../../assistant/turn', true],
    ['shell/boot/a.ts', '../../assistant/turn/ask', false],
    ['tasks/today/a.tsx', '../../assistant/turn', false],
    // The cloud's test support reaches other folders' tests through its two entries, and only tests.
    ['tools/moods/a.test.ts', '../../cloud/testing', true],
    ['tools/moods/a.itest.ts', '../../cloud/integration', true],
    ['assistant/turn/turnTestKit.ts', '../../cloud/testing', true],
    ['tools/moods/a.test.ts', '../../cloud/testing/fixtures', false],
    ['tools/moods/a.test.ts', '../../cloud/core', false],
    ['tools/moods/a.ts', '../../cloud/testing', false],
    ['cloud/sync/a.test.ts', '../../tools/diary', false],
    ['cloud/integration/a.itest.ts', '../../tools/expenses', false],
    // No cloud file is let off, whatever its name.
    ['cloud/sync/testing/convergence.ts', '../../../tools/diary', false],
    ['cloud/sync/bench/syncBench.run.ts', '../../../tools/moods', false],
    ['cloud/integration/paging.itest.ts', '../../tools/expenses', false],
    // The whole-system tests sit above every layer, and nothing imports them.
    ['system/a.itest.ts', '../tools/diary', true],
    ['system/a.itest.ts', '../cloud/integration/harness', true],
    ['system/testing/a.ts', '../../tools/expenses', true],
    ['system/bench/a.run.ts', '../testing/convergence', true],
    ['cloud/integration/a.itest.ts', '../../system/testing/convergence', false],
    ['tools/diary/a.itest.ts', '../../system/clockSkew.itest', false],
    ['testing/a.ts', '../system/testing/convergence', false],
    ['e2e/a.e2e.ts', '../system', false],
    ['vite.config.ts', './system/bench/vitest.config', false],
  ])('%s importing %s: allowed %s', async (file, source, allowed) => {
    expect(await restrictions(file, importing(source))).toEqual(allowed ? [] : ['layers/imports']);
  });

  it.each([
    // Re-exports, import() calls and import() types are held to the same rules as imports.
    ['cloud/a.ts', "export { x } from '../shell/kit';"],
    ['cloud/a.ts', "export * from '../assistant/turn';"],
    ['cloud/a.ts', "export const t = import('../assistant/turn/index');"],
    ['cloud/a.ts', "export const p = () => import('../assistant/prompts/index');"],
    ['shell/layout/a.tsx', "export const l = import('../../tools/parcels/parcelLedger');"],
    ['cloud/a.ts', "export type B = typeof import('../shell/bridge');"],
    ['cloud/a.ts', "import type { AssistantReply } from '../assistant';\nexport type R = AssistantReply;"],
    ['cloud/a.ts', "export type { AssistantReply } from '../assistant';"],
    ['cloud/a.ts', "export type T = typeof import('../account');"],
    ['cloud/sync/a.ts', "export const m = () => import('../../tools/moods');"],
    ['cloud/a.test.ts', "export const t = import('../tasks/today');"],
    ['cloud/a.test.ts', "export const b = import('../shell/kit');"],
    ['cloud/integration/a.itest.ts', "export const d = import('../../tools/diary');"],
    ['model/a.test.ts', "export const r = import('react');"],
  ])('%s with `%s` is refused', async (file, code) => {
    expect(await restrictions(file, code)).toEqual(['layers/imports']);
  });

  it.each([
    ['system/a.itest.ts', true],
    ['system/testing/a.ts', true],
    ['system/bench/a.run.ts', true],
    ['system/bench/a.config.ts', true],
    ['system/a.ts', false],
    ['system/support/a.ts', false],
  ])('%s may sit in system/: %s', async (file, allowed) => {
    expect(await restrictions(file, 'export const y = 1;\n')).toEqual(
      allowed ? [] : ['no-restricted-syntax'],
    );
  });

  it.each([
    ['/* eslint-disable no-restricted-imports */'],
    ['/* eslint-disable layers/imports -- a reason */'],
    ['// eslint-disable-next-line layers/imports'],
    ['// eslint-disable-next-line no-unused-vars, no-restricted-imports'],
    ['// eslint-disable-next-line'],
  ])('refuses the comment `%s`', async (comment) => {
    const messages = await restrictions('tools/moods/a.test.ts', `${comment}\nexport const y = 1;\n`);
    expect(messages).toContain('layers/no-disable');
  });

  it('lets other rules be switched off for a line', async () => {
    const code = '// eslint-disable-next-line no-control-regex\nexport const r = /\\x00/;\n';
    expect(await restrictions('tools/moods/a.ts', code)).toEqual([]);
  });

  it.each([
    ['model/a.ts', 'export const t = Date.now();', false],
    ['model/a.ts', 'export const t = new Date();', false],
    ['model/a.ts', 'export const t = new Date(0);', true],
    ['model/a.ts', 'export const t = performance.now();', false],
    ['model/a.test.ts', 'export const t = Date.now();', true],
    ['cloud/a.ts', 'export const h = window.__QUILLORA_HOST__;', false],
    ['cloud/a.test.ts', 'export const h = window.__QUILLORA_HOST__;', true],
    ['bridge/a.ts', 'export const h = window.__QUILLORA_HOST__;', true],
    // The cloud client loads the bridge with import(); the shell stays out of reach that way too.
    ['cloud/a.ts', "export const b = import('../bridge');", true],
    ['cloud/a.ts', "export type B = typeof import('../bridge');", true],
  ])('%s with `%s`: allowed %s', async (file, code, allowed) => {
    expect(await restrictions(file, code)).toEqual(allowed ? [] : ['no-restricted-syntax']);
  });
});
