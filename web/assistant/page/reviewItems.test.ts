import { describe, expect, it } from 'vitest';
import { isCloudError } from '../../cloud';
import { buildTask, buildWorkspace, FIXTURE_NOW } from '../../testing';
import { describeInTimeZones } from '../../testing/timeZones';
import type { Account } from '../../model/workspace';
import type { Task } from '../../model/task';
import {
  applyTaskActions,
  dispatchToolAction,
  readToolActions,
  scheduleInterval,
  scheduleWarnings,
  setActionReviewStatus,
  toReviewItems,
  undoTaskActions,
  type ReviewItem,
} from './reviewItems';
import { isValidOutfit, withAccessory, withSkin } from './outfit';

const ALL = { add: true, edit: true, complete: true, delete: true, confirm: true };
const daily = { recurrenceFrequency: 'daily' as const, recurrenceStartDate: '2025-01-01' };

function accountWith(tasks: Array<Partial<Task>>, items: ReviewItem[] = []): Account {
  const doc = buildWorkspace({ tasks });
  const account = doc.accounts[doc.owner];
  const messages = [
    {
      id: 'm1',
      role: 'assistant' as const,
      content: 'x',
      createdAt: '2025-01-06T09:00:00.000Z',
      taskActions: items,
    },
  ];
  return { ...account, chats: [{ id: 't1', title: 't', messages, updatedAt: '2025-01-06T09:00:00.000Z' }] };
}

const code = (run: () => unknown): string => {
  try {
    run();
    return 'ok';
  } catch (error) {
    return isCloudError(error) ? error.code : String((error as Error).message);
  }
};

describe('applying task actions', () => {
  const item = (type: ReviewItem['type'], taskId: string, extra: Partial<ReviewItem> = {}): ReviewItem => ({
    id: `${type}-${taskId}`,
    type,
    taskId,
    task: { title: 'Renamed' },
    reviewStatus: 'proposed',
    ...extra,
  });
  const tasks: Array<Partial<Task>> = [
    { id: 'plain', title: 'Plain' },
    { id: 'shared', title: 'Shared', sharedTaskRole: 'assigned' } as Partial<Task>,
    { id: 'assigned', title: 'Assigned', assignmentId: 'a1' } as Partial<Task>,
    { id: 'archived', title: 'Archived', archivedAt: '2025-01-01T00:00:00.000Z' } as Partial<Task>,
    { id: 'parcel', title: 'Parcel', structure: { parcel: { codes: ['X1'] } } } as Partial<Task>,
    { id: 'daily', title: 'Daily', ...daily },
  ];

  it.each([
    ['a switched-off type', item('edit', 'plain'), { ...ALL, edit: false }, 'consent'],
    ['a missing target', item('delete', 'gone'), ALL, 'invalid'],
    ['a shared target', item('edit', 'shared'), ALL, 'invalid'],
    ['an assigned target', item('complete', 'assigned'), ALL, 'invalid'],
    ['an archived target', item('delete', 'archived'), ALL, 'invalid'],
    ['a parcel', item('edit', 'parcel'), ALL, 'invalid'],
    ['editing a repeating task', item('edit', 'daily'), ALL, 'invalid'],
    ['deleting a repeating task', item('delete', 'daily'), ALL, 'invalid'],
    [
      'a one-off completion with a day',
      item('complete', 'plain', { occurrenceDay: '2025-01-06' }),
      ALL,
      'conflict',
    ],
    ['a repeating completion without a day', item('complete', 'daily'), ALL, 'conflict'],
    [
      'a day the series does not reach',
      item('complete', 'daily', { occurrenceDay: '2024-12-01' }),
      ALL,
      'conflict',
    ],
  ])('refuses %s', (_name, given, permissions, expected) => {
    expect(code(() => applyTaskActions(accountWith(tasks), [given], permissions, FIXTURE_NOW))).toBe(
      expected,
    );
  });

  it('completes a series on its day, and a second completion changes nothing', () => {
    const done = applyTaskActions(
      accountWith(tasks),
      [item('complete', 'daily', { occurrenceDay: '2025-01-05' })],
      ALL,
      FIXTURE_NOW,
    );
    const again = applyTaskActions(
      done,
      [item('complete', 'daily', { occurrenceDay: '2025-01-05' })],
      ALL,
      FIXTURE_NOW + 5,
    );
    expect(again.tasks).toEqual(done.tasks);
    expect(done.tasks.find((t) => t.id === 'daily')?.completedDates).toContain('2025-01-05');
  });

  it('gives a repeating completion without a day the day of the message', () => {
    const [made] = toReviewItems(
      [{ type: 'complete', taskId: 'daily', task: {} }],
      accountWith(tasks).tasks,
      FIXTURE_NOW,
    );
    expect(made).toMatchObject({
      title: 'Daily',
      reviewStatus: 'proposed',
      occurrenceDay: expect.stringMatching(/^2025-01-0[56]$/),
    });
  });
});

