// The one way the main window hands reminder lists to the host: one
// `set_reminders` call at a time, an unchanged list not sent again, and while
// a call runs only the newest list waiting (lists in between are skipped).

import type { Reminder } from './reminders';

export type ReminderSend = (owner: string, reminders: readonly Reminder[]) => Promise<unknown>;
export type ReminderSender = (owner: string, reminders: readonly Reminder[]) => Promise<void>;

/**
 * Creates the sender of one main window. The app shell creates it once and
 * passes a `send` that invokes the host:
 *   const sendReminders = createReminderSender((ownerId, reminders) =>
 *     invokeCommand('set_reminders', { ownerId, reminders }));
 *   sendReminders(owner, list).catch(() => showNotice(...));
 * The promise settles when every list accepted so far has been handed to the
 * host; it rejects with the last failure, and after a failure the same list is
 * sent again on the next call.
 */
export function createReminderSender(send: ReminderSend): ReminderSender {
  let lastAccepted: string | null = null;
  let lastSent: string | null = null;
  let pending: { key: string; owner: string; reminders: readonly Reminder[] } | null = null;
  let running: Promise<void> | null = null;

  const deliver = async (): Promise<void> => {
    let failure: { error: unknown } | null = null;
    while (pending) {
      const payload = pending;
      pending = null;
      try {
        await send(payload.owner, payload.reminders);
        lastSent = payload.key;
      } catch (error) {
        failure = { error };
      }
    }
    if (failure) {
      lastAccepted = lastSent;
      throw failure.error;
    }
  };

  return (owner, reminders) => {
    const key = JSON.stringify([owner, reminders]);
    if (key === lastAccepted) return running ?? Promise.resolve();
    lastAccepted = key;
    pending = { key, owner, reminders };
    if (!running) {
      const delivery = deliver().finally(() => {
        if (running === delivery) running = null;
      });
      running = delivery;
    }
    return running;
  };
}
