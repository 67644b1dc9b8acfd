// Friends, chat, blocking and shared tasks between simulated users on the
// project's backend: what one user does reaches the other, and a third user
// who is no party gets refusals or empty answers for everything of theirs.

import { describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import type { DesktopCloudClient } from '../client';
import { DesktopCloudError } from '../errors';
import type { SocialMessage } from '../social';
import type { AssignmentRow } from '../sync';
import { PASSWORD, backendClient, registeredEmail, sql, transport } from './harness';

interface User {
  client: DesktopCloudClient;
  id: string;
  name: string;
}

let counter = 0;

/** A new account signed in on a client of its own; its display name is unique to this run. */
async function user(label: string): Promise<User> {
  counter += 1;
  const name = `${label}${process.pid}x${Date.now().toString(36)}x${counter}`;
  const email = await registeredEmail(name);
  const { client } = backendClient();
  await client.login(email, PASSWORD);
  return { client, id: client.getSnapshot().user!.id, name };
}

async function befriend(a: User, b: User): Promise<void> {
  await a.client.requestFriend(b.id);
  const request = (await b.client.friends()).find((row) => row.user_id === a.id)!;
  await b.client.respondFriend(request.id, true);
}

function codeOf(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => 'resolved',
    (error: unknown) => (error instanceof DesktopCloudError ? error.code : `foreign: ${String(error)}`),
  );
}

/** A refusal by the backend (403 or 404 as `server`, 409 as `conflict`, 400 as `invalid`), never a success. */
const refused = async (promise: Promise<unknown>) =>
  expect(['server', 'conflict', 'invalid']).toContain(await codeOf(promise));

const tasksOf = (client: DesktopCloudClient): Task[] => {
  const data = client.core.store.getSnapshot().data;
  return data.accounts[data.owner].tasks;
};

function addTask(client: DesktopCloudClient, title: string): Task {
  const task = createTask(
    { title, category: '生活', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' },
    Date.now(),
  );
  client.core.store.update((doc) => ({
    ...doc,
    accounts: {
      ...doc.accounts,
      [doc.owner]: { ...doc.accounts[doc.owner], tasks: [...doc.accounts[doc.owner].tasks, task] },
    },
  }));
  return task;
}

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3, 4]);

async function download(url: string): Promise<Uint8Array | number> {
  const response = await transport(url, { method: 'GET' });
  if (!response.ok) {
    await response.text();
    return response.status;
  }
  return new Uint8Array(await response.arrayBuffer());
}

describe('friends', () => {
  it('A finds and requests B, B accepts, and both see each other on their next list', async () => {
    const [a, b] = await Promise.all([user('ana'), user('bea')]);
    const found = await a.client.searchFriends(b.name.slice(0, 20));
    expect(found.map((profile) => profile.id)).toEqual([b.id]);
    await a.client.requestFriend(b.id);

    const incoming = await b.client.friends();
    expect(incoming).toHaveLength(1);
    expect(incoming[0]).toMatchObject({ user_id: a.id, friend_id: b.id, status: 'pending' });
    expect(incoming[0].profile?.display_name).toBe(a.name);
    await b.client.respondFriend(incoming[0].id, true);

    const [fromA, fromB] = await Promise.all([a.client.friends(), b.client.friends()]);
    expect(fromA.map((row) => [row.status, row.profile?.display_name])).toEqual([['accepted', b.name]]);
    expect(fromB.map((row) => [row.status, row.profile?.display_name])).toEqual([['accepted', a.name]]);
    expect(await codeOf(a.client.requestFriend(b.id))).toBe('conflict');
  });

  it('a declined request can be asked again; a request to a user who asked first accepts theirs', async () => {
    const [a, b, c] = await Promise.all([user('ann'), user('ben'), user('cid')]);
    await a.client.requestFriend(b.id);
    const request = (await b.client.friends())[0];
    await b.client.respondFriend(request.id, false);
    expect((await a.client.friends())[0].status).toBe('rejected');
    await a.client.requestFriend(b.id);
    expect((await b.client.friends()).map((row) => [row.user_id, row.status])).toEqual([[a.id, 'pending']]);

    await c.client.requestFriend(a.id);
    await a.client.requestFriend(c.id);
    expect((await c.client.friends()).map((row) => row.status)).toEqual(['accepted']);
  });

  it('an invite code typed in lower case creates a request to its maker; removing ends the friendship for both', async () => {
    const [a, b] = await Promise.all([user('ivy'), user('ian')]);
    const code = await a.client.createInvite();
    await b.client.useInvite(`  ${code.toLowerCase()} `);
    const rows = await a.client.friends();
    expect(rows.map((row) => [row.user_id, row.friend_id, row.status])).toEqual([[b.id, a.id, 'pending']]);
    await a.client.respondFriend(rows[0].id, true);
    await b.client.removeFriend(rows[0].id);
    expect(await a.client.friends()).toEqual([]);
    expect(await codeOf(b.client.useInvite('ZZZZZZZZ'))).not.toBe('resolved');
  });
});