describe('statuses and undo', () => {
  const proposed: ReviewItem = { id: 'i1', type: 'delete', taskId: 'plain', reviewStatus: 'proposed' };

  it('refuses a card acted on from a stale view, duplicate ids and unknown items', () => {
    const account = accountWith([{ id: 'plain', title: 'Plain' }], [proposed, 'not an item' as never]);
    const done = setActionReviewStatus(account, 't1', 'm1', [proposed], () => 'done', FIXTURE_NOW);
    expect((done.chats[0].messages[0].taskActions as unknown[])[1]).toBe('not an item');
    for (const items of [[proposed], [proposed, proposed], [{ ...proposed, id: 'other' }]])
      expect(code(() => setActionReviewStatus(done, 't1', 'm1', items, () => 'done', FIXTURE_NOW))).toBe(
        'conflict',
      );
  });

  it('brings a deleted task back under a new id and refuses once the tasks moved on', () => {
    const before = accountWith([{ id: 'plain', title: 'Plain' }], [proposed]);
    const marked = setActionReviewStatus(before, 't1', 'm1', [proposed], () => 'done', FIXTURE_NOW);
    const after = applyTaskActions(marked, [proposed], ALL, FIXTURE_NOW);
    const record = {
      before,
      after,
      threadId: 't1',
      messageId: 'm1',
      items: [{ ...proposed, reviewStatus: 'done' as const }],
    };
    const undone = undoTaskActions(after, record, FIXTURE_NOW + 10);
    expect(undone.tasks.map((t) => t.title)).toEqual(['Plain']);
    expect(undone.tasks[0].id).not.toBe('plain');
    expect(Object.hasOwn(undone.deleted, 'plain')).toBe(true);
    const touched = { ...after, tasks: [...after.tasks, buildTask({ title: 'New elsewhere' })] };
    expect(code(() => undoTaskActions(touched, record, FIXTURE_NOW + 10))).toBe('conflict');
  });
});

describe('tool actions and outfits', () => {
  it('reads tool actions from both lists and dispatches only known types', () => {
    const read = readToolActions({
      toolActions: [
        { type: 'add_memo', payload: ['x'] },
        { type: 'launch', payload: {} },
      ],
      actions: [{ type: 'edit', taskId: 'a' }, { type: 'add_wish' }],
    });
    expect(read).toEqual([
      { type: 'add_memo', payload: {} },
      { type: 'add_wish', payload: {} },
    ]);
    const seen: string[] = [];
    expect(dispatchToolAction(read[0], { onAddMemo: () => seen.push('memo') })).toBe(true);
    expect(dispatchToolAction({ type: 'launch', payload: {} }, { onAddMemo: () => seen.push('x') })).toBe(
      false,
    );
    expect(dispatchToolAction(read[1], {})).toBe(false);
    expect(seen).toEqual(['memo']);
  });

  it('builds outfits over a valid stored one, or over the default', () => {
    const stored = { skin: 'sakura', accessory: 'chefHat', accessories: ['chefHat'] };
    expect(withSkin(stored, 'gold')).toEqual({
      skin: 'gold',
      accessory: 'chefHat',
      accessories: ['chefHat'],
    });
    expect(withAccessory(stored, null)).toEqual({ skin: 'sakura', accessory: null });
    expect(withAccessory({ skin: '9lives' }, 'redScarf')).toEqual({ skin: 'default', accessory: 'redScarf' });
    expect(withSkin([], 'soda')).toEqual({ skin: 'soda', accessory: null });
    expect(isValidOutfit({ skin: 'a', accessories: Array(9).fill('b') })).toBe(false);
    expect(isValidOutfit({ skin: 'a', extra: 'x'.repeat(2000) })).toBe(false);
  });
});

