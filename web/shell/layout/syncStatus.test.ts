import { beforeAll, describe, expect, it } from 'vitest';
import { loadLocale } from '../../i18n';
import { createDefaultWorkspace } from '../../model/workspace';
import { syncStatusText } from './account';
import type { ShellCloudSnapshot } from './shellCloud';

const failed = (patch: Partial<ShellCloudSnapshot>): ShellCloudSnapshot => ({
  user: { id: 'u' },
  avatarUrl: null,
  ready: true,
  sync: 'error',
  lastSync: '2026-03-01T08:00:00.000Z',
  ...patch,
});

beforeAll(() => Promise.all([loadLocale('en'), loadLocale('zh-TW')]));

describe('the sidebar’s sync line after a failed cycle', () => {
  it.each([
    [
      'en',
      { failedPass: 'diary', error: 'network' },
      'Diary: Could not connect. Check your network and retry.',
    ],
    ['zh-TW', { failedPass: 'expenses', error: 'server' }, '記帳：服務暫時無法完成，請稍後重試。'],
    ['en', { failedPass: null, error: 'network' }, 'Sync failed'],
    ['en', { failedPass: 'somethingNew', error: 'network' }, 'Sync failed'],
    // What stops every cycle is said instead of the failure.
    [
      'en',
      { error: 'server', server: { status: 'changed', url: 'https://a.test' } },
      'Server certificate changed',
    ],
    [
      'zh-TW',
      { error: 'server', server: { status: 'unreachable', url: 'https://a.test' } },
      '伺服器沒有回應',
    ],
    [
      'en',
      { error: 'server', server: { status: 'unreachable', url: 'https://a.test' } },
      'Server not answering',
    ],
    // A server found again says nothing of the server.
    ['en', { sync: 'syncing', error: null, server: { status: 'ready', url: 'https://a.test' } }, 'Syncing…'],
    [
      'en',
      { failedPass: null, error: 'network', server: { status: 'ready', url: 'https://a.test' } },
      'Sync failed',
    ],
  ] as const)('%s %j: %s', (locale, patch, text) => {
    expect(syncStatusText(locale, failed(patch), createDefaultWorkspace(locale), Date.now())).toBe(text);
  });
});
