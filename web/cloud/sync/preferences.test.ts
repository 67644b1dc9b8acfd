import { describe, expect, it } from 'vitest';
import type { Account } from '../../model/workspace';
import { ownerOf } from '../config';
import { createCloudCore, publish } from '../core';
import { BACKEND, USER_A, memoryStore, sessionFor, signedInDocument, testConfig } from '../testing/fixtures';
import { manualClock } from '../testing/scriptedTransport';
import { readPreferences, syncChoice } from './preferences';
import { routedTransport } from './testing/routedTransport';

const OWNER = ownerOf(USER_A);
const ROW_TIME = '2026-03-01T08:00:00.5+00:00';

function setup(fields: Partial<Account>) {
  const document = signedInDocument(USER_A);
  const store = memoryStore({
    ...document,
    accounts: { ...document.accounts, [OWNER]: { ...document.accounts[OWNER], ...fields } },
  });
  const clock = manualClock(Date.parse('2026-03-01T07:00:00Z'));
  const net = routedTransport(BACKEND);
  const core = createCloudCore(store, {
    fetch: net.fetch,
    config: testConfig,
    now: clock.now,
    timers: clock.timers,
  });
  core.session = sessionFor(USER_A);
  publish(core, { user: core.session.user });
  return { core, net, store };
}

const row = (payload: Record<string, unknown>) => ({
  payload,
  category_metadata: null,
  updated_at: ROW_TIME,
});

describe('the cloud-sync switch against the preferences row', () => {
  it('pushes a later local switch under the row time, keeping other clients’ keys; gives up after three lost races', async () => {
    const { core, net } = setup({ cloudSyncEnabled: false, cloudSyncUpdatedAt: '2026-03-01T09:00:00.000Z' });
    net.route({
      method: 'GET',
      path: /user_preferences/,
      answer: () => ({ status: 200, body: [row({ theme: 'dark', cloudSyncEnabled: true })] }),
    });
    net.route({
      method: 'PATCH',
      path: /user_preferences/,
      times: 2,
      answer: () => ({ status: 200, body: [] }),
    });
    net.route({
      method: 'PATCH',
      path: /user_preferences/,
      answer: () => ({ status: 409, body: { code: '23505' } }),
    });
    await expect(syncChoice(core)).rejects.toMatchObject({ code: 'conflict' });
    const patches = net.find('PATCH', /user_preferences/);
    expect(patches).toHaveLength(3);
    expect(patches[0].path).toContain('updated_at=eq.2026-03-01T08%3A00%3A00.5%2B00%3A00');
    expect(patches[0].body).toEqual({
      user_id: USER_A,
      payload: { theme: 'dark', cloudSyncEnabled: false, cloudSyncUpdatedAt: '2026-03-01T09:00:00.000Z' },
      updated_at: '2026-03-01T08:00:00.501Z',
    });
  });

  it('adopts a later remote switch into the account and the settings without writing', async () => {
    const { core, net, store } = setup({
      cloudSyncEnabled: true,
      cloudSyncUpdatedAt: '2026-03-01T06:00:00.000Z',
    });
    net.route({
      method: 'GET',
      path: /user_preferences/,
      answer: () => ({
        status: 200,
        body: [row({ cloudSyncEnabled: false, cloudSyncUpdatedAt: '2026-03-01T07:30:00.000Z' })],
      }),
    });
    await syncChoice(core);
    const document = store.getSnapshot().data;
    expect(document.accounts[OWNER]).toMatchObject({
      cloudSyncEnabled: false,
      cloudSyncUpdatedAt: '2026-03-01T07:30:00.000Z',
    });
    expect(document.settings.cloudSyncEnabled).toBe(false);
    expect(net.calls.filter((call) => call.method !== 'GET')).toEqual([]);
  });

  it('an unchanged row costs an empty answer; a damaged row is a format error', async () => {
    const { core, net } = setup({});
    net.route({
      method: 'GET',
      path: /user_preferences/,
      times: 1,
      answer: () => ({ status: 200, body: [row({})] }),
    });
    const first = await readPreferences(core, USER_A, core.epoch, OWNER, false);
    net.route({
      method: 'GET',
      path: /user_preferences/,
      times: 1,
      answer: () => ({ status: 200, body: [] }),
    });
    expect(await readPreferences(core, USER_A, core.epoch, OWNER, false)).toBe(first);
    expect(net.calls[1].path).toContain('updated_at=neq.2026-03-01T08%3A00%3A00.5%2B00%3A00');
    net.route({
      method: 'GET',
      path: /user_preferences/,
      answer: () => ({ status: 200, body: [{ payload: [], updated_at: 'later' }] }),
    });
    await expect(readPreferences(core, USER_A, core.epoch, OWNER, true)).rejects.toMatchObject({
      code: 'format',
    });
  });
});
