import { beforeAll, describe, expect, it } from 'vitest';
import { toDayKey } from '../../model/dayKey';
import { createTask, type Task } from '../../model/task';
import { createEmptyAccount, type Account, type AssistantPermissions } from '../../model/workspace';
import { describeInTimeZones } from '../../testing/timeZones';
import { loadToolModels } from '../layout/useToolActions';
import { applyToolAction, type ToolModels, type ToolOutcome } from './toolActions';

const NOW = Date.UTC(2025, 4, 1, 8);
const NOW_ISO = new Date(NOW).toISOString();
const TODAY = toDayKey(new Date(NOW));
const ALL_ON: AssistantPermissions = { add: true, edit: true, complete: true, delete: true, confirm: false };

let models: ToolModels;
beforeAll(async () => {
  models = await loadToolModels();
});

const task = (fields: Partial<Task>) => createTask({ title: 'Task', ...fields }, NOW - 86_400_000);
const accountWith = (fields: Partial<Account> = {}): Account => ({ ...createEmptyAccount(), ...fields });

function run(
  type: string,
  payload: unknown,
  account = accountWith(),
  permissions = ALL_ON,
): ToolOutcome | null {
  return applyToolAction(account, { type, payload }, { now: NOW, permissions, models });
}

function changed(outcome: ToolOutcome | null): Account {
  if (outcome?.kind !== 'account')
    throw new Error(`expected a changed account, got ${JSON.stringify(outcome)}`);
  return outcome.account;
}

const LIST = ['title', 'Lunch'];

describe('add_expense', () => {
  const entriesOf = (account: Account) =>
    Object.values((account.expenseLedger as { entries: Record<string, object> }).entries);

  it.each([
    [
      'a text amount in the currency given',
      { title: ' Lunch ', amount: '12.50', currency: 'TWD', category: 'food' },
      { title: 'Lunch', amountMinor: 1250, currency: 'TWD', category: 'food', day: TODAY },
    ],
    [
      'amountMinor rounded, ahead of amount, and a real date',
      { title: 'Ramen', amountMinor: 899.6, amount: '1', currency: 'JPY', date: '2025-03-02' },
      { amountMinor: 900, currency: 'JPY', day: '2025-03-02', category: 'other' },
    ],
    [
      'income with a category of the other direction, a currency not in capitals',
      { title: 'Salary', amount: 3000, direction: 'income', category: 'food', currency: 'twd' },
      { direction: 'income', category: 'otherIncome', currency: 'USD', amountMinor: 300000 },
    ],
    [
      'a date that is no real day, and a note',
      { title: 'Tea', amount: '5', date: '2025-02-30', note: '  green  ' },
      { day: TODAY, note: 'green', direction: 'expense' },
    ],
    [
      'a date of another form, a blank note',
      { title: 'Cake', amount: 7, date: 'tomorrow', note: '  ' },
      { day: TODAY },
    ],
  ])('writes one manual entry: %s', (_name, payload, expected) => {
    const before = accountWith({ tasks: [task({ id: 'keep' })] });
    const account = changed(run('add_expense', payload, before));
    const entries = entriesOf(account);
    expect(entries).toEqual([
      expect.objectContaining({ source: 'manual', createdAt: NOW_ISO, updatedAt: NOW_ISO, ...expected }),
    ]);
    if (!('note' in expected)) expect(entries[0]).not.toHaveProperty('note');
    expect((account.expenseLedger as { pending: object }).pending).toEqual({
      [(entries[0] as { id: string }).id]: true,
    });
    expect(account.tasks).toBe(before.tasks);
  });

  it('keeps the entries already in the ledger', () => {
    const first = changed(run('add_expense', { title: 'One', amount: 1 }));
    const second = changed(run('add_expense', { title: 'Two', amount: 2 }, first));
    expect(
      entriesOf(second)
        .map((entry) => (entry as { title: string }).title)
        .sort(),
    ).toEqual(['One', 'Two']);
  });

  it.each([
    ['no amount', { title: 'Lunch' }],
    ['no title', { title: '   ', amount: 5 }],
    ['an amount of 0', { title: 'Lunch', amount: 0 }],
    ['a negative amount', { title: 'Lunch', amount: -5 }],
    ['a negative amount text', { title: 'Lunch', amount: '-5' }],
    ['a negative amountMinor', { title: 'Lunch', amountMinor: -300, amount: 3 }],
    ['an amountMinor that rounds to 0', { title: 'Lunch', amountMinor: 0.4 }],
    ['an amount with more digits than the currency has', { title: 'Lunch', amount: '1.005' }],
    ['a list payload', LIST],
    ['no payload', null],
  ])('opens the expenses page for %s', (_name, payload) => {
    expect(run('add_expense', payload)).toEqual({ kind: 'open', page: 'expenses' });
  });

  it('refuses an amount the ledger cannot keep instead of reporting it applied', () => {
    expect(() => run('add_expense', { title: 'Island', amountMinor: 1e15 })).toThrow();
  });
});

