import { afterEach, describe, expect, it } from 'vitest';
import type { ChatThread, WorkspaceDocument } from '../../model/workspace';
import { readBackupJournal } from '../documents/journal';
import { isCloudError } from '../errors';
import { installStoreWatch } from '../lifecycle';
import {
  accountOf,
  openDevice,
  passwordSession,
  registerUser,
  type Device,
  type DeviceBackend,
} from '../sync/testing/devices';
import { PASSWORD, backend, clearFaults, sql, transport, uniqueEmail } from './harness';

const api: DeviceBackend = { origin: backend.origins[0], anonKey: backend.anonKey, transport };

async function twoDevices(label: string): Promise<[Device, Device, string]> {
  const email = uniqueEmail(label);
  await registerUser(api, email, PASSWORD);
  const a = await open('A', email);
  const b = await open('B', email);
  return [a, b, email];
}

/** A device whose local edits are journalled, as the client's start-up arranges in the program. */
async function open(name: string, email: string, document?: WorkspaceDocument): Promise<Device> {
  const device = await openDevice(api, name, await passwordSession(api, email, PASSWORD), { document });
  installStoreWatch(device.client.core);
  return device;
}

function change(
  device: Device,
  fields: Record<string, unknown>,
  settings: Record<string, unknown> = {},
): void {
  device.store.update((document) => ({
    ...document,
    settings: { ...document.settings, ...settings },
    accounts: { ...document.accounts, [device.owner]: { ...document.accounts[device.owner], ...fields } },
  }));
}

const cycle = (device: Device) => device.client.sync(false);

function thread(messages: [string, string][], updatedAt: string): ChatThread {
  return {
    id: 'talk',
    title: 'Weekend',
    updatedAt,
    messages: messages.map(([id, createdAt]) => ({ id, role: 'user', content: `text ${id}`, createdAt })),
  };
}

const userOf = (device: Device) => device.owner.slice('supabase:'.length);
const rows = (device: Device) =>
  sql(
    `select collection || chr(9) || record_key || chr(9) || revision || chr(9) || coalesce(payload::text, 'null') ` +
      `from public.account_sync_documents where user_id = '${userOf(device)}' order by 1`,
  )
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [collection, key, revision, payload] = line.split('\t');
      return { collection, key, revision: Number(revision), payload: JSON.parse(payload) as unknown };
    });

afterEach(clearFaults);

describe('account documents between two devices', () => {
  it('a theme and a today order changed on A reach B', async () => {
    const [a, b] = await twoDevices('docs-theme');
    await cycle(a);
    await cycle(b);
    change(a, { todayTaskOrders: { '2026-04-01': ['t2', 't1'] } }, { theme: 'dark' });
    await cycle(a);
    expect(a.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
    await cycle(b);
    expect(b.store.getSnapshot().data.settings.theme).toBe('dark');
    expect(accountOf(b).todayTaskOrders).toEqual({ '2026-04-01': ['t2', 't1'] });
    expect(b.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
  });

  it('a conversation edited on both devices ends as the union on both', async () => {
    const [a, b] = await twoDevices('docs-chat');
    change(a, { chats: [thread([['m1', '2026-04-01T08:00:00.000Z']], '2026-04-01T08:00:00.000Z')] });
    await cycle(a);
    await cycle(b);
    change(a, {
      chats: [
        thread(
          [
            ['m1', '2026-04-01T08:00:00.000Z'],
            ['fromA', '2026-04-01T09:00:00.000Z'],
          ],
          '2026-04-01T09:00:00.000Z',
        ),
      ],
    });
    change(b, {
      chats: [
        thread(
          [
            ['m1', '2026-04-01T08:00:00.000Z'],
            ['fromB', '2026-04-01T10:00:00.000Z'],
          ],
          '2026-04-01T10:00:00.000Z',
        ),
      ],
    });
    await cycle(a);
    await cycle(b);
    await cycle(a);
    for (const device of [a, b])
      expect(accountOf(device).chats[0].messages.map((message) => message.id)).toEqual([
        'm1',
        'fromA',
        'fromB',
      ]);
  });

  it('a save failing at document k, then a restart of B from its saved document, leaves a consistent journal', async () => {
    const [a, b, email] = await twoDevices('docs-restart');
    await cycle(a);
    await cycle(b);
    change(a, {
      todayTaskOrders: { '2026-05-01': ['a'], '2026-05-02': ['b'], '2026-05-03': ['c'] },
      cloudPreferences: { anniversaries: [{ id: 'x' }], lifeClock: { born: 1990 } },
    });
    await cycle(a);

    // B saves the first two documents it adopts, then its disk fails.
    const savedBefore = b.saved.text;
    let saves = 0;
    let failing = true;
    const originalFlush = b.store.flush.bind(b.store);
    b.store.flush = async () => {
      if (failing && (saves += 1) > 2) return false;
      return originalFlush();
    };
    const failure = await cycle(b).catch((error: unknown) => error);
    expect(isCloudError(failure, 'storage')).toBe(true);
    failing = false;
    expect(b.saved.text).not.toBe(savedBefore);

    const restarted = await open('B2', email, JSON.parse(b.saved.text!) as WorkspaceDocument);
    await cycle(restarted);
    expect(restarted.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
    const journal = readBackupJournal(restarted.store.getSnapshot().data)!;
    expect(journal.dirty).toEqual({});
    for (const row of rows(restarted))
      expect(journal.baseline[`${row.collection}\u0000${row.key}`]).toEqual({
        revision: row.revision,
        value: row.payload,
      });
    expect(accountOf(restarted).todayTaskOrders).toMatchObject({ '2026-05-03': ['c'] });
    expect(accountOf(restarted).cloudPreferences).toMatchObject({ lifeClock: { born: 1990 } });
  });
});
