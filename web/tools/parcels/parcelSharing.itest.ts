// Parcel sharing between an owner and a friend, each a cloud client of the
// project's own backend, made friends directly through the backend's tables.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { ensure, publish, subscribe, userId, type CloudCore, request } from '../../cloud/testing';
import { backendCore, signUp } from '../../cloud/integration';
import {
  createParcelController,
  type ParcelController,
  type ParcelControllerCloud,
} from './parcelController';
import { isParcelErrorCode } from './parcelErrors';
import { loadParcelFriends } from './parcelFriends';
import { readParcelLedger } from './parcelLedger';

const HAPPY_LANE = '【菜鸟驿站】您的包裹已到达幸福里菜鸟驿站，取件码 3-2-1045，请尽快取件。';
const LIGHT_ROAD = '【兔喜生活】您的快递已到光明路兔喜快递超市，取件码 A12-3456。';
const titleFor = (place?: string) => (place ? `Pick up parcel · ${place}` : 'Pick up parcel');

function clientOf(core: CloudCore): ParcelControllerCloud {
  return {
    getSnapshot: () => core.state,
    subscribe: (listener) => subscribe(core, listener),
    userId: () => userId(core),
    ensure: (epoch, owner) => ensure(core, epoch, owner),
    request: (path, options) => request(core, path, options),
    core,
  };
}

async function user(label: string) {
  const core = backendCore();
  const { session } = await signUp(core, label);
  return { core, id: session.user.id, cloud: clientOf(core) };
}

/** A accepted friendship: one asks, the other accepts, as the two users. */
async function befriend(a: { core: CloudCore; id: string }, b: { core: CloudCore; id: string }) {
  const [row] = await request<Array<{ id: string }>>(a.core, '/rest/v1/friendships', {
    method: 'POST',
    body: { user_id: a.id, friend_id: b.id, status: 'pending' },
    headers: { Prefer: 'return=representation' },
  });
  await request(b.core, `/rest/v1/friendships?id=eq.${row.id}`, {
    method: 'PATCH',
    body: { status: 'accepted' },
  });
}

const controllers: ParcelController[] = [];
function controllerOf(core: CloudCore): ParcelController {
  const controller = createParcelController(core.store, clientOf(core));
  controllers.push(controller);
  return controller;
}

const account = (core: CloudCore) => {
  const data = core.store.getSnapshot().data;
  return data.accounts[data.owner];
};

afterEach(() => {
  for (const controller of controllers.splice(0)) controller.dispose();
  vi.useRealTimers();
});

