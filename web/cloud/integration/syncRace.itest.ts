// Local changes made while a sync cycle runs, against the project's backend.
// Each case gives the device a pending change of one kind of synchronised
// data, starts a cycle, and changes the same data again just as the cycle
// sends the write of the first change (and switches the AI consent on at that
// moment). The second change must survive the cycle on this device and reach
// the other device after the follow-up cycle that the edit asks for.

import { describe, expect, it } from 'vitest';
import { applyTaskEdit } from '../../model/mutations';
import { createTask } from '../../model/task';
import { createDefaultWorkspace, type Account, type WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { createDesktopCloudClient } from '../client';
import { installStoreWatch } from '../lifecycle';
import {
  accountOf,
  openDevice,
  passwordSession,
  registerUser,
  type Device,
  type DeviceBackend,
  heldTimers,
} from '../sync/testing/devices';
import { fakeHost, memorySessionStore } from '../testing/fixtures';
import type { CloudFetch } from '../types';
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
    name: 'a wishlist (merged preference)',
    during: /^(PATCH|POST) \/rest\/v1\/account_sync_documents\?.*record_key=eq\.wishlist/,
    change: (device, label, now) =>
      setPreference(device, 'wishlist', [
        { id: 'w1', title: `Wish ${label}`, createdAt: iso(now), updatedAt: iso(now) },
      ]),
    read: (device) =>
      ((preference(device, 'wishlist') as { title: string }[] | undefined) ?? []).map((wish) => wish.title),
    expected: ['Wish second'],
  },
  {
    name: 'the period settings (period merge)',
    during: /^(PATCH|POST) \/rest\/v1\/account_sync_documents\?.*record_key=eq\.periodSettings/,
    change: (device, label) =>
      changeAccount(device, (account) => ({
        ...account,
        periodSettings: {
          ...(account.periodSettings as object),
          reminderEnabled: true,
          reminderDaysBefore: label === 'first' ? 3 : 5,
        } as Account['periodSettings'],
      })),
    read: (device) =>
      (accountOf(device).periodSettings as { reminderDaysBefore?: number }).reminderDaysBefore,
    expected: 5,
  },
  {
    name: "a day's task order",
    during: /^(PATCH|POST) \/rest\/v1\/account_sync_documents\?.*collection=eq\.today-order/,
    change: (device, label) =>
      changeAccount(device, (account) => ({
        ...account,
        todayTaskOrders: { '2026-04-01': label === 'first' ? ['t1', 't2'] : ['t2', 't1'] },
      })),
    read: (device) => (accountOf(device).todayTaskOrders as Record<string, unknown>)['2026-04-01'],
    expected: ['t2', 't1'],
  },
  {
    name: 'an assistant conversation',
    during: /^(PATCH|POST) \/rest\/v1\/account_sync_documents\?.*collection=eq\.zorvi/,
    change: (device, label, now) =>
      changeAccount(device, (account) => ({
        ...account,
        chats: [
          {
            id: 'talk',
            title: 'Weekend',
            updatedAt: iso(now),
            messages: (label === 'first' ? ['c1'] : ['c1', 'c2']).map((id, index) => ({
              id,
              role: 'user' as const,
              content: `text ${id}`,
              createdAt: iso(now - 1000 + index),
            })),
          },
        ],
      })),
    read: (device) =>
      accountOf(device)
        .chats.find((thread) => thread.id === 'talk')
        ?.messages.map((m) => m.id),
    expected: ['c1', 'c2'],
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
      ((accountOf(device).customCategories ?? []) as string[])
        .filter((name) => name.startsWith('Race'))
        .sort(),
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

describe('the first cycle after a sign-up', () => {
  it('keeps the AI consent and a theme switched while it runs, and sends the theme', async () => {
    const origin = backend.origins[0];
    const store = createWorkspaceStore(createDefaultWorkspace('en'), () => undefined);
    let during: (() => void) | null = null;
    const fetch: CloudFetch = async (url, init) => {
      const request = `${init.method ?? 'GET'} ${url.slice(origin.length)}`;
      // The only write of a new account's first cycle: its preferences row.
      if (during && /^POST \/rest\/v1\/user_preferences/.test(request)) {
        during();
        during = null;
      }
      return transport(url, init);
    };
    const client = createDesktopCloudClient(store, {
      fetch,
      config: { url: origin, anonKey: backend.anonKey, chinaUrl: '' },
      mainlandChina: () => false,
      timers: heldTimers,
      host: fakeHost(),
      sessionStore: memorySessionStore(null),
      sync: { window: null, document: null },
    });
    await client.initialize();
    during = () => {
      client.setAIConsent(true);
      store.update((document) => ({ ...document, settings: { ...document.settings, theme: 'dark' } }));
    };
    const email = uniqueEmail('race-signup');
    expect(await client.signup(email, PASSWORD, 'Racer')).toBe(true);
    expect(during, 'the first cycle wrote the preferences row').toBeNull();
    const owner = store.getSnapshot().data.owner;
    const consent = () => [
      store.getSnapshot().data.accounts[owner].aiConsent,
      store.getSnapshot().data.settings.aiConsent,
    ];
    expect(consent()).toEqual([true, true]);
    await client.sync(false);
    expect(client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
    expect(consent()).toEqual([true, true]);
    expect(store.getSnapshot().data.settings.theme).toBe('dark');

    const other = await open('B', email);
    await other.client.sync(false);
    expect(other.store.getSnapshot().data.settings.theme).toBe('dark');
    client.dispose();
    other.client.dispose();
  });
});