describe('add_diary', () => {
  const journalOf = (account: Account) =>
    (account.diaryJournal as { entries: Record<string, { text: string; photos?: unknown[] }> }).entries;

  it.each([
    ['text on today', { text: 'A good day' }, TODAY, 'A good day'],
    ['content on dateKey', { content: 'From content', dateKey: '2025-04-30' }, '2025-04-30', 'From content'],
    ['content when the text is blank', { text: '  ', content: 'Fallback' }, TODAY, 'Fallback'],
    [
      'date when dateKey is no real day',
      { text: 'x', dateKey: '2025-13-01', date: '2025-04-29' },
      '2025-04-29',
      'x',
    ],
    ['today for a date of another form', { text: 'x', date: '29/04/2025' }, TODAY, 'x'],
  ])('writes %s', (_name, payload, day, text) => {
    expect(journalOf(changed(run('add_diary', payload)))[day]).toMatchObject({ text, updatedAt: NOW_ISO });
  });

  it('replaces the day’s text and keeps its photos', () => {
    const photo = { id: 'p1', fileName: 'p1.jpg', mimeType: 'image/jpeg' };
    const before = accountWith({
      diaryJournal: {
        entries: {
          [TODAY]: { dateKey: TODAY, text: 'Old', photos: [photo], updatedAt: '2025-04-01T00:00:00.000Z' },
        },
      },
    });
    const entry = journalOf(changed(run('add_diary', { text: 'New' }, before)))[TODAY];
    expect(entry).toMatchObject({ text: 'New', photos: [photo] });
  });

  it.each([
    ['blank text', { text: ' \n ' }],
    ['text that is not text', { text: 42 }],
    ['a list payload', LIST],
  ])('opens the moods page on its diary tab for %s', (_name, payload) => {
    expect(run('add_diary', payload)).toEqual({ kind: 'open', page: 'moods', diaryTab: true });
  });
});

describe('add_wish', () => {
  const wishesOf = (account: Account) => account.cloudPreferences?.wishlist as Array<Record<string, unknown>>;
  const older = {
    id: 'w0',
    title: 'Old wish',
    createdAt: '2025-01-01T00:00:00.000Z',
    updatedAt: '2025-01-01T00:00:00.000Z',
  };

  it.each([
    [
      'note and category',
      { title: ' Kayak ', note: ' red ', category: 'travel' },
      { title: 'Kayak', note: 'red', category: 'travel' },
    ],
    [
      'an unknown category',
      { title: 'Violin', category: 'music', note: '  ' },
      { title: 'Violin', category: 'experience' },
    ],
  ])('puts a wish first with %s', (_name, payload, expected) => {
    const before = accountWith({ cloudPreferences: { wishlist: [older, { title: 'no id' }], other: 1 } });
    const after = changed(run('add_wish', payload, before));
    const wishes = wishesOf(after);
    expect(wishes).toEqual([
      { id: expect.any(String), createdAt: NOW_ISO, updatedAt: NOW_ISO, ...expected },
      older,
    ]);
    expect(after.cloudPreferences?.other).toBe(1);
  });

  it.each([
    ['no title', { title: '  ', note: 'x' }],
    ['a list payload', LIST],
  ])('opens the goals page for %s', (_name, payload) => {
    expect(run('add_wish', payload)).toEqual({ kind: 'open', page: 'goals' });
  });
});

