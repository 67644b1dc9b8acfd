import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildTask } from '../../testing/workspaceBuilders';
import type { Account } from '../../model/workspace';
import { createParcelController, type ParcelController } from './parcelController';
import { isParcelErrorCode } from './parcelErrors';
import { patchedPendingParcels, pendingParcelCodeCount, readParcelLedger } from './parcelLedger';
import { fetchParcelSnapshot } from './parcelSnapshot';
import {
  FRIEND,
  ME,
  OTHER,
  fakeCloud,
  fakeParcelServer,
  parcelStore,
  parcelWorkspace,
  sharedParcel,
} from './parcelTestKit';

const HAPPY_LANE = '【菜鸟驿站】您的包裹已到达幸福里菜鸟驿站，取件码 3-2-1045，请尽快取件。';
const LIGHT_ROAD = '【兔喜生活】您的快递已到光明路兔喜快递超市，取件码 A12-3456。';
const titleFor = (place?: string) => (place ? `Pick up parcel · ${place}` : 'Pick up parcel');
const MONDAY = new Date(2025, 0, 6, 10, 0).getTime();
const DAY_MS = 86_400_000;

interface Setup {
  user?: string | null;
  poll?: boolean;
}

function setup({ user = null, poll = true }: Setup = {}) {
  const { store, faults } = parcelStore(parcelWorkspace(user));
  const server = fakeParcelServer(ME);
  const cloud = fakeCloud(store, user, server, poll);
  const clock = { now: MONDAY };
  const controller = createParcelController(store, cloud, {
    now: () => clock.now,
    timeZone: () => 'Asia/Taipei',
    pageHidden: () => false,
  });
  const account = (): Account => {
    const data = store.getSnapshot().data;
    return data.accounts[data.owner];
  };
  const parcelTasks = () => account().tasks.filter((task) => task.structure?.parcel);
  return { store, faults, server, cloud, clock, controller, account, parcelTasks };
}

async function rejectsWith(promise: Promise<unknown>, code: string) {
  const error = await promise.then(
    () => null,
    (failure: unknown) => failure,
  );
  expect(isParcelErrorCode(error, code as never), `expected ${code}, got ${String(error)}`).toBe(true);
}

let running: ParcelController | null = null;
afterEach(() => {
  running?.dispose();
  running = null;
  vi.useRealTimers();
});

