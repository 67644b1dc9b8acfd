import { describe, expect, it } from 'vitest';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import { signedInDocument, USER_A } from '../testing/fixtures';
import { ownerOf } from '../config';
import type { Task } from '../../model/task';
import {
  MAX_REMOTE_LEAD_MS,
  newestRowTime,
  noteRemoteClock,
  remoteClockOf,
  stampLocalEdit,
} from './editClock';
import { mergeTaskPull, needsTaskPush } from './taskMerge';
import { taskRowForUpload } from './taskRows';

const OWNER = ownerOf(USER_A);
const SEEN = Date.parse('2026-03-01T10:00:00.000Z');
const iso = (ms: number) => new Date(ms).toISOString();
const SLOW = iso(SEEN - 300_000);
const AFTER = iso(SEEN + 1);

function documentWith(account: Partial<Account>, seen: number | null = SEEN): WorkspaceDocument {
  const document = signedInDocument(USER_A);
  const base = { ...document.accounts[OWNER], ...account };
  const withClock = seen === null ? base : { ...base, remoteClock: iso(seen) };
  return { ...document, accounts: { ...document.accounts, [OWNER]: withClock } };
}

function edit(before: WorkspaceDocument, change: Partial<Account>): WorkspaceDocument {
  return { ...before, accounts: { ...before.accounts, [OWNER]: { ...before.accounts[OWNER], ...change } } };
}

const task = (id: string, updatedAt: string) => ({ id, title: id, createdAt: updatedAt, updatedAt });

