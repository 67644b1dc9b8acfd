// Local changes made while a sync cycle runs, against the project's backend.
// Each case gives the device a pending change of one kind of synchronised
// data, starts a cycle, and changes the same data again just as the cycle
// sends the write of the first change (and switches the AI consent on at that
// moment). The second change must survive the cycle on this device and reach
// the other device after the follow-up cycle that the edit asks for.

import { describe, expect, it } from 'vitest';
import { applyTaskEdit } from '../../model/mutations';
import { createTask } from '../../model/task';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import { installStoreWatch } from '../lifecycle';
import {
  accountOf,
  openDevice,
  passwordSession,
  registerUser,
  type Device,
  type DeviceBackend,
} from '../sync/testing/devices';
import { PASSWORD, backend, transport, uniqueEmail } from './harness';

const api: DeviceBackend = { origin: backend.origins[0], anonKey: backend.anonKey, transport };
const PERSONA = 'assistant:v3:persona_and_memory';
const THREAD = 'assistant:v3:thread_recent';
const TASK_ID = 'race-task';

async function open(name: string, email: string): Promise<Device> {
  const device = await openDevice(api, name, await passwordSession(api, email, PASSWORD));
  // Local edits are journalled, as the client's start-up arranges in the program.
  installStoreWatch(device.client.core);
  return device;
}

function changeAccount(device: Device, change: (account: Account, now: number) => Account): void {
  device.store.update((document) => ({
    ...document,
    accounts: { ...document.accounts, [device.owner]: change(document.accounts[device.owner], Date.now()) },
  }));
}

function changeSettings(device: Device, change: Partial<WorkspaceDocument['settings']>): void {
  device.store.update((document) => ({ ...document, settings: { ...document.settings, ...change } }));
}

function setPreference(device: Device, key: string, value: unknown): void {
  changeAccount(device, (account) => ({
    ...account,
    cloudPreferences: { ...(account.cloudPreferences ?? {}), [key]: value },
  }));
}

const preference = (device: Device, key: string) =>
  (accountOf(device).cloudPreferences as Record<string, unknown> | undefined)?.[key];

const iso = (ms: number) => new Date(ms).toISOString();

function personaWith(memory: string, at: number) {
  return {
    version: 3,
    persona: { name: 'Pemby', updatedAt: iso(at) },
    memories: [{ id: 'm1', content: memory, createdAt: iso(at), updatedAt: iso(at) }],
    updatedAt: iso(at),
  };
}

function threadWith(ids: string[], at: number) {
  return {
    version: 3,
    messages: ids.map((id, index) => ({
      id,
      role: 'user',
      content: `said ${id}`,
      createdAt: iso(at + index),
    })),
    updatedAt: iso(at + ids.length),
  };
}

interface RaceCase {
  name: string;
  /** The request of the cycle just before which the second change is made. */
  during: RegExp;
  /** Makes the change with this label ("first" before the cycle, "second" during it). */
  change(device: Device, label: 'first' | 'second', now: number): void;
  /** What the device holds of this kind of data, comparable across devices. */
  read(device: Device): unknown;
  expected: unknown;
}

