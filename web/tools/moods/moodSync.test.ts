import { describe, expect, it } from 'vitest';
import { createDefaultWorkspace, type WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { setMood } from './moodModel';
import { syncMoodEntries, type MoodSyncCache, type MoodSyncContext } from './moodSync';

const USER = '11111111-2222-3333-4444-555555555555';
const OWNER = `supabase:${USER}`;
const T1 = '2026-03-01T08:00:00.000Z';
const T2 = '2026-03-01T09:00:00.000Z';

class HttpError extends Error {
  constructor(public status: number) {
    super(`status ${status}`);
  }
}

type Answer = unknown[] | HttpError | ((path: string, body: unknown) => unknown);

function setup(answers: Answer[], cache: MoodSyncCache = {}) {
  const document: WorkspaceDocument = createDefaultWorkspace('en');
  document.owner = OWNER;
  document.accounts[OWNER] = { tasks: [], deleted: {}, chats: [], moodEntries: [] };
  const store = createWorkspaceStore(document, () => undefined);
  const sent: { method: string; path: string; body?: unknown }[] = [];
  let changed = false;
  const context: MoodSyncContext = {
    store,
    userId: USER,
    owner: OWNER,
    cache,
    id: () => 'new-id',
    async request<T>(path: string, options: { method?: string; body?: unknown } = {}) {
      sent.push({ method: options.method ?? 'GET', path, body: options.body });
      const answer = answers.shift() ?? [];
      if (answer instanceof HttpError) throw answer;
      return (typeof answer === 'function' ? answer(path, options.body) : answer) as T;
    },
    ensure() {
      if (changed) throw Object.assign(new Error('accountChanged'), { code: 'accountChanged' });
    },
    updateRemote: (change) => store.update(change),
  };
  const edit = (day: string, mood: 'happy' | 'sad', at: string) =>
    store.update((doc) => ({
      ...doc,
      accounts: {
        ...doc.accounts,
        [OWNER]: setMood(doc.accounts[OWNER], day, mood, '', Date.parse(at), () => 'local'),
      },
    }));
  const account = () => store.getSnapshot().data.accounts[OWNER];
  return { context, sent, edit, account, switchAccount: () => (changed = true) };
}

const row = (day: string, mood: string | null, updatedAt: string, syncedAt?: string) => ({
  day,
  mood,
  updated_at: updatedAt,
  deleted_at: mood === null ? updatedAt : null,
  ...(syncedAt ? { synced_at: syncedAt } : {}),
});

describe('mood pass', () => {
  it('reads fully, merges, pushes the local days, then reads incrementally from the server time less 120 s', async () => {
    const { context, sent, edit, account } = setup([
      [row('2026-03-02', 'sad', T1, '2025-01-01T00:00:00.000Z')],
    ]);
    edit('2026-03-01', 'happy', T2);
    expect(await syncMoodEntries(context)).toEqual({ pushed: 1 });
    expect(sent[0].path).toBe(
      `/rest/v1/mood_entries?select=day%2Cmood%2Cupdated_at%2Cdeleted_at%2Csynced_at&user_id=eq.${USER}&order=synced_at.asc%2Cday.asc&limit=500`,
    );
    expect(sent[1]).toEqual({
      method: 'POST',
      path: '/rest/v1/mood_entries?on_conflict=user_id,day',
      body: { user_id: USER, day: '2026-03-01', mood: 'happy', updated_at: T2, deleted_at: null },
    });
    expect(account().moodEntries.map((e) => [e.day, e.mood])).toEqual([
      ['2026-03-01', 'happy'],
      ['2026-03-02', 'sad'],
    ]);
    expect(sent).toHaveLength(2);

    await syncMoodEntries(context);
    expect(sent[2].path).toContain(
      '&synced_at=gt.2024-12-31T23%3A58%3A00.000Z&order=synced_at.asc%2Cday.asc&limit=500',
    );
    expect(sent).toHaveLength(3);
  });

  it('reads a full incremental page on from its last row instead of reading everything again', async () => {
    const cursor = { at: '2026-03-01T00:00:00.000Z', after: ['2026-01-01'] };
    const cache: MoodSyncCache = {
      userId: USER,
      rows: new Map([['2026-01-01', row('2026-01-01', 'happy', T1)]]),
      cursor,
      unsupported: false,
    };
    const days = Array.from({ length: 501 }, (_, i) =>
      new Date(Date.UTC(2024, 0, 1 + i)).toISOString().slice(0, 10),
    );
    const burst = days.map((day) => row(day, 'sad', T1, '2026-03-01T00:01:00.000001+00:00'));
    const { context, sent } = setup([burst.slice(0, 500), burst.slice(500)], cache);
    await syncMoodEntries(context);
    const gets = sent.filter((s) => s.method === 'GET').map((s) => decodeURIComponent(s.path));
    expect(gets).toHaveLength(2);
    expect(gets[0]).toContain('&synced_at=gt.2026-02-28T23:58:00.000Z&');
    expect(gets[1]).toContain(
      `&or=(synced_at.gt."2026-03-01T00:01:00.000001+00:00",and(synced_at.eq."2026-03-01T00:01:00.000001+00:00",day.gt."${days[499]}"))`,
    );
    expect(cache.rows!.size).toBe(502);
    expect(cache.cursor).toMatchObject({ at: '2026-03-01T00:01:00.000001+00:00', after: [days[500]] });
  });

  it('lists a table without the server-time column by day, until a forced pass tries the column again', async () => {
    const cache: MoodSyncCache = {
      userId: USER,
      rows: new Map([['2026-01-01', row('2026-01-01', 'happy', T1)]]),
      cursor: { at: '2026-03-01T00:00:00.000Z', after: [] },
      unsupported: false,
    };
    const again = setup([new HttpError(400), [row('2026-01-01', 'happy', T1)]], cache);
    await syncMoodEntries(again.context);
    expect(again.sent.map((s) => decodeURIComponent(s.path.split('&')[0]))).toEqual([
      '/rest/v1/mood_entries?select=day,mood,updated_at,deleted_at,synced_at',
      '/rest/v1/mood_entries?select=day,mood,updated_at,deleted_at',
    ]);
    expect(again.sent[1].path).toContain('&order=day.asc&limit=500');
    expect(again.context.cache.unsupported).toBe(true);
    // Remembered until a forced full read tries the column again.
    again.sent.length = 0;
    await syncMoodEntries(again.context);
    expect(again.sent[0].path).toContain('select=day%2Cmood%2Cupdated_at%2Cdeleted_at&');
    again.sent.length = 0;
    await syncMoodEntries({ ...again.context, full: true });
    expect(again.sent[0].path).toContain('deleted_at%2Csynced_at&');
  });

  it('ends on any other failure, and writes nothing after an account change', async () => {
    const failing = setup([new HttpError(500)]);
    await expect(syncMoodEntries(failing.context)).rejects.toMatchObject({ status: 500 });

    const moved = setup([
      () => {
        moved.switchAccount();
        return [row('2026-03-05', 'sad', T1)];
      },
    ]);
    await expect(syncMoodEntries(moved.context)).rejects.toMatchObject({ code: 'accountChanged' });
    expect(moved.account().moodEntries).toEqual([]);
  });

  it('sends a row only while it is still the live value; a newer edit is sent in the next iteration', async () => {
    const { context, sent, edit, account } = setup([
      [],
      () => {
        // While the first row is out, the user changes the second day.
        edit('2026-03-02', 'happy', '2026-03-01T12:00:00.000Z');
        return [];
      },
    ]);
    edit('2026-03-01', 'happy', T1);
    edit('2026-03-02', 'sad', T2);
    expect(await syncMoodEntries(context)).toEqual({ pushed: 2 });
    const posts = sent.filter((s) => s.method === 'POST').map((s) => s.body as { day: string; mood: string });
    expect(posts.map((p) => [p.day, p.mood])).toEqual([
      ['2026-03-01', 'happy'],
      ['2026-03-02', 'happy'],
    ]);
    expect(account().moodEntries.find((e) => e.day === '2026-03-02')?.mood).toBe('happy');
  });
});
