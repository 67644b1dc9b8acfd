import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../../testing/timeZones';
import { createDefaultWorkspace } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import {
  diaryCursorOf,
  diaryRowOf,
  markDiarySynced,
  mergeDiaryRows,
  normalizeDiary,
  pendingDiaryEntries,
  setDiaryCursor,
  setDiaryEntry,
  shownDiaryEntries,
  type DiaryJournal,
} from './diaryModel';
import { fetchDiaryRows, syncDiary, type DiarySyncContext } from './diarySync';

const T1 = '2026-03-01T08:00:00.000Z';
const T2 = '2026-03-01T09:00:00.000Z';
const T3 = '2026-03-01T10:00:00.000Z';
const PHOTO = { id: 'p1', fileName: 'a.jpg', mimeType: 'image/jpeg', storagePath: 'u/diary_p1.jpg' };

const journal = (): DiaryJournal => ({
  entries: {
    '2026-03-01': { dateKey: '2026-03-01', text: 'walk', updatedAt: T2, lastSyncedAt: T2 },
    '2026-03-02': { dateKey: '2026-03-02', text: '', updatedAt: T2, deletedAt: T2, lastSyncedAt: T2 },
    '2026-03-03': { dateKey: '2026-03-03', text: 'cat', photos: [PHOTO], updatedAt: T2 },
  },
  lastCloudCursor: '2026-03-01T00:00:00.000Z',
});

