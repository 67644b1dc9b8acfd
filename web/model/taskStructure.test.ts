import { describe, expect, it } from 'vitest';
import {
  isSafeAttachmentPath,
  sanitizeDailyTimes,
  sanitizeFocus,
  sanitizeFocusHistory,
  sanitizeParcel,
  sanitizePayment,
  sanitizeTaskAttachments,
  sanitizeTaskStructure,
  structureFromRow,
  uniqueItemId,
} from './taskStructure';
import { validateTask, createTask } from './task';

const S = '2025-05-10T10:00:00.000Z';
const E = '2025-05-10T10:25:00.000Z';

describe('checklist items', () => {
  it('generates ids, keeps positions of skipped items and makes wanted ids unique', () => {
    const structure = sanitizeTaskStructure({
      items: [
        'Milk',
        { title: '   ' },
        { title: ' Eggs ', id: 'x' },
        { title: 'Tea', id: 'a' },
        { title: 'Jam', id: 'a' },
      ],
    });
    expect(structure!.items!.map((item) => [item.id, item.title])).toEqual([
      ['item-1', 'Milk'],
      ['x', 'Eggs'],
      ['a', 'Tea'],
      ['a-1', 'Jam'],
    ]);
    expect(structure!.items![0]).toEqual({
      id: 'item-1',
      title: 'Milk',
      isCompleted: false,
      source: 'input',
    });
    const used = new Set(['b', 'b-1']);
    expect(uniqueItemId(' b ', 'f', used)).toBe('b-2');
    expect(uniqueItemId(undefined, 'f', used)).toBe('f');
  });

  it('reads the first 100 elements only and the item fields by their rules', () => {
    const many = Array.from({ length: 101 }, (_, i) => `Item ${i + 1}`);
    expect(sanitizeTaskStructure({ items: many })!.items).toHaveLength(100);
    const [open, done] = sanitizeTaskStructure({
      items: [
        {
          title: 'Flour',
          quantity: 1.234,
          unit: ' kg ',
          isCompleted: 'yes',
          source: 'suggestion',
          focus: { startedAt: S },
        },
        {
          title: 'Sugar',
          quantity: 0,
          unit: 'kg',
          isCompleted: true,
          focus: { startedAt: S },
          completionTaskId: 'task-1',
          completionTaskIds: ['task-1', 'task-1', ' bad ', 'task-2'],
        },
      ],
    })!.items!;
    expect(open).toEqual({
      id: 'item-1',
      title: 'Flour',
      quantity: 1.23,
      unit: 'kg',
      isCompleted: false,
      source: 'suggestion',
      focus: { startedAt: S },
    });
    expect(done).toEqual({
      id: 'item-2',
      title: 'Sugar',
      isCompleted: true,
      source: 'input',
      completionTaskId: 'task-1',
      completionTaskIds: ['task-1', 'task-2'],
    });
  });

  it('applies a valid step state to the item', () => {
    const state = {
      version: 1,
      reset: { revision: 1, operationId: 'initial', isCompleted: false },
      actors: [{ taskId: 'helper', revision: 1, operationId: 'legacy', isCompleted: true }],
    };
    const [item] = sanitizeTaskStructure({
      items: [{ title: 'Step', isCompleted: false, completionState: state }],
    })!.items!;
    expect(item).toMatchObject({
      isCompleted: true,
      completionTaskId: 'helper',
      completionTaskIds: ['helper'],
    });
  });
});

describe('goals', () => {
  const goal = (value: Record<string, unknown>) => sanitizeTaskStructure({ goal: value })?.goal;
  it.each([
    [
      'a target value writes the target text',
      { targetValue: 1000, unit: 'km' },
      { target: '1,000 km', targetValue: 1000, unit: 'km' },
    ],
    ['nothing to aim at drops the goal', { unit: 'km', currentValue: 3 }, undefined],
    [
      'a start without target value is dropped',
      { target: 'Run', startValue: 3, currentValue: 4 },
      { target: 'Run' },
    ],
    [
      'numbers are rounded and progress clamped',
      { target: 'Run', targetValue: 10.005, progress: 140.6 },
      { target: 'Run', targetValue: 10.01, progress: 100 },
    ],
    [
      'only "each" is kept as the progress kind',
      { target: 'Run', recurrenceProgress: 'all', targetDate: '2025-02-30' },
      { target: 'Run' },
    ],
    ['too large numbers are dropped', { target: 'Run', targetValue: 1e13 }, { target: 'Run' }],
  ])('%s', (_name, input, expected) => {
    expect(goal(input)).toEqual(expected);
  });
});