describe('the edit clock', () => {
  it.each([
    ['a task edited on a slow clock', { tasks: [task('t', SLOW)] }, (a: Account) => a.tasks[0].updatedAt],
    [
      'a new mood day',
      { moodEntries: [{ id: 'm', day: '2026-03-01', mood: 'happy', note: '', createdAt: SLOW }] },
      (a: Account) => a.moodEntries[0].createdAt,
    ],
    [
      'a cleared mood day',
      { moodDeleted: { '2026-03-01': SLOW } },
      (a: Account) => a.moodDeleted!['2026-03-01'],
    ],
    [
      'a cleared diary day (its clearing time follows)',
      {
        diaryJournal: {
          entries: { '2026-03-01': { dateKey: '2026-03-01', text: '', updatedAt: SLOW, deletedAt: SLOW } },
        },
      },
      (a: Account) => {
        const entry = (
          a.diaryJournal as { entries: Record<string, { updatedAt: string; deletedAt: string }> }
        ).entries['2026-03-01'];
        expect(entry.deletedAt).toBe(entry.updatedAt);
        return entry.updatedAt;
      },
    ],
    [
      'an expense entry and a deletion',
      {
        expenseLedger: {
          entries: { e: { id: 'e', updatedAt: SLOW } },
          cleared: { g: SLOW },
          pending: {},
          cloud: null,
        },
      },
      (a: Account) => {
        const ledger = a.expenseLedger as {
          entries: Record<string, { updatedAt: string }>;
          cleared: Record<string, string>;
        };
        expect(ledger.cleared.g).toBe(AFTER);
        return ledger.entries.e.updatedAt;
      },
    ],
    [
      'a category entry',
      { categoryMetadata: { version: 1, entries: { Travel: { updatedAt: SLOW } } } },
      (a: Account) =>
        (a.categoryMetadata as { entries: Record<string, { updatedAt: string }> }).entries.Travel.updatedAt,
    ],
  ] as const)('stamps %s 1 ms after the newest remote time seen', (_name, change, read) => {
    const before = documentWith({});
    const after = stampLocalEdit(before, edit(before, change as Partial<Account>));
    expect(read(after.accounts[OWNER])).toBe(AFTER);
  });

  it('keeps a time already later, and goes past the record’s own previous version when that is later still', () => {
    const before = documentWith({
      tasks: [task('t', iso(SEEN + 60_000)) as never, task('u', SLOW) as never],
    });
    const late = iso(SEEN + 90_000);
    const after = stampLocalEdit(
      before,
      edit(before, { tasks: [task('t', SLOW), task('u', late)] as never }),
    );
    expect(after.accounts[OWNER].tasks.map((t) => t.updatedAt)).toEqual([iso(SEEN + 60_000 + 1), late]);
  });

  it('finds an edited task’s previous version however the list moved around it', () => {
    const kept = iso(SEEN + 60_000);
    const tasks = ['a', 'b', 'c', 'd', 'e', 'g'].map((id) => task(id, kept));
    const before = documentWith({ tasks: tasks as never });
    // 'b' goes, 'd' is edited on a slow clock, 'f' comes before the last: 'c', 'd' and 'e' move up.
    const next = [tasks[0], tasks[2], task('d', SLOW), tasks[4], task('f', SLOW), tasks[5]];
    const after = stampLocalEdit(before, edit(before, { tasks: next as never })).accounts[OWNER].tasks;
    expect(after.map((t) => t.updatedAt)).toEqual([kept, kept, iso(SEEN + 60_000 + 1), kept, AFTER, kept]);
    expect(after[1]).toBe(tasks[2]);
    expect(after[5]).toBe(tasks[5]);
  });

  it('leaves alone: unchanged records, a remote change of the owner, an account that has seen nothing', () => {
    const untouched = task('t', SLOW);
    const before = documentWith({ tasks: [untouched as never] });
    const same = edit(before, { tasks: [untouched as never], chats: [] });
    expect(stampLocalEdit(before, same)).toBe(same);
    const other = { ...edit(before, { tasks: [task('t', iso(1))] as never }), owner: 'guest' };
    expect(stampLocalEdit(before, other)).toBe(other);
    const unseen = documentWith({}, null);
    const changed = edit(unseen, { tasks: [task('t', SLOW)] as never });
    expect(stampLocalEdit(unseen, changed)).toBe(changed);
  });

  it('before any backend time was seen, an edit on a clock set back still comes after the record’s previous version', () => {
    const own = iso(SEEN);
    const before = documentWith({ tasks: [task('t', own) as never], diaryJournal: undefined }, null);
    const after = stampLocalEdit(before, edit(before, { tasks: [task('t', SLOW)] as never }));
    expect(after.accounts[OWNER].tasks[0].updatedAt).toBe(iso(SEEN + 1));
    expect(after.accounts[OWNER].remoteClock).toBeUndefined();
  });

  it('keeps a burst of 100 edits of one task within 100 ms of the hybrid now', () => {
    // A clock far behind what the device saw (its edits all carry one time of that clock), and a
    // clock that runs on by a millisecond an edit.
    for (const [clockAt, seen] of [
      [(_n: number) => SEEN - 300_000, SEEN],
      [(n: number) => SEEN + 5_000 + n, SEEN],
    ] as const) {
      let document = documentWith({ tasks: [task('t', iso(SEEN - 600_000)) as never] }, seen);
      for (let n = 1; n <= 100; n += 1) {
        const previous = document.accounts[OWNER].tasks[0];
        const change = { tasks: [{ ...previous, title: `edit ${n}`, updatedAt: iso(clockAt(n)) }] as never };
        document = stampLocalEdit(document, edit(document, change));
        const stamp = Date.parse(document.accounts[OWNER].tasks[0].updatedAt!);
        const hybridNow = Math.max(clockAt(n), seen + 1);
        expect(stamp).toBeGreaterThan(Date.parse(previous.updatedAt!));
        expect(stamp).toBeGreaterThanOrEqual(hybridNow);
        expect(stamp - hybridNow).toBeLessThan(100);
      }
    }
  });

  it('lets an edit made 3 s later on another device win on both devices after 20 quick edits here', () => {
    // Both devices saw the backend at SEEN and their clocks agree. Here, 20 edits of one task
    // within 200 ms; there, one edit of the same task 3 s after the first edit here.
    const pulled = { ...task('t', iso(SEEN)), structure: undefined } as unknown as Task;
    let here = documentWith({ tasks: [pulled] });
    for (let n = 1; n <= 20; n += 1) {
      const change = {
        tasks: [{ ...here.accounts[OWNER].tasks[0], title: `here ${n}`, updatedAt: iso(SEEN + 10 * n) }],
      };
      here = stampLocalEdit(here, edit(here, change as never));
    }
    const there = documentWith({ tasks: [pulled] });
    const later = stampLocalEdit(
      there,
      edit(there, { tasks: [{ ...pulled, title: 'there', updatedAt: iso(SEEN + 3_010) }] }),
    );
    const mine = here.accounts[OWNER].tasks[0];
    const theirs = later.accounts[OWNER].tasks[0];
    expect(Date.parse(mine.updatedAt!) - (SEEN + 200)).toBeLessThan(100);

    // Each device pulls the other's version.
    const keepNone = () => false;
    const rowOf = (t: Task) => taskRowForUpload(t, 'user');
    const onHere = mergeTaskPull([mine], {}, [rowOf(theirs)], [mine], keepNone, SEEN).tasks[0];
    const onThere = mergeTaskPull([theirs], {}, [rowOf(mine)], [theirs], keepNone, SEEN).tasks[0];
    expect([onHere.title, onThere.title]).toEqual(['there', 'there']);
    expect(needsTaskPush(rowOf(mine), onThere, undefined)).toBe(true);
    expect(needsTaskPush(rowOf(theirs), onHere, undefined)).toBe(false);
  });

  it('moves the remote clock forward only, never to a time far ahead of this device', () => {
    const document = documentWith({}, SEEN);
    const rows = [
      { updated_at: '2026-03-01T10:05:00.123456+00:00' },
      { synced_at: '2026-03-01T10:06:00Z' },
      { updated_at: 'soon' },
    ];
    expect(newestRowTime(rows)).toBe(Date.parse('2026-03-01T10:06:00Z'));
    const moved = noteRemoteClock(document, OWNER, newestRowTime(rows), SEEN);
    expect(remoteClockOf(moved.accounts[OWNER])).toBe(Date.parse('2026-03-01T10:06:00Z'));
    expect(noteRemoteClock(moved, OWNER, SEEN, SEEN)).toBe(moved);
    expect(noteRemoteClock(document, OWNER, SEEN + MAX_REMOTE_LEAD_MS + 1, SEEN)).toBe(document);
    expect(noteRemoteClock(document, 'supabase:someone-else', SEEN + 1, SEEN)).toBe(document);
  });
});