describe('chat', () => {
  it('text and pictures arrive, opening the chat marks them read, and only the two parties see the picture', async () => {
    const [a, b, c] = await Promise.all([user('tia'), user('tom'), user('cy')]);
    await befriend(a, b);
    await a.client.sendMessage(b.id, '  hello there  ');
    const [sentImage] = await a.client.sendImage(
      b.id,
      new File([PNG], 'my secret holiday.png', { type: 'image/png' }),
    );
    expect(sentImage.content).toBe('[image]');

    const page = await b.client.messages(a.id);
    expect(page.map((m) => [m.content_type, m.content])).toEqual([
      ['text', 'hello there'],
      ['image', '[image]'],
    ]);
    expect(page.every((m) => m.is_read === false)).toBe(true);
    expect((await a.client.messages(b.id)).map((m) => m.is_read)).toEqual([true, true]);

    const picture = page[1];
    expect(picture.metadata?.attachmentPath).toMatch(new RegExp(`^chat-images/${a.id}/[0-9a-f-]{36}\\.png$`));
    const url = await b.client.signChatImage(picture);
    expect(url).not.toBeNull();
    expect(await download(url!)).toEqual(PNG);
    // The address kept in the message for older readers works too.
    expect(await download(picture.metadata!.attachmentUrl!)).toEqual(PNG);
    expect(await a.client.signChatImage(picture)).not.toBeNull();

    await refused(c.client.signChatImage(picture));
    await refused(
      c.client.request(`/storage/v1/object/authenticated/chat-images/${picture.metadata!.attachmentPath}`, {
        binary: true,
      }),
    );
    // C cannot put a picture into A's folder either.
    await refused(
      c.client.request(`/storage/v1/object/chat-images/chat-images/${a.id}/${crypto.randomUUID()}.png`, {
        method: 'POST',
        rawBody: new Blob([PNG], { type: 'image/png' }),
        headers: { 'Content-Type': 'image/png' },
      }),
    );
  });

  it('paging older messages skips none of those that share a timestamp', async () => {
    const [a, b] = await Promise.all([user('pam'), user('pat')]);
    await befriend(a, b);
    for (let i = 0; i < 56; i++) await a.client.sendMessage(b.id, `message ${i}`);
    // 40 of them at one instant, across the page boundary.
    sql(
      `update public.messages set created_at = '2026-12-01 10:00:00.123456+00' ` +
        `where sender_id = '${a.id}' and content ~ '^message ([0-9]|[1-3][0-9])$'`,
    );
    const newest = await b.client.messages(a.id);
    expect(newest).toHaveLength(50);
    const oldest = newest[0];
    const older = await b.client.messages(a.id, { createdAt: oldest.created_at, id: oldest.id });
    expect(older).toHaveLength(6);
    const all = new Set([...older, ...newest].map((m: SocialMessage) => m.content));
    expect(all.size).toBe(56);
    expect(await b.client.messages(a.id, { createdAt: older[0].created_at, id: older[0].id })).toEqual([]);
  });
});

describe('blocking', () => {
  it('ends the friendship and stops the blocked user from messaging, requesting, using an invite and sharing', async () => {
    const [a, b] = await Promise.all([user('bly'), user('bob')]);
    await befriend(a, b);
    await b.client.sendMessage(a.id, 'hi');
    await a.client.messages(b.id);
    const code = await a.client.createInvite();
    const task = addTask(b.client, 'Shared errand');

    await a.client.blockUser(b.id);
    await a.client.blockUser(b.id);
    expect(await a.client.friends()).toEqual([]);
    expect(await b.client.friends()).toEqual([]);
    expect(
      sql(`select count(*) from public.chat_sessions where user_id = '${a.id}' and peer_id = '${b.id}'`),
    ).toBe('0');

    await refused(b.client.sendMessage(a.id, 'are you there?'));
    await refused(b.client.requestFriend(a.id));
    await refused(b.client.useInvite(code));
    await refused(b.client.shareTask(task, a.id, 'together'));
    await refused(a.client.requestFriend(b.id));
    expect(await a.client.friends()).toEqual([]);

    const blocked = await a.client.blockedUsers();
    expect(blocked.map((entry) => [entry.id, entry.displayName])).toEqual([[b.id, b.name]]);
    expect(await b.client.blockedUsers()).toEqual([]);

    await a.client.unblockUser(b.id);
    expect(await a.client.blockedUsers()).toEqual([]);
    expect(await a.client.friends()).toEqual([]);
    await b.client.requestFriend(a.id);
    expect((await a.client.friends()).map((row) => row.status)).toEqual(['pending']);
  });

  it('a report is stored for the reporter alone', async () => {
    const [a, b] = await Promise.all([user('rae'), user('rob')]);
    await a.client.reportUser(b.id, 'spam', '  sends adverts ');
    expect(
      sql(`select reason || ':' || details from public.user_reports where reporter_id = '${a.id}'`),
    ).toBe('spam:sends adverts');
    expect(await b.client.request('/rest/v1/user_reports?select=*')).toEqual([]);
  });
});