describeInTimeZones('diary journal', () => {
  it('reads the stored forms: damaged values, the older day-map layout, photos without an id', () => {
    expect(normalizeDiary(null)).toEqual({ entries: {} });
    expect(
      normalizeDiary({
        '2026-03-01': { text: 'old layout', updatedAt: T1 },
        '2026-3-2': { text: 'bad key' },
        '2026-03-04': 'not a record',
      }),
    ).toEqual({ entries: { '2026-03-01': { dateKey: '2026-03-01', text: 'old layout', updatedAt: T1 } } });
    const read = normalizeDiary({
      entries: {
        '2026-03-01': {
          text: 5,
          photos: [{ id: ' p ' }, { id: 'p' }, { fileName: 'x' }],
          deletedAt: '',
          lastSyncedAt: T1,
        },
      },
      lastCloudCursor: '',
    });
    expect(read).toEqual({
      entries: {
        '2026-03-01': {
          dateKey: '2026-03-01',
          text: '',
          updatedAt: '1970-01-01T00:00:00.000Z',
          lastSyncedAt: T1,
          photos: [{ id: 'p', fileName: 'p.jpg', mimeType: 'image/jpeg' }],
        },
      },
    });
  });

  it('writes a day: text keeps it, blank text clears it unless photos remain; the entry is pending', () => {
    const now = Date.parse(T3);
    let next = setDiaryEntry(journal(), '2026-03-01', 'walk and tea', now);
    expect(next.entries['2026-03-01']).toEqual({
      dateKey: '2026-03-01',
      text: 'walk and tea',
      updatedAt: T3,
    });
    next = setDiaryEntry(next, '2026-03-03', '  ', now);
    expect(next.entries['2026-03-03']).toEqual({
      dateKey: '2026-03-03',
      text: '  ',
      photos: [PHOTO],
      updatedAt: T3,
    });
    next = setDiaryEntry(next, '2026-03-03', '', now, []);
    expect(next.entries['2026-03-03']).toEqual({
      dateKey: '2026-03-03',
      text: '',
      updatedAt: T3,
      deletedAt: T3,
    });
    expect(setDiaryEntry(next, 'tomorrow', 'x', now)).toBe(next);
    expect(pendingDiaryEntries(next).map((e) => e.dateKey)).toEqual(['2026-03-01', '2026-03-03']);
  });

  it('makes rows: a cleared day has no body, a photo-only day an empty body, long text is cut in the row only', () => {
    const long = 'x'.repeat(100_005);
    const entries = setDiaryEntry(
      setDiaryEntry(journal(), '2026-03-04', long, Date.parse(T1)),
      '2026-03-03',
      '',
      Date.parse(T3),
    ).entries;
    expect(diaryRowOf('u', entries['2026-03-02'])).toEqual({
      user_id: 'u',
      day: '2026-03-02',
      body: null,
      updated_at: T2,
      deleted_at: T2,
    });
    expect(diaryRowOf('u', entries['2026-03-03'])).toEqual({
      user_id: 'u',
      day: '2026-03-03',
      body: '',
      updated_at: T3,
      deleted_at: null,
    });
    expect(diaryRowOf('u', entries['2026-03-04']).body).toHaveLength(100_000);
    expect(entries['2026-03-04'].text).toHaveLength(100_005);
  });

  // [name, row, the day's entry afterwards (or 'same')]
  const cases: [string, Record<string, unknown>, unknown][] = [
    [
      'a later row replaces the text',
      { day: '2026-03-01', body: 'run', updated_at: T3 },
      { dateKey: '2026-03-01', text: 'run', updatedAt: T3, lastSyncedAt: T3 },
    ],
    [
      'an equal time: the backend wins',
      { day: '2026-03-01', body: 'run', updated_at: T2 },
      { dateKey: '2026-03-01', text: 'run', updatedAt: T2, lastSyncedAt: T2 },
    ],
    ['an older row loses', { day: '2026-03-01', body: 'run', updated_at: T1 }, 'same'],
    [
      'a cleared day stays cleared against older text',
      { day: '2026-03-02', body: 'back?', updated_at: T1 },
      'same',
    ],
    [
      'a later deletion clears',
      { day: '2026-03-01', body: null, updated_at: T3, deleted_at: T3 },
      { dateKey: '2026-03-01', text: '', updatedAt: T3, deletedAt: T3, lastSyncedAt: T3 },
    ],
    [
      'a null body without content is a deletion',
      { day: '2026-03-01', body: null, updated_at: T3 },
      { dateKey: '2026-03-01', text: '', updatedAt: T3, deletedAt: T3, lastSyncedAt: T3 },
    ],
    [
      'the older layout: entry_date and content',
      { entry_date: '2026-03-01', content: 'old', updated_at: T3 },
      { dateKey: '2026-03-01', text: 'old', updatedAt: T3, lastSyncedAt: T3 },
    ],
    [
      'an empty body keeps the local photos',
      { day: '2026-03-03', body: '', updated_at: T3 },
      { dateKey: '2026-03-03', text: '', photos: [PHOTO], updatedAt: T3, lastSyncedAt: T3 },
    ],
    ['a malformed day is ignored', { day: '2026-3-1', body: 'x', updated_at: T3 }, 'same'],
  ];
  it.each(cases)('merge: %s', (_name, row, expected) => {
    const before = journal();
    const day = String(row.day ?? row.entry_date);
    const after = mergeDiaryRows(before, [row]);
    if (expected === 'same') expect(after.entries[day] ?? null).toEqual(before.entries[day] ?? null);
    else expect(after.entries[day]).toEqual(expected);
  });

  it('leaves the cursor to the pull; stores it in full beside the time older versions read', () => {
    const rows = [{ day: '2026-03-06', body: 'b', updated_at: T1, synced_at: '2026-03-01T00:05:00+00:00' }];
    expect(mergeDiaryRows(journal(), rows).lastCloudCursor).toBe('2026-03-01T00:00:00.000Z');
    const marked = markDiarySynced(journal(), new Map([['2026-03-03', T2]]));
    expect(marked.lastCloudCursor).toBe('2026-03-01T00:00:00.000Z');
    expect(pendingDiaryEntries(marked)).toEqual([]);

    expect(diaryCursorOf(journal())).toEqual({ at: '2026-03-01T00:00:00.000Z', after: [] });
    const cursor = { at: '2026-03-01T00:05:00.000001+00:00', after: ['2026-03-06'], reachedAt: T3 };
    const stored = setDiaryCursor(journal(), cursor);
    expect(stored.lastCloudCursor).toBe(cursor.at);
    expect(normalizeDiary(JSON.parse(JSON.stringify(stored)))).toEqual(stored);
    expect(diaryCursorOf(stored)).toEqual(cursor);
    expect(setDiaryCursor(stored, { ...cursor })).toBe(stored);
    // An older version that moved only the time leaves a full cursor that no longer agrees: the time counts.
    const older = normalizeDiary({ ...stored, lastCloudCursor: '2026-03-02T00:00:00Z' });
    expect(diaryCursorOf(older)).toEqual({ at: '2026-03-02T00:00:00Z', after: [] });
  });

  it('asks for rows after the cursor less two minutes while it is not settled, exactly after it once it is', async () => {
    const paths: string[] = [];
    const cloud = {
      request: async <T>(path: string) => {
        paths.push(path);
        return [] as T;
      },
    };
    const base =
      '/rest/v1/diary_entries?select=day%2Cbody%2Cupdated_at%2Cdeleted_at%2Csynced_at&user_id=eq.u';
    const order = '&order=synced_at.asc%2Cday.asc&limit=500';
    await fetchDiaryRows(cloud, 'u', { at: '2025-01-01T00:00:00.000Z', after: [] }, 0);
    await fetchDiaryRows(cloud, 'u', null, 0);
    const settled = {
      at: '2025-01-01T00:00:00.000Z',
      after: ['2024-12-31'],
      reachedAt: T1,
      settled: true as const,
    };
    await fetchDiaryRows(cloud, 'u', settled, 0);
    expect(paths).toEqual([
      `${base}&synced_at=gt.2024-12-31T23%3A58%3A00.000Z${order}`,
      base + order,
      `${base}&or=%28synced_at.gt.%222025-01-01T00%3A00%3A00.000Z%22%2Cand%28synced_at.eq.%222025-01-01T00%3A00%3A00.000Z%22%2Cday.gt.%222024-12-31%22%29%29${order}`,
    ]);
  });

  it('shows days with text or photos, newest first', () => {
    expect(shownDiaryEntries(journal()).map((e) => e.dateKey)).toEqual(['2026-03-03', '2026-03-01']);
  });
});