describe('parcel sharing between two users', () => {
  it('shares an owner’s parcel with a friend who agreed, who picks it up within one poll', async () => {
    const owner = await user('owner');
    const friend = await user('friend');
    await befriend(owner, friend);
    expect(await loadParcelFriends(owner.cloud)).toEqual([{ id: friend.id, name: 'friend' }]);

    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const mine = controllerOf(owner.core);
    const theirs = controllerOf(friend.core);
    mine.start();
    theirs.start();
    // one poll interval: both clients' polled refreshes run to their end
    const poll = async () => {
      vi.advanceTimersByTime(30_000);
      await Promise.all([mine.refresh(), theirs.refresh()]);
      await new Promise((done) => setTimeout(done, 0));
    };
    await Promise.all([mine.refresh(), theirs.refresh()]);

    expect(await mine.addText(`${HAPPY_LANE}\n${LIGHT_ROAD}`, titleFor)).toBe(2);
    await mine.setRecipients([friend.id]);
    expect(mine.getSnapshot().pendingRecipientIds).toEqual([friend.id]);
    await mine.refresh();
    // nobody receives yet, so nothing is published
    expect(mine.getSnapshot().pending.every((item) => item.shared === undefined)).toBe(true);

    await poll();
    const [share] = theirs.getSnapshot().incomingShares;
    expect(share).toMatchObject({ ownerId: owner.id, ownerDisplayName: 'owner', status: 'pending' });
    await theirs.respondToSharingRequest(share.id, true);

    await poll();
    expect(mine.getSnapshot().recipientIds).toEqual([friend.id]);
    const published = [...mine.getSnapshot().pending].sort((a, b) => a.codes[0].localeCompare(b.codes[0]));
    expect(published.map((item) => [item.own, item.shared?.codes])).toEqual([
      [true, ['3-2-1045']],
      [true, ['A12-3456']],
    ]);

    await poll();
    // server parcels come in the order of their ids
    const cards = [...theirs.getSnapshot().pending].sort((a, b) => a.codes[0].localeCompare(b.codes[0]));
    expect(cards.map((item) => [item.own, item.codes, item.shared?.ownerDisplayName])).toEqual([
      [false, ['3-2-1045'], 'owner'],
      [false, ['A12-3456'], 'owner'],
    ]);
    // the friend's own account gains no tasks from it
    expect(account(friend.core).tasks).toEqual([]);
    await theirs.collect(cards[0], true);
    expect(theirs.getSnapshot().collected.map((item) => item.shared?.collectorDisplayName)).toEqual([
      'friend',
    ]);

    await poll();
    const picked = mine.getSnapshot().collected;
    expect(picked.map((item) => [item.codes, item.shared?.collectorDisplayName])).toEqual([
      [['3-2-1045'], 'friend'],
    ]);
    const task = account(owner.core).tasks.find((item) => item.id === picked[0].taskId);
    expect(task?.isCompleted).toBe(true);

    // a stale card (still showing the parcel open) is refused
    await expect(theirs.collect(cards[0], true)).rejects.toMatchObject({ code: 'conflict' });

    // deleting the other parcel withdraws it from the friend too
    const open = mine.getSnapshot().pending[0];
    await mine.remove(open);
    await theirs.refresh();
    expect(theirs.getSnapshot().pending).toEqual([]);
  });

  it('retires a task whose source the server already retired (publishing answers null)', async () => {
    const owner = await user('owner-retired');
    const friend = await user('friend-retired');
    await befriend(owner, friend);
    const mine = controllerOf(owner.core);
    const theirs = controllerOf(friend.core);
    await mine.setRecipients([friend.id]);
    await theirs.refresh();
    await theirs.respondToSharingRequest(theirs.getSnapshot().incomingShares[0].id, true);
    await mine.refresh();

    await mine.addText(HAPPY_LANE, titleFor);
    await mine.refresh();
    const taskId = account(owner.core).tasks[0].id;
    // another device of the owner withdrew this source meanwhile; this device still holds an attempt
    await request(owner.core, '/rest/v1/rpc/retire_shared_parcel', {
      method: 'POST',
      body: { p_source_task_id: taskId },
    });
    owner.core.store.update((doc) => {
      const acc = doc.accounts[doc.owner];
      const ledger = readParcelLedger(acc);
      delete ledger.shared[taskId];
      ledger.attempts[taskId] = new Date().toISOString();
      return { ...doc, accounts: { ...doc.accounts, [doc.owner]: { ...acc, desktopParcelLedger: ledger } } };
    });
    const fresh = controllerOf(owner.core);
    await fresh.refresh();
    expect(fresh.getSnapshot().error).toBeNull();
    expect(account(owner.core).tasks).toEqual([]);
    expect(Object.keys(readParcelLedger(account(owner.core)).retired)).toContain(taskId);
    expect(Object.keys(account(owner.core).deleted)).toContain(taskId);
  });

  it('refuses sharing with someone who is not a friend, and drops a refresh whose user signed out', async () => {
    const owner = await user('owner-alone');
    const stranger = await user('stranger');
    const mine = controllerOf(owner.core);
    mine.start();
    await expect(mine.setRecipients([stranger.id])).rejects.toMatchObject({ code: 'server', status: 403 });

    await mine.addText(HAPPY_LANE, titleFor);
    const refresh = mine.refresh();
    owner.core.store.update((doc) => ({ ...doc, owner: 'guest' }));
    owner.core.session = null;
    publish(owner.core, { user: null });
    const error = await refresh.then(
      () => null,
      (failure: unknown) => failure,
    );
    expect(isParcelErrorCode(error, 'accountChanged')).toBe(true);
    expect(owner.core.store.getSnapshot().data.accounts.guest.tasks).toEqual([]);
  });
});
