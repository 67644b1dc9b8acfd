import { describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import { createDefaultWorkspace, createEmptyAccount, type Account } from '../../model/workspace';
import { describeInTimeZones } from '../../testing/timeZones';
import { clearedDocument } from './clearData';
import { exportFileName, importKind } from './files';
import { findOverlaps, overlapQuestion, timedSpan } from './overlap';
import {
  applyUndo,
  deleteWithSnapshots,
  tasksBeforeDelete,
  trashItems,
  trashSnapshotsOf,
  type DeleteUndo,
} from './trash';

const NOW = Date.UTC(2025, 4, 1, 8);
const task = (fields: Partial<Task>) => createTask({ title: 'Task', ...fields }, NOW);
const account = (tasks: Task[]): Account => ({ ...createEmptyAccount(), tasks });

describeInTimeZones('overlap check', () => {
  const edited = task({ id: 'edited', startTime: '2025-05-02T10:00', endTime: '2025-05-02T11:00' });

  it.each([
    ['a reminder', { taskType: 'reminder' as const }],
    ['an all-day task', { calendarAllDay: true }],
    ['a date-only start', { startTime: '2025-05-02', endTime: '2025-05-02T11:00' }],
    ['an end before the start', { startTime: '2025-05-02T11:00', endTime: '2025-05-02T10:00' }],
  ])('never checks %s', (_name, fields) => {
    expect(
      timedSpan(task({ startTime: '2025-05-02T10:00', endTime: '2025-05-02T11:00', ...fields })),
    ).toBeNull();
  });

  it('lists open tasks whose time meets the edited span, in list order, and skips the rest', () => {
    const tasks = [
      task({ id: 'touching', title: 'Touching', startTime: '2025-05-02T11:00', endTime: '2025-05-02T12:00' }),
      task({ id: 'b', title: 'Inside', startTime: '2025-05-02T10:15', endTime: '2025-05-02T10:45' }),
      task({
        id: 'done',
        title: 'Done',
        isCompleted: true,
        startTime: '2025-05-02T10:00',
        endTime: '2025-05-02T11:00',
      }),
      task({
        id: 'archived',
        archivedAt: '2025-04-01T00:00:00.000Z',
        startTime: '2025-05-02T10:00',
        endTime: '2025-05-02T11:00',
      }),
      task({ id: 'edited', title: 'Itself', startTime: '2025-05-02T10:00', endTime: '2025-05-02T11:00' }),
      task({
        id: 'series',
        title: 'Daily stand-up',
        recurrenceFrequency: 'daily',
        recurrenceStartDate: '2025-04-28',
        startTime: '2025-04-28T10:30',
        endTime: '2025-04-28T10:45',
      }),
      task({
        id: 'series-done',
        title: 'Done that day',
        recurrenceFrequency: 'daily',
        recurrenceStartDate: '2025-04-28',
        startTime: '2025-04-28T10:30',
        endTime: '2025-04-28T10:45',
        completedDates: ['2025-05-02'],
      }),
    ];
    expect(findOverlaps(edited, tasks).map((t) => t.title)).toEqual(['Inside', 'Daily stand-up']);
    expect(findOverlaps({ ...edited, id: 'edited::2025-05-02' }, tasks).map((t) => t.id)).not.toContain(
      'edited',
    );
  });
});

describe('overlap question', () => {
  it('names the first three and ends with an ellipsis when there are more', () => {
    const many = ['A', 'B', 'C', 'D', 'E'].map((title) => task({ title }));
    expect(overlapQuestion('en', many)).toBe(
      'This time overlaps another task. Save anyway?\n\n• A\n• B\n• C\n…',
    );
    expect(overlapQuestion('zh-TW', many.slice(0, 1))).toBe('這個時段與其他任務重疊。仍要保存嗎？\n\n• A');
  });
});

describe('trash', () => {
  const undoFor = (before: Task[], after: Account): DeleteUndo => ({
    owner: 'guest',
    before,
    after: after.tasks,
    deletedIds: before.map((t) => t.id),
    notice: 'Deleted. You can undo.',
  });

  it('keeps the newest 100 snapshots; an older tombstone stays but is not offered for restoring', () => {
    let acc = account(Array.from({ length: 101 }, (_, i) => task({ id: `t${i}`, title: `Task ${i}` })));
    for (let i = 0; i < 101; i += 1) {
      const target = acc.tasks.find((t) => t.id === `t${i}`)!;
      acc = deleteWithSnapshots(acc, [target], [target], NOW + i * 1000);
    }
    expect(Object.keys(acc.deleted)).toHaveLength(101);
    expect(Object.keys(trashSnapshotsOf(acc))).toHaveLength(100);
    expect(Object.hasOwn(trashSnapshotsOf(acc), 't0')).toBe(false);
    const offered = trashItems(acc).map((item) => item.id);
    expect(offered).toHaveLength(100);
    expect(offered).not.toContain('t0');
  });

  it('creates no snapshot for one deleted day of a series, and undo puts the series back only while unchanged', () => {
    const series = task({
      id: 's',
      recurrenceFrequency: 'daily',
      recurrenceStartDate: '2025-05-01',
      startTime: '2025-05-01T09:00',
    });
    const before = account([series]);
    const after = deleteWithSnapshots(before, [series], [series], NOW + 1000, 'single', '2025-05-03');
    expect(trashSnapshotsOf(after)).toEqual({});
    const undo = undoFor([series], after);
    const copy = { ...series, updatedAt: new Date(NOW + 2000).toISOString() };
    const restored = applyUndo(after, undo, new Map([['s', copy]]), NOW + 2000);
    expect(restored.tasks[0].recurrenceState?.exceptions ?? {}).toEqual({});

    const edited = {
      ...after,
      tasks: [{ ...after.tasks[0], title: 'Edited later', updatedAt: new Date(NOW + 1500).toISOString() }],
    };
    expect(applyUndo(edited, undo, new Map([['s', copy]]), NOW + 2000).tasks[0].title).toBe('Edited later');
  });

  it('undo brings a whole task back under a new id and drops its snapshot, never its tombstone', () => {
    const original = task({ id: 'a', title: 'Plan trip' });
    const before = account([original]);
    const after = deleteWithSnapshots(before, [original], tasksBeforeDelete(before, [original]), NOW + 1000);
    expect(trashItems(after).map((item) => item.title)).toEqual(['Plan trip']);
    const copy = { ...original, id: 'a-copy', updatedAt: new Date(NOW + 2000).toISOString() };
    const restored = applyUndo(after, undoFor([original], after), new Map([['a', copy]]), NOW + 2000);
    expect(restored.tasks.map((t) => t.id)).toEqual(['a-copy']);
    expect(Object.hasOwn(restored.deleted, 'a')).toBe(true);
    expect(trashItems(restored)).toEqual([]);
  });
});

describe('clearing local data', () => {
  it('empties the guest account, keeps its sync choice, adds no journal and resets the assistant', () => {
    const document = createDefaultWorkspace('en');
    document.accounts.guest = { ...account([task({ id: 'x' })]), cloudSyncEnabled: false, aiConsent: true };
    document.settings = {
      ...document.settings,
      aiConsent: true,
      assistantPermissions: { add: true, edit: true, complete: true, delete: true, confirm: false },
    };
    document.timer = { owner: 'guest', taskId: 'x', durationMs: 60_000, remainingMs: 60_000, endsAt: null };
    const cleared = clearedDocument(document, 'guest');
    expect(cleared.accounts.guest).toEqual({ ...createEmptyAccount(), cloudSyncEnabled: false });
    expect(cleared.timer).toBeNull();
    expect(cleared.settings.aiConsent).toBe(false);
    expect(cleared.settings.assistantPermissions).toEqual({
      add: false,
      edit: false,
      complete: false,
      delete: false,
      confirm: true,
    });
  });

  it('gives a signed-in owner a fresh backup journal and leaves other owners and their timer alone', () => {
    const document = createDefaultWorkspace('en');
    document.accounts['supabase:u1'] = account([task({ id: 'y' })]);
    document.timer = { owner: 'guest', taskId: 'z', durationMs: 60_000, remainingMs: 60_000, endsAt: null };
    const cleared = clearedDocument(document, 'supabase:u1');
    expect(cleared.accounts['supabase:u1'].accountBackup).toMatchObject({
      version: 1,
      sequence: 0,
      draftsImported: true,
    });
    expect(cleared.timer).toBe(document.timer);
    expect(cleared.settings).toBe(document.settings);
  });
});

describe('files', () => {
  it.each([
    ['Calendar.ICS', 'calendar'],
    ['tasks.csv', 'csv'],
    ['notes.TXT', 'json'],
    ['backup', 'json'],
  ])('reads %s as %s', (name, kind) => {
    expect(importKind(name)).toBe(kind);
  });

  it('names exports by the day', () => {
    expect(exportFileName('2025-05-01', 'ics')).toBe('Quillora-2025-05-01.ics');
  });
});