describe('diary pass', () => {
  const OWNER = 'supabase:u';
  function setup(onPush: () => void) {
    const document = createDefaultWorkspace('en');
    document.owner = OWNER;
    document.accounts[OWNER] = {
      tasks: [],
      deleted: {},
      chats: [],
      moodEntries: [],
      diaryJournal: journal(),
    };
    const store = createWorkspaceStore(document, () => undefined);
    const sent: { path: string; body?: unknown }[] = [];
    const context: DiarySyncContext = {
      store,
      userId: 'u',
      owner: OWNER,
      async request<T>(path: string, options: { body?: unknown } = {}) {
        sent.push({ path, body: options.body });
        if (!options.body)
          return [
            { day: '2026-03-09', body: 'remote', updated_at: T1, synced_at: '2026-03-01T00:09:00.000Z' },
          ] as T;
        onPush();
        return (options.body as { day: string }[]).map((row) => ({
          ...row,
          synced_at: '2026-03-01T00:10:00.000Z',
        })) as T;
      },
      ensure() {},
      updateRemote: (change) => store.update(change),
      now: Date.parse(T3),
    };
    const read = () => normalizeDiary(store.getSnapshot().data.accounts[OWNER].diaryJournal);
    return { store, context, sent, read };
  }

  it('keeps an edit made while the rows were out, pending for the next pass', async () => {
    const { store, context, sent, read } = setup(() =>
      store.update((doc) => ({
        ...doc,
        accounts: {
          ...doc.accounts,
          [OWNER]: {
            ...doc.accounts[OWNER],
            diaryJournal: setDiaryEntry(read(), '2026-03-03', 'cat and dog', Date.parse(T3)),
          },
        },
      })),
    );
    await syncDiary(context);
    expect((sent[1].body as { day: string; body: string }[]).map((r) => [r.day, r.body])).toEqual([
      ['2026-03-03', 'cat'],
    ]);
    const after = read();
    expect(after.entries['2026-03-03'].text).toBe('cat and dog');
    expect(after.entries['2026-03-09'].text).toBe('remote');
    expect(pendingDiaryEntries(after).map((e) => e.dateKey)).toEqual(['2026-03-03']);
    expect(after.lastCloudCursor).toBe('2026-03-01T00:09:00.000Z');
    expect(after.cloudCursor).toEqual({
      at: '2026-03-01T00:09:00.000Z',
      after: ['2026-03-09'],
      reachedAt: T3,
    });
  });

  it('writes nothing when the account changes while the rows are out', async () => {
    const { store, context, sent } = setup(() => undefined);
    const before = store.getSnapshot().data;
    let moved = false;
    const request = context.request;
    context.request = (async (path: string, options?: object) => {
      const answer = await request(path, options);
      moved = true;
      return answer;
    }) as typeof request;
    context.ensure = () => {
      if (moved) throw Object.assign(new Error('accountChanged'), { code: 'accountChanged' });
    };
    await expect(syncDiary(context)).rejects.toMatchObject({ code: 'accountChanged' });
    expect(sent).toHaveLength(1);
    expect(store.getSnapshot().data).toBe(before);
  });
});