describe('parts', () => {
  it.each([
    ['1,234.50', '1234.5'],
    [1234.5, '1234.5'],
    ['0.10', '0.1'],
    ['NT$ 300', '300'],
    ['007', '7'],
    ['1000000000', '1000000000'],
    ['0', undefined],
    ['0.00', undefined],
    ['-5', undefined],
    [-5, undefined],
    ['1000000000.01', undefined],
    ['1.234', undefined],
    [Infinity, undefined],
    [null, undefined],
  ])('payment amount %j gives %j', (amount, expected) => {
    expect(sanitizePayment({ amount })?.amount).toBe(expected);
  });

  it('keeps a payment currency and income direction only when valid', () => {
    expect(sanitizePayment({ amount: '5', currency: ' usd ', direction: 'income' })).toEqual({
      amount: '5',
      currency: 'USD',
      direction: 'income',
    });
    expect(sanitizePayment({ amount: '5', currency: 'US', direction: 'expense' })).toEqual({ amount: '5' });
  });

  it('reads parcel codes', () => {
    const codes = [' AB12 ', 'AB12', '', ...Array.from({ length: 11 }, (_, i) => `C${i}`)];
    const parcel = sanitizeParcel({
      codes,
      station: 'S'.repeat(80),
      origin: 'fax',
      until: '2025-05-10T18:30:00',
    });
    expect(parcel!.codes).toEqual(['AB12', 'C0', 'C1', 'C2', 'C3', 'C4', 'C5', 'C6', 'C7', 'C8']);
    expect(parcel!.station).toHaveLength(60);
    expect(parcel!.origin).toBeUndefined();
    expect(parcel!.until).toBe('2025-05-10T18:30:00');
    expect(sanitizeParcel({ codes: ['A'], until: '2025-05-10T18:30:15' })).toEqual({ codes: ['A'] });
    expect(sanitizeParcel({ codes: ['  '] })).toBeUndefined();
  });

  it('reads daily times', () => {
    expect(sanitizeDailyTimes({ times: ['08:00'] })).toBeUndefined();
    expect(sanitizeDailyTimes({ times: ['24:00', '08:00'] })).toBeUndefined();
    expect(
      sanitizeDailyTimes({
        times: ['21:00', '08:00', '08:00', '9:00', '12:00', '13:00', '14:00', '15:00', '16:00'],
      }),
    ).toEqual({
      times: ['08:00', '12:00', '13:00', '14:00', '15:00', '16:00'],
    });
  });

  it('reads focus sessions and their history', () => {
    expect(sanitizeFocus({ startedAt: S, endsAt: '2025-05-10T09:00:00.000Z' })).toBeUndefined();
    expect(sanitizeFocus({ startedAt: S, endsAt: null, pausedAt: S })).toEqual({ startedAt: S });
    expect(
      sanitizeFocus({ startedAt: S, endsAt: E, timerChangedAt: S, pausedAt: E, pausedDurationMs: 1_500_000 }),
    ).toEqual({ startedAt: S, endsAt: E, timerChangedAt: S });
    expect(sanitizeFocus({ startedAt: S, endsAt: E, pausedAt: S, pausedDurationMs: 5 })).toEqual({
      startedAt: S,
      endsAt: E,
    });
    expect(
      sanitizeFocus({ startedAt: S, endsAt: E, timerChangedAt: S, pausedAt: S, pausedDurationMs: 5 }),
    ).toEqual({ startedAt: S, endsAt: E, timerChangedAt: S, pausedAt: S, pausedDurationMs: 5 });
    expect(
      sanitizeFocusHistory([
        { startedAt: E, endedAt: '2025-05-10T11:00:00.000Z' },
        { startedAt: S, endedAt: E },
        { startedAt: S, endedAt: '2025-05-10T10:20:00.000Z' },
        { startedAt: S, endedAt: S },
      ]),
    ).toEqual([
      { startedAt: S, endedAt: '2025-05-10T10:20:00.000Z' },
      { startedAt: E, endedAt: '2025-05-10T11:00:00.000Z' },
    ]);
  });

  it('reads attachments and their paths', () => {
    const photo = {
      id: 'p',
      kind: 'photo',
      relativePath: 'desktop/guest/t/p',
      fileName: 'a.jpg',
      mimeType: 'image/jpeg',
      byteSize: 10,
      createdAt: S,
      extra: 1,
      durationMs: 'x',
    };
    expect(sanitizeTaskAttachments([photo, { ...photo, kind: 'video' }, 'x'])).toEqual([
      {
        id: 'p',
        kind: 'photo',
        relativePath: 'desktop/guest/t/p',
        fileName: 'a.jpg',
        mimeType: 'image/jpeg',
        byteSize: 10,
        createdAt: S,
      },
    ]);
    expect(sanitizeTaskAttachments({})).toBeUndefined();
    for (const [path, safe] of [
      ['desktop/guest/t/p', true],
      ['a/b/c', true],
      ['a/b', false],
      ['a//b/c', false],
      ['a/../c', false],
      ['a/./c', false],
      ['a\\b/c/d', false],
      ['a/b%2F/c', false],
      ['a/b\u0001/c', false],
      [`a/b/${'c'.repeat(1196)}`, true],
      [`a/b/${'c'.repeat(1197)}`, false],
    ] as const) {
      expect([path.slice(0, 20), isSafeAttachmentPath(path)]).toEqual([path.slice(0, 20), safe]);
    }
  });
});