describe('adding parcels from pasted text', () => {
  it('creates one reminder task per pickup place, and a second paste adds nothing', async () => {
    const { controller, parcelTasks } = setup();
    expect(await controller.addText(`${HAPPY_LANE}\n${LIGHT_ROAD}`, titleFor)).toBe(2);
    expect(
      parcelTasks().map((task) => [task.title, task.taskType, task.estimatedMinutes, task.structure?.parcel]),
    ).toEqual([
      [
        'Pick up parcel · 幸福里菜鸟驿站',
        'reminder',
        0,
        { codes: ['3-2-1045'], station: '幸福里菜鸟驿站', source: '菜鸟驿站', origin: 'manual' },
      ],
      [
        'Pick up parcel · 光明路兔喜快递超市',
        'reminder',
        0,
        { codes: ['A12-3456'], station: '光明路兔喜快递超市', source: '兔喜生活', origin: 'manual' },
      ],
    ]);
    expect(await controller.addText(HAPPY_LANE, titleFor)).toBe(0);
    expect(parcelTasks()).toHaveLength(2);
    expect(controller.getSnapshot().pendingCount).toBe(2);
  });

  it('adds the same code again at another station, or once its task was deleted', async () => {
    const { controller, parcelTasks, store } = setup();
    await controller.addText(HAPPY_LANE, titleFor);
    expect(await controller.addText(HAPPY_LANE.replaceAll('幸福里', '长乐坊'), titleFor)).toBe(1);
    const first = parcelTasks()[0];
    store.update((doc) => {
      const account = doc.accounts[doc.owner];
      return {
        ...doc,
        accounts: {
          [doc.owner]: {
            ...account,
            tasks: account.tasks.filter((task) => task.id !== first.id),
            deleted: { [first.id]: new Date(MONDAY).toISOString() },
          },
        },
      };
    });
    // a tombstoned task still in the list does not hold its codes either
    store.update((doc) => ({
      ...doc,
      accounts: {
        [doc.owner]: { ...doc.accounts[doc.owner], tasks: [...doc.accounts[doc.owner].tasks, first] },
      },
    }));
    expect(await controller.addText(HAPPY_LANE, titleFor)).toBe(1);
  });

  it('puts twelve codes of one station into two tasks of ten and two', async () => {
    const { controller, parcelTasks } = setup();
    const codes = Array.from({ length: 12 }, (_, i) => `1-1-${1001 + i}`);
    const text = `【菜鸟驿站】您的12个包裹已到达幸福里菜鸟驿站，取件码 ${codes.join('、')}。`;
    expect(await controller.addText(text, titleFor)).toBe(12);
    expect(parcelTasks().map((task) => task.structure?.parcel?.codes)).toEqual([
      codes.slice(0, 10),
      codes.slice(10),
    ]);
  });

  it('keeps the last code of a paste of exactly 4,000 characters', async () => {
    const { controller, parcelTasks } = setup();
    const tail = '取件码 8-8-8888';
    const text = `${'。'.repeat(4000 - tail.length)}${tail}`;
    expect(text).toHaveLength(4000);
    expect(await controller.addText(text, titleFor)).toBe(1);
    expect(parcelTasks()[0].structure?.parcel?.codes).toEqual(['8-8-8888']);
  });

  it.each([
    ['blank', '   \n '],
    ['over 4,000 characters', `取件码 8-8-8888${'。'.repeat(4000)}`],
    ['not text', 42 as unknown as string],
  ])('refuses a %s paste with invalid and writes nothing', async (_name, text) => {
    const { controller, account } = setup();
    const before = account();
    await rejectsWith(controller.addText(text, titleFor), 'invalid');
    expect(account()).toBe(before);
    expect(controller.getSnapshot().error?.message).toBe('invalid');
  });

  it('answers storage when the save fails', async () => {
    const { controller, faults } = setup();
    faults.failSaves = true;
    await rejectsWith(controller.addText(HAPPY_LANE, titleFor), 'storage');
  });
});

describe('picking up, archiving, deleting', () => {
  it('moves a picked-up parcel to today, lets it be restored, and archives it the next day', async () => {
    const { controller, clock, account, parcelTasks } = setup();
    await controller.addText(HAPPY_LANE, titleFor);
    const [item] = controller.getSnapshot().pending;
    await controller.collect(item, true);
    let snapshot = controller.getSnapshot();
    expect(snapshot.pending).toEqual([]);
    expect(snapshot.collected.map((entry) => entry.codes)).toEqual([['3-2-1045']]);
    expect(readParcelLedger(account()).entries[item.id]).toMatchObject({
      date: '2025-01-06',
      archived: false,
    });

    await controller.collect(snapshot.collected[0], false);
    expect(controller.getSnapshot().pending).toHaveLength(1);
    expect(readParcelLedger(account()).entries).toEqual({});
    await controller.collect(controller.getSnapshot().pending[0], true);

    clock.now += DAY_MS;
    await controller.refresh();
    snapshot = controller.getSnapshot();
    expect(snapshot.collected).toEqual([]);
    expect(parcelTasks()).toEqual([]);
    const ledger = readParcelLedger(account());
    expect(ledger.entries[item.id]).toMatchObject({ date: '2025-01-06', count: 1, archived: true });
    expect(Object.keys(ledger.retired)).toEqual([item.id]);
    expect(Object.keys(account().deleted)).toEqual([item.id]);
  });

  it('refuses to restore a parcel picked up on an earlier day, and a stale card', async () => {
    const { controller, store } = setup();
    await controller.addText(HAPPY_LANE, titleFor);
    const open = controller.getSnapshot().pending[0];
    await controller.collect(open, true);
    // the stale card still says "open"
    await rejectsWith(controller.collect(open, true), 'conflict');
    // picked up yesterday, but not archived yet (no refresh ran): still listed nowhere, and refused
    const day = '2025-01-05';
    store.update((doc) => {
      const account = doc.accounts[doc.owner];
      return {
        ...doc,
        accounts: {
          [doc.owner]: {
            ...account,
            tasks: account.tasks.map((task) => ({ ...task, completedDates: [day] })),
          },
        },
      };
    });
    await rejectsWith(controller.collect(controller.getSnapshot().collected[0], false), 'conflict');
  });

  it('deletes a parcel for good and restores it once', async () => {
    const { controller, account, parcelTasks } = setup();
    await controller.addText(HAPPY_LANE, titleFor);
    const [item] = controller.getSnapshot().pending;
    const removed = await controller.remove(item);
    expect(removed.id).toBe(item.id);
    expect(parcelTasks()).toEqual([]);
    expect(Object.keys(account().deleted)).toEqual([item.id]);
    expect(Object.keys(readParcelLedger(account()).retired)).toEqual([item.id]);

    await controller.restoreRemoved(removed);
    await controller.restoreRemoved(removed);
    const restored = parcelTasks();
    expect(restored).toHaveLength(1);
    expect(restored[0]).toMatchObject({
      restoredParcelId: item.id,
      isCompleted: false,
      title: removed.title,
    });
    expect(restored[0].id).not.toBe(item.id);
    expect(controller.getSnapshot().pending.map((entry) => entry.codes)).toEqual([['3-2-1045']]);
  });

  it('reports a damaged ledger as storage and lists nothing', () => {
    const { store, controller } = setup();
    store.update((doc) => ({
      ...doc,
      accounts: { [doc.owner]: { ...doc.accounts[doc.owner], desktopParcelLedger: { attempts: [] } } },
    }));
    controller.start();
    running = controller;
    expect(controller.getSnapshot()).toMatchObject({ pending: [], pendingCount: 0 });
    expect(controller.getSnapshot().error?.message).toBe('storage');
  });
});