describe('shared tasks', () => {
  it('the copy appears on accept, follows completion and disappears on retract', async () => {
    const [a, b] = await Promise.all([user('sue'), user('sam')]);
    await befriend(a, b);
    const task = addTask(a.client, 'Buy paint');
    const shared = await a.client.shareTask(task, b.id, 'together');
    expect(shared).toMatchObject({ status: 'pending', source_task_id: task.id, assignee_id: b.id });
    await a.client.nudgeAssignment(shared.id);

    const offers = await b.client.assignments();
    expect(offers.map((row) => row.status)).toEqual(['pending']);
    await b.client.respondAssignment(offers[0], true);
    const copy = tasksOf(b.client).find((t) => t.assignmentId === shared.id)!;
    expect(copy).toMatchObject({ title: 'Buy paint', sharedTaskRole: 'delegated', isCompleted: false });

    await a.client.assignments();
    expect(tasksOf(a.client).find((t) => t.id === task.id)).toMatchObject({
      assignmentId: shared.id,
      sharedTaskRole: 'assigned',
      collaborationMode: 'together',
    });

    await b.client.completeAssignment(shared.id, true);
    await a.client.assignments();
    expect(tasksOf(a.client).find((t) => t.id === task.id)?.isCompleted).toBe(true);
    await b.client.assignments();
    expect(tasksOf(b.client).find((t) => t.id === copy.id)?.isCompleted).toBe(true);
    expect(tasksOf(b.client).filter((t) => t.id === copy.id)).toHaveLength(1);

    const second = addTask(a.client, 'Fix the gate');
    const row = await a.client.shareTask(second, b.id, 'help');
    const [offer] = (await b.client.assignments()).filter((r: AssignmentRow) => r.id === row.id);
    await b.client.respondAssignment(offer, true);
    expect(tasksOf(b.client).some((t) => t.assignmentId === row.id)).toBe(true);
    await a.client.cancelAssignment(row.id);
    await b.client.assignments();
    expect(tasksOf(b.client).some((t) => t.assignmentId === row.id)).toBe(false);
    await a.client.assignments();
    expect(tasksOf(a.client).find((t) => t.id === second.id)?.assignmentId).toBeUndefined();
  });
});

describe('a user who is no party', () => {
  it('gets refusals or empty answers for the rows, messages, pictures and shared tasks of two others', async () => {
    const [a, b, c] = await Promise.all([user('amy'), user('abe'), user('cal')]);
    await befriend(a, b);
    await a.client.sendMessage(b.id, 'private');
    const [picture] = await a.client.sendImage(b.id, new File([PNG], 'x.png', { type: 'image/png' }));
    const share = await a.client.shareTask(addTask(a.client, 'Private errand'), b.id, 'together');
    const friendship = (await a.client.friends())[0];
    await a.client.createInvite();

    expect(await c.client.friends()).toEqual([]);
    expect(await c.client.messages(a.id)).toEqual([]);
    expect(await c.client.messages(b.id)).toEqual([]);
    expect(await c.client.fetchAssignments(c.id)).toEqual([]);
    expect(await c.client.request(`/rest/v1/friendships?id=eq.${friendship.id}`)).toEqual([]);
    expect(await c.client.request(`/rest/v1/messages?receiver_id=eq.${b.id}`)).toEqual([]);
    expect(await c.client.request(`/rest/v1/task_assignments?id=eq.${share.id}`)).toEqual([]);
    expect(await c.client.rpc('get_related_profiles', { p_user_ids: [a.id, b.id] })).toEqual([]);
    expect(await c.client.request(`/rest/v1/friend_invites?user_id=eq.${a.id}`)).toEqual([]);

    await refused(c.client.respondFriend(friendship.id, false));
    await c.client.removeFriend(friendship.id).catch(() => undefined);
    await c.client
      .request(`/rest/v1/messages?receiver_id=eq.${b.id}`, { method: 'PATCH', body: { is_read: true } })
      .catch(() => undefined);
    await refused(c.client.respondAssignment(share, true));
    await refused(c.client.cancelAssignment(share.id));
    await refused(c.client.completeAssignment(share.id, true));
    await refused(c.client.nudgeAssignment(share.id));
    await refused(c.client.signChatImage(picture));
    await refused(c.client.sendMessage(a.id, 'hello stranger'));
    await refused(c.client.shareTask(addTask(c.client, 'Mine'), a.id, 'help'));

    // Nothing of A's and B's changed.
    expect((await a.client.friends()).map((row) => row.status)).toEqual(['accepted']);
    expect(sql(`select count(*) from public.messages where receiver_id = '${b.id}' and is_read`)).toBe('0');
    expect((await b.client.messages(a.id)).length).toBe(2);
    expect((await b.client.fetchAssignments(b.id)).map((row) => row.status)).toEqual(['pending']);
    expect(tasksOf(c.client).map((t) => t.title)).toEqual(['Mine']);
  });
});