describe('checkin_habit', () => {
  const habits = () =>
    accountWith({
      tasks: [
        task({ id: 'shared', title: 'Swim', sharedTaskRole: 'assigned' }),
        task({ id: 'assigned', title: 'Walk', assignmentId: 'as-1' }),
        task({ id: 'h1', title: 'Stretch', checkIns: ['2025-04-30T07:00:00.000Z'] }),
        task({
          id: 'h2',
          title: 'Read',
          structure: { checkIns: { enabled: true, entries: [] } } as Task['structure'],
        }),
      ],
    });
  const byId = (account: Account, id: string) => account.tasks.find((entry) => entry.id === id)!;

  it.each([
    [
      'a title differing in case and spaces',
      { title: '  STRETCH ' },
      'h1',
      ['2025-04-30T07:00:00.000Z', NOW_ISO],
    ],
    ['the task id ahead of a title naming another task', { taskId: 'h2', title: 'Stretch' }, 'h2', [NOW_ISO]],
    ['the title when the id names no task', { taskId: 'gone', title: 'read' }, 'h2', [NOW_ISO]],
  ])('stamps one check-in now, found by %s', (_name, payload, id, checkIns) => {
    const before = habits();
    const after = changed(run('checkin_habit', payload, before));
    expect(byId(after, id)).toMatchObject({ checkIns, updatedAt: NOW_ISO });
    // The structured check-in record is a different list and stays as it was.
    expect(byId(after, id).structure).toEqual(byId(before, id).structure);
    expect(after.tasks.filter((entry) => entry.id !== id)).toEqual(
      before.tasks.filter((entry) => entry.id !== id),
    );
  });

  it.each([
    ['no matching task', { title: 'Yoga' }],
    ['no title or id', {}],
    ['a list payload', LIST],
  ])('opens the goals page for %s', (_name, payload) => {
    expect(run('checkin_habit', payload, habits())).toEqual({ kind: 'open', page: 'goals' });
  });

  it.each([[{ title: 'swim' }], [{ taskId: 'assigned' }]])('never checks in a shared task: %j', (payload) => {
    expect(() => run('checkin_habit', payload, habits())).toThrow('shared-task-readonly');
  });

  it('needs the complete switch', () => {
    expect(() =>
      run('checkin_habit', { title: 'Stretch' }, habits(), { ...ALL_ON, complete: false }),
    ).toThrow('consent');
  });
});

describe('add_anniversary', () => {
  const existing = {
    id: 'a0',
    title: 'Met',
    date: '2019-03-01',
    mode: 'countUp',
    repeatsYearly: true,
    lunar: false,
    createdAt: '2025-01-01T00:00:00.000Z',
    updatedAt: '2025-01-01T00:00:00.000Z',
  };

  it('puts an anniversary in countdown mode first', () => {
    const before = accountWith({
      cloudPreferences: { anniversaries: [existing, { id: 'bad', title: 'x', date: 'soon' }] },
    });
    const after = changed(run('add_anniversary', { title: ' Wedding ', date: ' 2020-06-01 ' }, before));
    expect(after.cloudPreferences?.anniversaries).toEqual([
      expect.objectContaining({
        title: 'Wedding',
        date: '2020-06-01',
        mode: 'countdown',
        createdAt: NOW_ISO,
      }),
      existing,
    ]);
  });

  it.each([
    ['no date', { title: 'Wedding' }],
    ['no title', { title: ' ', date: '2020-06-01' }],
    ['a date of another form', { title: 'Wedding', date: '2020/06/01' }],
    ['a date that is no real day', { title: 'Wedding', date: '2021-02-29' }],
    ['a list payload', LIST],
  ])('opens the tools page for %s', (_name, payload) => {
    expect(run('add_anniversary', payload)).toEqual({ kind: 'open', page: 'tools' });
  });
});

describe('add_memo', () => {
  it.each([
    [{ title: '  Buy stamps ', note: 'blue ones' }, 'Buy stamps', 'blue ones'],
    [{ title: 'Call Ann', note: 5 }, 'Call Ann', ''],
  ])('inserts a memo task from %j', (payload, title, note) => {
    const [memo] = changed(run('add_memo', payload)).tasks;
    expect(memo).toMatchObject({ title, note, structure: { memo: { enabled: true } }, createdAt: NOW_ISO });
  });

  it.each([[{ title: '   ' }], [LIST], [null]])('does nothing for %j', (payload) => {
    expect(run('add_memo', payload)).toEqual({ kind: 'none' });
  });

  it('needs the add switch', () => {
    expect(() => run('add_memo', { title: 'Buy stamps' }, accountWith(), { ...ALL_ON, add: false })).toThrow(
      'consent',
    );
  });
});

it('has no applier for an unknown type', () => {
  expect(run('launch_rocket', { title: 'x' })).toBeNull();
  expect(run('__proto__', { title: 'x' })).toBeNull();
});

describeInTimeZones('today for a missing or bad date', (zone) => {
  // Noon in UTC is already the next day in Kiritimati (UTC+14).
  const NOON = Date.UTC(2025, 4, 1, 12);
  const day = zone === 'Pacific/Kiritimati' ? '2025-05-02' : '2025-05-01';
  const at = (type: string, payload: unknown) =>
    changed(applyToolAction(accountWith(), { type, payload }, { now: NOON, permissions: ALL_ON, models }));

  it('is the local day of the moment the action is applied', () => {
    const expense = at('add_expense', { title: 'Tea', amount: 2, date: '2025-02-30' });
    expect(Object.values((expense.expenseLedger as { entries: object }).entries)).toEqual([
      expect.objectContaining({ day }),
    ]);
    const diary = at('add_diary', { text: 'Quiet' });
    expect(Object.keys((diary.diaryJournal as { entries: object }).entries)).toEqual([day]);
  });
});