describe('sharing with friends', () => {
  it('publishes nothing without recipients; choosing one publishes every open parcel once', async () => {
    const { controller, server, account, cloud } = setup({ user: ME });
    await controller.addText(`${HAPPY_LANE}\n${LIGHT_ROAD}`, titleFor);
    await controller.refresh();
    expect(server.named('publish_shared_parcel')).toEqual([]);
    expect(controller.getSnapshot().loaded).toBe(true);

    server.accepting.add(FRIEND);
    await controller.setRecipients([FRIEND, OTHER]);
    expect(controller.getSnapshot()).toMatchObject({ recipientIds: [FRIEND], pendingRecipientIds: [OTHER] });
    await controller.refresh();
    const published = server.named('publish_shared_parcel');
    expect(published.map((body) => (body.p_payload as { codes: string[] }).codes)).toEqual([
      ['3-2-1045'],
      ['A12-3456'],
    ]);
    expect(published[0]).toMatchObject({
      p_owner_timezone: 'Asia/Taipei',
      p_payload: { station: '幸福里菜鸟驿站', source: '菜鸟驿站', origin: 'manual' },
    });
    expect(published[0].p_payload).not.toHaveProperty('location');
    expect(cloud.requests.every((request) => request.timeout === 8_000)).toBe(true);
    // published parcels show as server cards; the ledger records them
    expect(controller.getSnapshot().pending.every((item) => item.shared && item.own)).toBe(true);
    expect(Object.keys(readParcelLedger(account()).shared)).toHaveLength(2);

    await controller.refresh();
    expect(server.named('publish_shared_parcel')).toHaveLength(2);
  });

  it('retires a task at once when publishing answers null (the source is retired on the server)', async () => {
    const { controller, server, account, parcelTasks } = setup({ user: ME });
    server.recipientIds = [FRIEND];
    await controller.addText(HAPPY_LANE, titleFor);
    const id = parcelTasks()[0].id;
    server.retired.add(id);
    await controller.refresh();
    expect(controller.getSnapshot().error).toBeNull();
    expect(parcelTasks()).toEqual([]);
    const ledger = readParcelLedger(account());
    expect(Object.keys(ledger.retired)).toEqual([id]);
    expect(ledger.attempts).toEqual({});
    expect(ledger.shared).toEqual({});
    expect(Object.keys(account().deleted)).toEqual([id]);
    await controller.refresh();
    expect(server.named('publish_shared_parcel')).toHaveLength(1);
  });

  it('retires a shared own parcel the server stops returning', async () => {
    const { controller, server, parcelTasks, account } = setup({ user: ME });
    server.recipientIds = [FRIEND];
    await controller.addText(HAPPY_LANE, titleFor);
    await controller.refresh();
    expect(parcelTasks()).toHaveLength(1);
    server.parcels.clear();
    await controller.refresh();
    expect(parcelTasks()).toEqual([]);
    expect(Object.keys(readParcelLedger(account()).retired)).toHaveLength(1);
    expect(controller.getSnapshot().pending).toEqual([]);
  });

  it('follows the server when a friend picks up a shared own parcel, and withdraws a deleted one', async () => {
    const { controller, server, parcelTasks } = setup({ user: ME });
    server.recipientIds = [FRIEND];
    await controller.addText(HAPPY_LANE, titleFor);
    await controller.refresh();
    const [parcel] = server.parcels.values();
    server.parcels.set(parcel.id, {
      ...parcel,
      collected: true,
      collectorId: FRIEND,
      collectorDisplayName: 'Mei',
      collectedAt: '2025-01-06T02:00:00.000Z',
      expiresAt: '2999-01-01T00:00:00.000Z',
      collectedDate: '2025-01-06',
      revision: 2,
      updatedAt: '2025-01-06T02:00:00.123456+00:00',
    });
    await controller.refresh();
    expect(parcelTasks()[0]).toMatchObject({
      isCompleted: true,
      completedDates: ['2025-01-06'],
      updatedAt: '2025-01-06T02:00:00.123Z',
    });
    const [card] = controller.getSnapshot().collected;
    expect(card.shared?.collectorDisplayName).toBe('Mei');

    await controller.remove(card);
    expect(server.named('retire_shared_parcel')).toEqual([{ p_source_task_id: card.taskId }]);
    expect(parcelTasks()).toEqual([]);
    expect(controller.getSnapshot().collected).toEqual([]);
  });

  it('marks a friend’s parcel picked up on the server with the card’s revision', async () => {
    const { controller, server } = setup({ user: ME });
    server.incomingShares = [
      {
        id: '9b2c7a5e-0000-4000-8000-000000000001',
        ownerId: FRIEND,
        ownerDisplayName: 'Mei',
        status: 'accepted',
      },
    ];
    server.put({ id: 'a0000000-0000-4000-8000-000000000001', revision: 3 });
    await controller.refresh();
    const [card] = controller.getSnapshot().pending;
    expect(card).toMatchObject({ own: false, id: 'shared:a0000000-0000-4000-8000-000000000001' });
    await controller.collect(card, true);
    expect(server.named('set_shared_parcel_collected')).toEqual([
      { p_parcel_id: 'a0000000-0000-4000-8000-000000000001', p_collected: true, p_expected_revision: 3 },
    ]);
    expect(controller.getSnapshot().collected.map((item) => item.shared?.revision)).toEqual([4]);
  });

  it('accepts and declines sharing requests; declining drops that owner’s parcels', async () => {
    const { controller, server } = setup({ user: ME });
    const request = { id: '9b2c7a5e-0000-4000-8000-000000000001', ownerId: FRIEND, ownerDisplayName: 'Mei' };
    server.incomingShares = [{ ...request, status: 'pending' }];
    server.put({ id: 'a0000000-0000-4000-8000-000000000001' });
    await controller.refresh();
    await controller.respondToSharingRequest(request.id, true);
    expect(controller.getSnapshot().incomingShares[0].status).toBe('accepted');
    await rejectsWith(controller.respondToSharingRequest(request.id, true), 'conflict');
    server.parcels.clear();
    await controller.respondToSharingRequest(request.id, false);
    expect(controller.getSnapshot()).toMatchObject({ incomingShares: [], pending: [] });
  });

  it('refuses sharing while not signed in as the owner', async () => {
    const { controller } = setup();
    await rejectsWith(controller.setRecipients([FRIEND]), 'auth');
    await rejectsWith(controller.respondToSharingRequest('x', true), 'auth');
  });

  it('answers network for a shared task before the first snapshot', async () => {
    const { store, cloud } = setup({ user: ME });
    const task = buildTask({ title: 'Pick up parcel', structure: { parcel: { codes: ['3-2-1045'] } } });
    store.update((doc) => ({
      ...doc,
      accounts: {
        ...doc.accounts,
        [doc.owner]: {
          ...doc.accounts[doc.owner],
          tasks: [task],
          desktopParcelLedger: {
            attempts: {},
            shared: { [task.id]: { id: 'p1', revision: 1 } },
            retired: {},
            entries: {},
          },
        },
      },
    }));
    const controller = createParcelController(store, cloud, { now: () => MONDAY });
    const [item] = controller.getSnapshot().pending;
    expect(item.pendingSync).toBe(true);
    await rejectsWith(controller.collect(item, true), 'network');
    await rejectsWith(controller.remove(item), 'network');
  });

  it('ends a refresh with accountChanged when the user signs out meanwhile, writing nothing to the new owner', async () => {
    const { controller, server, cloud, store } = setup({ user: ME });
    controller.start();
    running = controller;
    await controller.refresh();
    await controller.addText(HAPPY_LANE, titleFor);
    server.recipientIds = [FRIEND];
    let release: () => void = () => {};
    server.override.get_parcel_sharing_snapshot = () =>
      new Promise((resolve) => {
        release = () =>
          resolve({
            consentVersion: 1,
            parcels: [],
            nextCursor: null,
            recipientIds: [FRIEND],
            pendingRecipientIds: [],
            incomingShares: [],
          });
      });
    const refresh = controller.refresh();
    await vi.waitFor(() => expect(server.named('get_parcel_sharing_snapshot').length).toBeGreaterThan(1));
    store.update((doc) => ({ ...doc, owner: 'guest' }));
    cloud.signIn(null);
    const guestBefore = store.getSnapshot().data.accounts.guest;
    release();
    await rejectsWith(refresh, 'accountChanged');
    expect(store.getSnapshot().data.accounts.guest).toBe(guestBefore);
    expect(server.named('publish_shared_parcel')).toEqual([]);
    expect(controller.getSnapshot()).toMatchObject({ owner: 'guest', signedIn: false, error: null });
  });
});