describe('the whole structure', () => {
  it('keeps unknown keys with a JSON form, in order after the known ones', () => {
    const structure = sanitizeTaskStructure({
      custom: { a: 1 },
      __quilloraDateOnly: true,
      constructor: 'x',
      huge: 'x'.repeat(30_000),
      fn: () => 1,
      memo: { enabled: true },
      kind: 'goal',
      alarm: { enabled: false },
      payment: { amount: '-1' },
      dailyTimes: { times: ['08:00'] },
      waitingNudge: { days: 3, since: S },
      timeframe: '  this week ',
    });
    expect(structure).toEqual({
      kind: 'goal',
      timeframe: 'this week',
      memo: { enabled: true },
      custom: { a: 1 },
    });
    expect(Object.keys(structure!)).toEqual(['kind', 'timeframe', 'memo', 'custom']);
  });

  it('keeps a waiting nudge only with what the task waits for', () => {
    expect(sanitizeTaskStructure({ waitingFor: ' Ann ', waitingNudge: { days: 3, since: S } })).toEqual({
      waitingFor: 'Ann',
      waitingNudge: { days: 3, since: S },
    });
    expect(sanitizeTaskStructure({ waitingFor: 'Ann', waitingNudge: { days: 31, since: S } })).toEqual({
      waitingFor: 'Ann',
    });
  });

  it('reads a weekly target with its completions', () => {
    expect(sanitizeTaskStructure({ periodTarget: { period: 'week', count: 150 } })).toBeUndefined();
    expect(
      validateTask(
        createTask({ title: 'x', structure: { periodTarget: { period: 'week', count: 150 } } }, Date.now()),
      ),
    ).toBeTruthy();
    const target = sanitizeTaskStructure({
      periodTarget: {
        period: 'week',
        count: 3,
        completions: [
          { id: 'b', completedAt: E },
          { completedAt: S },
          { id: 'b', completedAt: S },
          { id: 'c', completedAt: 'never' },
          { id: 'completion-2', completedAt: E },
        ],
      },
    })!.periodTarget!;
    expect(target.completions).toEqual([
      { id: 'completion-2', completedAt: S },
      { id: 'b', completedAt: E },
    ]);
  });

  it('never throws and gives nothing for empty or foreign input', () => {
    for (const value of [
      null,
      1,
      'x',
      [],
      {},
      { items: 'x', goal: 5, checkIns: { enabled: 'yes' } },
      Object.create(null),
    ]) {
      expect(sanitizeTaskStructure(value)).toBeUndefined();
    }
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(sanitizeTaskStructure({ cyclic, memo: { enabled: true } })).toEqual({ memo: { enabled: true } });
  });

  it('makes a checklist from an older shopping list only without a structure', () => {
    expect(structureFromRow(null, ['Milk', 3, 'Eggs'])!.items!.map((item) => item.title)).toEqual([
      'Milk',
      'Eggs',
    ]);
    expect(structureFromRow({ memo: { enabled: true } }, ['Milk'])).toEqual({ memo: { enabled: true } });
    expect(structureFromRow(null, [])).toBeUndefined();
  });

  it('gives structures the strict validator accepts', () => {
    const structure = sanitizeTaskStructure({
      items: ['a', 'b'],
      goal: { targetValue: 5, currentValue: 2, progress: 30 },
      periodTarget: { period: 'week', count: 2, completions: [{ completedAt: S }] },
      alarm: { enabled: true },
    });
    expect(() => validateTask(createTask({ title: 't', structure }, Date.now()))).not.toThrow();
  });
});
