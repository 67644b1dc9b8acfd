import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTask } from './task';
import { createDefaultWorkspace, type WorkspaceDocument } from './workspace';
import { createWorkspaceStore, dropOrphanTimer, QUIET_SAVE_MS } from './workspaceStore';

/** A writer whose calls the test settles by hand. */
function manualWriter() {
  const calls: { document: WorkspaceDocument; resolve: () => void; reject: (e: unknown) => void }[] = [];
  const writer = vi.fn(
    (document: WorkspaceDocument) =>
      new Promise<void>((resolve, reject) => {
        calls.push({ document, resolve, reject });
      }),
  );
  return { writer, calls };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const withLocale = (locale: string) => (doc: WorkspaceDocument) => ({
  ...doc,
  settings: { ...doc.settings, locale },
});

describe('workspace store', () => {
  it('does nothing for an update that gives the same document back', async () => {
    const { writer } = manualWriter();
    const store = createWorkspaceStore(createDefaultWorkspace(), writer);
    const listener = vi.fn();
    store.subscribe(listener);
    const before = store.getSnapshot();
    store.update((doc) => doc);
    await settle();
    expect(listener).not.toHaveBeenCalled();
    expect(writer).not.toHaveBeenCalled();
    expect(store.getSnapshot()).toBe(before);
    expect(await store.flush()).toBe(true);
  });

  it('coalesces a burst into the write in flight plus one write of the newest document', async () => {
    const { writer, calls } = manualWriter();
    const store = createWorkspaceStore(createDefaultWorkspace(), writer);
    store.update(withLocale('en'));
    expect(store.getSnapshot().status).toBe('saving');
    await settle();
    expect(calls).toHaveLength(1);
    store.update(withLocale('ja'));
    store.update(withLocale('fr'));
    const flushed = store.flush();
    calls[0].resolve();
    await settle();
    expect(calls.map((c) => c.document.settings.locale)).toEqual(['en', 'fr']);
    expect(store.isDirty()).toBe(true);
    calls[1].resolve();
    expect(await flushed).toBe(true);
    expect(store.getSnapshot().status).toBe('saved');
    expect(store.isDirty()).toBe(false);
    expect(writer).toHaveBeenCalledTimes(2);
  });

  it('reports a failed write with its sentence and writes the newest document on the next change', async () => {
    const { writer, calls } = manualWriter();
    const store = createWorkspaceStore(createDefaultWorkspace(), writer);
    const seen: string[] = [];
    store.subscribe(() => seen.push(`${store.getSnapshot().status}:${store.getSnapshot().lastError}`));
    store.update(withLocale('en'));
    const flushed = store.flush();
    await settle();
    calls[0].reject(new Error('Stored workspace is not valid JSON; the original file was preserved.'));
    expect(await flushed).toBe(false);
    expect(store.getSnapshot().status).toBe('error');
    expect(store.isDirty()).toBe(true);
    expect(store.getSnapshot().data.settings.locale).toBe('en');
    store.update(withLocale('ja'));
    await settle();
    calls[1].resolve();
    expect(await store.flush()).toBe(true);
    expect(calls[1].document.settings.locale).toBe('ja');
    // The sentence stays for the banner while the retry runs and goes once a save succeeds.
    const sentence = 'Stored workspace is not valid JSON; the original file was preserved.';
    expect(seen).toEqual(['saving:null', `error:${sentence}`, `saving:${sentence}`, 'saved:null']);
  });

  it.each([
    [
      'throws an error synchronously',
      () => {
        throw new Error('no host');
      },
      'no host',
    ],
    [
      "rejects with the host's plain sentence",
      () => Promise.reject('Workspace could not be written.'),
      'Workspace could not be written.',
    ],
  ])('treats a writer that %s as a failed write and keeps its text', async (_case, writer, text) => {
    const written: string[] = [];
    const store = createWorkspaceStore(createDefaultWorkspace(), (doc) => {
      written.push(doc.settings.locale);
      return writer();
    });
    store.update(withLocale('en'));
    expect(await store.flush()).toBe(false);
    expect(store.getSnapshot()).toMatchObject({ status: 'error', lastError: text });
    // The failed save is over: the next change is written again.
    store.update(withLocale('ja'));
    expect(await store.flush()).toBe(false);
    expect(written).toEqual(['en', 'ja']);
  });

  it("starts a change's write inside the change, before its listeners hear of it", async () => {
    const order: string[] = [];
    const store = createWorkspaceStore(createDefaultWorkspace(), (doc) => {
      order.push(`written ${doc.settings.locale}`);
    });
    store.subscribe(() => order.push(`heard ${store.getSnapshot().data.settings.locale}`));
    store.update(withLocale('en'));
    store.update(withLocale('ja'));
    store.update(withLocale('fr'));
    expect(order).toEqual(['written en', 'heard en', 'heard ja', 'heard fr']);
    // The changes made while that write ran go together in the next one.
    expect(await store.flush()).toBe(true);
    expect(order.filter((entry) => entry.startsWith('written'))).toEqual(['written en', 'written fr']);
  });

  it('flushes at once when nothing is unsaved', async () => {
    const writer = vi.fn();
    const store = createWorkspaceStore(createDefaultWorkspace(), writer);
    expect(await store.flush()).toBe(true);
    expect(writer).not.toHaveBeenCalled();
  });

  it('refuses an owner without account and leaves the snapshot unchanged', () => {
    const store = createWorkspaceStore(createDefaultWorkspace(), vi.fn());
    const before = store.getSnapshot();
    expect(() => store.update((doc) => ({ ...doc, owner: 'supabase:nobody' }))).toThrow('missing-account');
    expect(() =>
      store.update(() => {
        throw new Error('invalid-task');
      }),
    ).toThrow('invalid-task');
    expect(store.getSnapshot()).toBe(before);
    expect(store.isDirty()).toBe(false);
  });

  it('clears the timer of a removed task', () => {
    const doc = createDefaultWorkspace();
    doc.accounts.guest.tasks = [createTask({ id: 'a', title: 'A' }, Date.now())];
    doc.timer = { owner: 'guest', taskId: 'a', durationMs: 60_000, remainingMs: 60_000, endsAt: null };
    expect(dropOrphanTimer(doc)).toBe(doc);
    const store = createWorkspaceStore(doc, vi.fn());
    store.update((d) => ({ ...d, accounts: { guest: { ...d.accounts.guest, tasks: [] } } }));
    expect(store.getSnapshot().data.timer).toBeNull();
  });

  it('keeps saving and notifying when a listener throws, and lets listeners update', async () => {
    const written: string[] = [];
    const store = createWorkspaceStore(createDefaultWorkspace(), (doc) => {
      written.push(doc.settings.locale);
    });
    const errors: unknown[] = [];
    const onError = (error: unknown) => errors.push(error);
    process.on('uncaughtException', onError);
    const seen: string[] = [];
    store.subscribe(() => {
      throw new Error('broken listener');
    });
    store.subscribe(() => {
      const { data } = store.getSnapshot();
      seen.push(data.settings.locale);
      if (data.settings.locale === 'en') store.update(withLocale('ja'));
    });
    store.update(withLocale('en'));
    expect(await store.flush()).toBe(true);
    await settle();
    process.off('uncaughtException', onError);
    expect(seen.slice(0, 2)).toEqual(['en', 'ja']);
    expect(written.at(-1)).toBe('ja');
    expect(errors.length).toBeGreaterThan(0);
  });

  it('hands every waiting flush the result of the whole chain', async () => {
    const { writer, calls } = manualWriter();
    const store = createWorkspaceStore(createDefaultWorkspace(), writer);
    store.update(withLocale('en'));
    const first = store.flush();
    await settle();
    store.update(withLocale('ja'));
    let firstDone = false;
    void first.then(() => (firstDone = true));
    calls[0].resolve();
    await settle();
    expect(firstDone).toBe(false);
    calls[1].resolve();
    expect(await first).toBe(true);
  });
});

describe('changes saved once typing pauses', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  const quiet = { whenQuiet: true };
  const toggleNotifications = (doc: WorkspaceDocument) => ({
    ...doc,
    settings: { ...doc.settings, notifications: !doc.settings.notifications },
  });
  const written = (calls: ReturnType<typeof manualWriter>['calls']) =>
    calls.map((call) => [call.document.settings.locale, call.document.settings.notifications]);

  it('writes the newest one once the pause since the last has lasted, and shows it unsaved until then', async () => {
    const { writer, calls } = manualWriter();
    const store = createWorkspaceStore(createDefaultWorkspace('en'), writer);
    store.update(withLocale('en'), quiet);
    expect(store.getSnapshot().data.settings.locale).toBe('en');
    await vi.advanceTimersByTimeAsync(QUIET_SAVE_MS - 1);
    store.update(withLocale('fr'), quiet);
    await vi.advanceTimersByTimeAsync(QUIET_SAVE_MS - 1);
    expect(writer).not.toHaveBeenCalled();
    expect(store.isDirty()).toBe(true);
    expect(store.getSnapshot().status).toBe('saving');
    await vi.advanceTimersByTimeAsync(1);
    calls[0]?.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(written(calls)).toEqual([['fr', false]]);
    expect(store.isDirty()).toBe(false);
    expect(store.getSnapshot().status).toBe('saved');
  });

  it('goes with the next ordinary change at once, and is not written again when the pause ends', async () => {
    const { writer, calls } = manualWriter();
    const store = createWorkspaceStore(createDefaultWorkspace('en'), writer);
    store.update(withLocale('fr'), quiet);
    store.update(toggleNotifications);
    await vi.advanceTimersByTimeAsync(0);
    expect(written(calls)).toEqual([['fr', true]]);
    calls[0].resolve();
    await vi.advanceTimersByTimeAsync(QUIET_SAVE_MS * 2);
    expect(writer).toHaveBeenCalledTimes(1);
    expect(store.getSnapshot().status).toBe('saved');
  });

  it('made while another change is being written, waits for the pause instead of following that write', async () => {
    const { writer, calls } = manualWriter();
    const store = createWorkspaceStore(createDefaultWorkspace('en'), writer);
    store.update(toggleNotifications);
    await vi.advanceTimersByTimeAsync(0);
    store.update(withLocale('fr'), quiet);
    calls[0].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(writer).toHaveBeenCalledTimes(1);
    expect(store.isDirty()).toBe(true);
    expect(store.getSnapshot().status).toBe('saving');
    await vi.advanceTimersByTimeAsync(QUIET_SAVE_MS);
    expect(written(calls)).toEqual([
      ['en', true],
      ['fr', true],
    ]);
  });

  it('is written at once by a flush (a close or a quit), and one made during the flush before it answers', async () => {
    const { writer, calls } = manualWriter();
    const store = createWorkspaceStore(createDefaultWorkspace('en'), writer);
    store.update(withLocale('fr'), quiet);
    let answered = false;
    const flushed = store.flush().then((result) => {
      answered = true;
      return result;
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(written(calls)).toEqual([['fr', false]]);
    store.update(withLocale('ja'), quiet);
    calls[0].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(answered).toBe(false);
    expect(written(calls)).toEqual([
      ['fr', false],
      ['ja', false],
    ]);
    calls[1].resolve();
    expect(await flushed).toBe(true);
    await vi.advanceTimersByTimeAsync(QUIET_SAVE_MS * 2);
    expect(writer).toHaveBeenCalledTimes(2);
  });
});