describe('reading the sharing snapshot', () => {
  const page = (fields: Record<string, unknown> = {}) => ({
    consentVersion: 1,
    parcels: [],
    nextCursor: null,
    recipientIds: [],
    pendingRecipientIds: [],
    incomingShares: [],
    ...fields,
  });
  const parcel = (id: string) => sharedParcel({ id });

  it('reads every page and keeps the first page’s lists', async () => {
    const pages = [
      page({ parcels: [parcel('a')], nextCursor: 'a', recipientIds: [FRIEND] }),
      page({ parcels: [parcel('b')], nextCursor: null, recipientIds: [] }),
    ];
    const state = await fetchParcelSnapshot(async () => pages.shift());
    expect(state.parcels.map((item) => item.id)).toEqual(['a', 'b']);
    expect(state.recipientIds).toEqual([FRIEND]);
  });

  it.each([
    ['another consent version', [page({ consentVersion: 2 })], 'server'],
    ['an answer that is not a record', [null], 'server'],
    [
      'a cursor that does not move forward',
      [page({ parcels: [parcel('b')], nextCursor: 'b' }), page({ parcels: [parcel('c')], nextCursor: 'a' })],
      'format',
    ],
    ['a page without parcels that names a next cursor', [page({ nextCursor: 'x' })], 'format'],
    [
      'a recipient who is also pending',
      [page({ recipientIds: [FRIEND], pendingRecipientIds: [FRIEND] })],
      'format',
    ],
    ['a parcel of the wrong shape', [page({ parcels: [{ ...parcel('a'), revision: 0 }] })], 'format'],
    [
      'a picked-up parcel without its day',
      [page({ parcels: [{ ...parcel('a'), collected: true }] })],
      'format',
    ],
    [
      'a cursor longer than 64 characters',
      [page({ parcels: [parcel('a')], nextCursor: 'x'.repeat(65) })],
      'format',
    ],
  ])('refuses %s', async (_name, pages, code) => {
    await rejectsWith(
      fetchParcelSnapshot(async () => pages.shift()),
      code,
    );
  });

  it('stops after 100 pages that all name a next cursor', async () => {
    let n = 0;
    const call = vi.fn(async () => {
      n += 1;
      const id = String(n).padStart(4, '0');
      return page({ parcels: [parcel(id)], nextCursor: id });
    });
    await rejectsWith(fetchParcelSnapshot(call), 'format');
    expect(call).toHaveBeenCalledTimes(100);
  });

  it('turns a consent mismatch during refresh into the page’s server error', async () => {
    const { controller, server } = setup({ user: ME });
    server.override.get_parcel_sharing_snapshot = () => page({ consentVersion: 2 });
    await rejectsWith(controller.refresh(), 'server');
    expect(controller.getSnapshot()).toMatchObject({ busy: false, loaded: false });
    expect(controller.getSnapshot().error?.message).toBe('server');
  });
});