const cases: RaceCase[] = [
  {
    name: 'a theme (settings preference)',
    during: /^(PATCH|POST) \/rest\/v1\/account_sync_documents\?.*record_key=eq\.themeMode/,
    change: (device, label) => changeSettings(device, { theme: label === 'first' ? 'dark' : 'light' }),
    read: (device) => device.store.getSnapshot().data.settings.theme,
    expected: 'light',
  },
  {
    name: 'a life clock (verbatim preference)',
    during: /^(PATCH|POST) \/rest\/v1\/account_sync_documents\?.*record_key=eq\.lifeClock/,
    change: (device, label) => setPreference(device, 'lifeClock', { birthday: '1990-01-01', label }),
    read: (device) => preference(device, 'lifeClock'),
    expected: { birthday: '1990-01-01', label: 'second' },
  },
  {
    name: 'a category (category metadata of the preferences row)',
    during: /^PATCH \/rest\/v1\/user_preferences\?.*category_metadata/,
    change: (device, label, now) =>
      changeAccount(device, (account) => ({
        ...account,
        categoryMetadata: {
          version: 1,
          entries: {
            ...((account.categoryMetadata as { entries?: object } | undefined)?.entries ?? {}),
            [`Race ${label}`]: { updatedAt: iso(now), color: '#22aa44' },
          },
        },
      })),
    read: (device) =>
      (accountOf(device).customCategories ?? []).filter((name) => name.startsWith('Race')).sort(),
    expected: ['Race first', 'Race second'],
  },
  {
    name: "the assistant's persona and memory",
    during: /^(PATCH|POST) \/rest\/v1\/account_sync_documents\?.*collection=eq\.assistant/,
    change: (device, label, now) => setPreference(device, PERSONA, personaWith(`remember ${label}`, now)),
    read: (device) =>
      (preference(device, PERSONA) as { memories?: { content: string }[] } | undefined)?.memories,
    expected: [expect.objectContaining({ id: 'm1', content: 'remember second' })],
  },
  {
    name: "the assistant's recent thread",
    during: /^(PATCH|POST) \/rest\/v1\/account_sync_documents\?.*collection=eq\.assistant/,
    change: (device, label, now) =>
      setPreference(device, THREAD, threadWith(label === 'first' ? ['t1'] : ['t1', 't2'], now)),
    read: (device) =>
      ((preference(device, THREAD) as { messages?: { id: string }[] } | undefined)?.messages ?? []).map(
        (message) => message.id,
      ),
    expected: ['t1', 't2'],
  },
  {
    name: 'a task',
    during: /^PATCH \/rest\/v1\/tasks\?/,
    change: (device, label, now) =>
      changeAccount(device, (account) => {
        const task = account.tasks.find((entry) => entry.id === TASK_ID)!;
        return applyTaskEdit(account, { ...task, title: `Title ${label}` }, now);
      }),
    read: (device) => accountOf(device).tasks.find((task) => task.id === TASK_ID)?.title,
    expected: 'Title second',
  },
];

describe('a local change made while a cycle runs', () => {
  it.each(cases)('$name is kept and pushed by the next cycle', async (race) => {
    const email = uniqueEmail('race');
    await registerUser(api, email, PASSWORD);
    const a = await open('A', email);
    // Everything starts synchronised: the task and the assistant documents exist on the backend.
    const start = Date.now() - 60_000;
    changeAccount(a, (account) =>
      applyTaskEdit(
        account,
        { ...createTask({ title: 'Title zero', category: '生活' }, start), id: TASK_ID },
        start,
      ),
    );
    setPreference(a, PERSONA, personaWith('remember zero', start));
    setPreference(a, THREAD, threadWith([], start));
    await a.client.sync(false);
    const b = await open('B', email);
    await b.client.sync(false);

    race.change(a, 'first', Date.now() - 30_000);
    let hit: string | null = null;
    a.beforeSend.run = (method, path) => {
      if (hit !== null || !race.during.test(`${method} ${path}`)) return;
      hit = `${method} ${path}`;
      race.change(a, 'second', Date.now());
      a.client.setAIConsent(true);
    };
    await a.client.sync(false);
    a.beforeSend.run = null;
    expect(hit, 'the cycle sent the write the change races with').not.toBeNull();
    expect(race.read(a)).toEqual(race.expected);

    // The follow-up cycle the edit asked for, then the other device.
    await a.client.sync(false);
    await b.client.sync(false);
    expect(a.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
    expect(race.read(a)).toEqual(race.expected);
    expect(race.read(b)).toEqual(race.expected);
    // The consent is this computer's own: no cycle touches it.
    expect(accountOf(a).aiConsent).toBe(true);
    expect(a.store.getSnapshot().data.settings.aiConsent).toBe(true);
    a.client.dispose();
    b.client.dispose();
  });
});
