import { describe, expect, it } from 'vitest';
import { buildWorkspace } from '../../testing';
import { createReminderSender } from './reminderSender';
import { reminderListFor, type Reminder } from './reminders';

const list = (name: string): Reminder[] => [{ id: name, title: name, body: '', at: 1_000 }];

/** A host whose answers the test releases one by one. */
function scriptedHost() {
  const calls: Array<{ owner: string; ids: string[]; settle: (error?: unknown) => void }> = [];
  const send = (owner: string, reminders: readonly Reminder[]) =>
    new Promise<void>((resolve, reject) => {
      calls.push({
        owner,
        ids: reminders.map((r) => r.id),
        settle: (error) => (error ? reject(error) : resolve()),
      });
    });
  return { calls, send };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('createReminderSender', () => {
  it('sends an unchanged list once', async () => {
    const host = scriptedHost();
    const sender = createReminderSender(host.send);
    const first = sender('guest', list('a'));
    const again = sender('guest', list('a'));
    expect(again).toBe(first);
    host.calls[0].settle();
    await first;
    await sender('guest', list('a'));
    expect(host.calls).toHaveLength(1);
    // The same list for another owner is a different payload.
    const other = sender('someone', list('a'));
    host.calls[1].settle();
    await other;
    expect(host.calls.map((c) => c.owner)).toEqual(['guest', 'someone']);
  });

  it('keeps one call in flight and sends only the newest waiting list', async () => {
    const host = scriptedHost();
    const sender = createReminderSender(host.send);
    const promises = ['a', 'b', 'c', 'd'].map((name) => sender('guest', list(name)));
    expect(host.calls.map((c) => c.ids)).toEqual([['a']]);
    host.calls[0].settle();
    await flush();
    expect(host.calls.map((c) => c.ids)).toEqual([['a'], ['d']]);
    let settled = false;
    void promises[3].then(() => (settled = true));
    await flush();
    expect(settled).toBe(false);
    host.calls[1].settle();
    await Promise.all(promises);
    expect(host.calls).toHaveLength(2);
  });

  it('rejects with the host sentence and sends the same list again after a failure', async () => {
    const host = scriptedHost();
    const sender = createReminderSender(host.send);
    const failed = sender('guest', list('a'));
    host.calls[0].settle('Reminder lock failed.');
    await expect(failed).rejects.toBe('Reminder lock failed.');
    const retried = sender('guest', list('a'));
    expect(host.calls).toHaveLength(2);
    host.calls[1].settle();
    await expect(retried).resolves.toBeUndefined();
  });

  it('reports a failure of an earlier list even when a later one succeeded, and forgets both', async () => {
    const host = scriptedHost();
    const sender = createReminderSender(host.send);
    const first = sender('guest', list('a'));
    const second = sender('guest', list('b'));
    host.calls[0].settle('refused');
    await flush();
    host.calls[1].settle();
    await expect(second).rejects.toBe('refused');
    await expect(first).rejects.toBe('refused');
    // "b" was delivered, so it is the last key sent and an identical list is skipped.
    await sender('guest', list('b'));
    expect(host.calls).toHaveLength(2);
  });
});

describe('reminders with the notifications switch', () => {
  it('clears the host list once when switched off and sends the full list again when switched back on', async () => {
    const sent: string[][] = [];
    const sender = createReminderSender(async (_owner, reminders) => {
      sent.push(reminders.map((r) => r.id));
    });
    const now = new Date('2025-03-14T08:00').getTime();
    const document = (notifications: boolean) =>
      buildWorkspace({
        locale: 'en',
        settings: { notifications },
        tasks: [{ id: 't', title: 'T', startTime: '2025-03-14T09:00' }],
      });
    const push = (notifications: boolean) => sender('guest', reminderListFor(document(notifications), now));
    await push(true);
    await push(false);
    await push(false);
    await push(true);
    const full = reminderListFor(document(true), now).map((r) => r.id);
    expect(full).toContain(`t:start:${new Date('2025-03-14T09:00').getTime()}`);
    expect(sent).toEqual([full, [], full]);
  });
});