describeInTimeZones('schedule warnings', () => {
  // Wall-clock times of the device's zone, built inside the tests.
  const local = (text: string) => new Date(text).getTime();
  const MIN = 60_000;

  it.each([
    ['10:00 to 10:00 without estimate', { scheduledEnd: '2025-03-03T10:00', estimatedMinutes: 0 }, 30],
    ['an estimate of 5', { estimatedMinutes: 5 }, 15],
    ['an estimate of 90', { estimatedMinutes: 90 }, 90],
    ['an end after the start', { scheduledEnd: '2025-03-03T11:15', estimatedMinutes: 5 }, 75],
    ['an end time of the older fields', { endTime: '2025-03-03T10:20' }, 20],
  ])('counts %s', (_name, fields, minutes) => {
    const span = scheduleInterval({ scheduledStart: '2025-03-03T10:00', ...fields });
    expect(span).toEqual({
      startMs: local('2025-03-03T10:00'),
      endMs: local('2025-03-03T10:00') + minutes * MIN,
    });
  });

  it('has no interval without a date-time start', () => {
    for (const fields of [
      {},
      { scheduledStart: '2025-03-03' },
      { startTime: 'soon' },
      { scheduledStart: '' },
    ])
      expect(scheduleInterval(fields)).toBeNull();
    expect(scheduleInterval({ scheduledStart: '', startTime: '2025-03-03T08:00' })?.startMs).toBe(
      local('2025-03-03T08:00'),
    );
  });

  it('notes the first overlapping task, skipping itself, archived tasks and those done today', () => {
    const now = local('2025-03-01T09:00');
    const draft = { id: 'draft', title: 'Draft', scheduledStart: '2025-03-03T10:00', estimatedMinutes: 60 };
    const at = (id: string, start: string, extra: Partial<Task> = {}) =>
      buildTask({ id, title: id, scheduledStart: start, estimatedMinutes: 30, ...extra });
    const others = [
      at('draft', '2025-03-03T10:00'),
      at('archived', '2025-03-03T10:15', { archivedAt: '2025-02-01T00:00:00.000Z' }),
      at('done', '2025-03-03T10:15', { isCompleted: true, completedDates: ['2025-03-01'] }),
      at('touching', '2025-03-03T11:00'),
      at('Gym', '2025-03-03T10:45'),
      at('Later', '2025-03-03T10:50'),
    ];
    expect(scheduleWarnings(draft, others, 'en', now, 'draft')).toEqual([
      'Overlaps with "Gym" (existing schedule will not be moved).',
    ]);
    expect(scheduleWarnings(draft, others.slice(0, 4), 'en', now, 'draft')).toEqual([]);
    expect(scheduleWarnings(draft, others, 'zh-TW', now, 'draft')).toEqual([
      '與「Gym」時段重疊，確認後將保留原有行程不自動挪動。',
    ]);
  });

  it('notes a past time; a day alone lasts until its end, and an empty first field ends the search', () => {
    const now = local('2025-03-03T18:00');
    expect(scheduleWarnings({ deadline: '2025-03-03' }, [], 'en', now)).toEqual([]);
    expect(scheduleWarnings({ deadline: '2025-03-02' }, [], 'en', now)).toEqual([
      'This time has already passed. Please verify before saving.',
    ]);
    expect(scheduleWarnings({ reminderAt: '2025-03-03T17:59' }, [], 'zh-TW', now)).toEqual([
      '設定的時間已過去，請確認是否需要調整。',
    ]);
    expect(scheduleWarnings({ reminderAt: '', deadline: '2025-03-01' }, [], 'en', now)).toEqual([]);
    expect(scheduleWarnings({ reminderAt: 'not a time', deadline: '2025-03-01' }, [], 'en', now)).toEqual([]);
  });
});