describe('polls', () => {
  it('refreshes a guest at once and every 60 s while the page is visible', async () => {
    vi.useFakeTimers();
    const { controller } = setup();
    // a guest's refresh only archives; its jobs show as busy flips
    let jobs = 0;
    controller.subscribe(() => {
      if (controller.getSnapshot().busy) jobs += 1;
    });
    controller.start();
    running = controller;
    await vi.advanceTimersByTimeAsync(0);
    expect(jobs).toBe(1);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(jobs).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(jobs).toBe(2);
  });

  it('does not poll while the page is hidden', async () => {
    vi.useFakeTimers();
    const { store } = parcelStore(parcelWorkspace(null));
    const controller = createParcelController(store, fakeCloud(store, null), { pageHidden: () => true });
    let jobs = 0;
    controller.subscribe(() => {
      if (controller.getSnapshot().busy) jobs += 1;
    });
    controller.start();
    running = controller;
    await vi.advanceTimersByTimeAsync(180_000);
    expect(jobs).toBe(0);
  });

  it('polls a signed-in owner every 30 s through the cloud client and stops on sign-out', async () => {
    const { controller, cloud, store } = setup({ user: ME });
    controller.start();
    running = controller;
    expect(cloud.polls.map((poll) => poll.intervalMs)).toEqual([30_000]);
    store.update((doc) => ({ ...doc, owner: 'guest' }));
    expect(cloud.polls[0].stopped).toBe(true);
  });

  it('gives a signed-in owner a 30 s poll of its own when the client has none', async () => {
    vi.useFakeTimers();
    const { controller, server } = setup({ user: ME, poll: false });
    controller.start();
    running = controller;
    await vi.advanceTimersByTimeAsync(0);
    expect(server.named('get_parcel_sharing_snapshot')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(server.named('get_parcel_sharing_snapshot')).toHaveLength(2);
    controller.dispose();
    await vi.advanceTimersByTimeAsync(90_000);
    expect(server.named('get_parcel_sharing_snapshot')).toHaveLength(2);
  });
});

describe('the today page count', () => {
  it('counts the codes of open own parcels, leaving out picked-up, deleted and retired ones', async () => {
    const { controller, store } = setup();
    await controller.addText(`${HAPPY_LANE}\n${LIGHT_ROAD}`, titleFor);
    await controller.addText('取件码 9-9-9991、9-9-9992', titleFor);
    const account = () => store.getSnapshot().data.accounts[store.getSnapshot().data.owner];
    expect(pendingParcelCodeCount(account())).toBe(4);
    const counted = patchedPendingParcels(null, account());
    expect(counted.count).toBe(4);
    const [first, second] = controller.getSnapshot().pending;
    await controller.collect(first, true);
    await controller.remove(second);
    expect(pendingParcelCodeCount(account())).toBe(controller.getSnapshot().pendingCount);
    expect(pendingParcelCodeCount(account())).toBe(2);
    // Patched from the count before, for the parcels that changed.
    expect(patchedPendingParcels(counted, account()).count).toBe(2);
  });
});
