import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  applyGoalStepState,
  compareGoalStepMarkers,
  goalStepStructureForDay,
  hasGoalStepState,
  mergeGoalStepOccurrences,
  mergeGoalStepStates,
  mergeGoalStepStructure,
  mergeTaskGoalStepStates,
  sanitizeGoalStepMarker,
  sanitizeGoalStepOccurrences,
  sanitizeGoalStepState,
} from './goalSteps';
import type { ChecklistItem, GoalStepActor, GoalStepMarker, GoalStepState } from './structureTypes';

const OP = 'a'.repeat(32);
const marker = (revision: number, isCompleted: boolean, operationId = OP): GoalStepMarker => ({
  revision,
  operationId,
  isCompleted,
});
const actor = (taskId: string, revision = 1, isCompleted = true): GoalStepActor => ({
  taskId,
  ...marker(revision, isCompleted),
});
const state = (reset: GoalStepMarker, actors: GoalStepActor[] = []): GoalStepState => ({
  version: 1,
  reset,
  actors,
});

describe('markers and states', () => {
  it.each([
    [{ revision: 0, operationId: 'initial', isCompleted: false }, true],
    [{ revision: 1e9, operationId: 'legacy', isCompleted: true }, true],
    [{ revision: 1, operationId: '123e4567-e89b-12d3-a456-426614174000', isCompleted: true }, true],
    [{ revision: 1, operationId: '123E4567-E89B-12D3-A456-426614174000', isCompleted: true }, false],
    [{ revision: 1.5, operationId: 'initial', isCompleted: true }, false],
    [{ revision: 1e9 + 1, operationId: 'initial', isCompleted: true }, false],
    [{ revision: 1, operationId: 'f'.repeat(31), isCompleted: true }, false],
    [{ revision: 1, operationId: 'initial', isCompleted: 'true' }, false],
  ])('marker %j valid: %s', (value, valid) => {
    expect(sanitizeGoalStepMarker({ ...value, extra: 1 }) !== undefined).toBe(valid);
  });

  it('orders markers by revision, then not completed, then operation id', () => {
    expect(compareGoalStepMarkers(marker(2, true), marker(1, false))).toBeGreaterThan(0);
    expect(compareGoalStepMarkers(marker(1, false, 'initial'), marker(1, true, 'legacy'))).toBeGreaterThan(0);
    expect(compareGoalStepMarkers(marker(1, true, 'legacy'), marker(1, true, 'initial'))).toBeGreaterThan(0);
    expect(compareGoalStepMarkers(marker(1, true), marker(1, true))).toBe(0);
  });

  it('drops a state whole for one faulty actor and sorts the actors', () => {
    const good = { version: 1, reset: marker(0, false), actors: [actor('b'), actor('a')] };
    expect(sanitizeGoalStepState(good)!.actors.map((a) => a.taskId)).toEqual(['a', 'b']);
    expect(sanitizeGoalStepState({ ...good, actors: [actor('a'), actor('a')] })).toBeUndefined();
    expect(sanitizeGoalStepState({ ...good, actors: [actor(' a')] })).toBeUndefined();
    expect(sanitizeGoalStepState({ ...good, version: 2 })).toBeUndefined();
  });

  it('lets the winning reset take the whole state', () => {
    const many = Array.from({ length: 200 }, (_, i) => actor(`t${i}`));
    const winner = state(marker(5, false));
    expect(mergeGoalStepStates(winner, state(marker(4, false), many))).toBe(winner);
    expect(mergeGoalStepStates(state(marker(4, false), many), winner)).toBe(winner);
  });

  it('unites actors of equal resets and refuses a 257th contributor', () => {
    const merged = mergeGoalStepStates(
      state(marker(1, false), [actor('b', 1, true), actor('c', 3, true)]),
      state(marker(1, false), [actor('a'), actor('b', 2, false)]),
    );
    expect(merged.actors.map((a) => [a.taskId, a.revision, a.isCompleted])).toEqual([
      ['a', 1, true],
      ['b', 2, false],
      ['c', 3, true],
    ]);
    const left = state(
      marker(0, false),
      Array.from({ length: 200 }, (_, i) => actor(`l${i}`)),
    );
    const right = state(
      marker(0, false),
      Array.from({ length: 57 }, (_, i) => actor(`r${i}`)),
    );
    expect(() => mergeGoalStepStates(left, right)).toThrow('Goal step contributor limit reached');
  });

  it('merges to the same result in either order', () => {
    const markerArb = fc.record({
      revision: fc.integer({ min: 0, max: 3 }),
      operationId: fc.constantFrom('initial', 'legacy', OP, 'b'.repeat(32)),
      isCompleted: fc.boolean(),
    });
    const stateArb = fc.record({
      version: fc.constant(1 as const),
      reset: markerArb,
      actors: fc.uniqueArray(
        fc
          .record({ taskId: fc.constantFrom('a', 'b', 'c', 'd'), ...{} })
          .chain((a) => markerArb.map((m) => ({ ...m, ...a }))),
        { selector: (a) => a.taskId, maxLength: 4 },
      ),
    });
    fc.assert(
      fc.property(stateArb, stateArb, (a, b) => {
        const left = sanitizeGoalStepState(a)!;
        const right = sanitizeGoalStepState(b)!;
        const ab = mergeGoalStepStates(left, right);
        const ba = mergeGoalStepStates(right, left);
        // Equal resets keep the first side's reset, which is equal in every field that decides.
        expect({ ...ab, reset: null }).toEqual({ ...ba, reset: null });
        expect(compareGoalStepMarkers(ab.reset, ba.reset)).toBe(0);
      }),
    );
  });

  it('applies a state to an item', () => {
    const item: ChecklistItem = {
      id: 'i',
      title: 'Step',
      isCompleted: false,
      source: 'input' as const,
      focus: { startedAt: '2025-05-10T10:00:00.000Z' },
    };
    const resetDone = applyGoalStepState(item, state(marker(1, true), [actor('a'), actor('b')]));
    expect(resetDone.isCompleted).toBe(true);
    expect(resetDone.completionTaskId).toBeUndefined();
    expect(resetDone.focus).toBeUndefined();
    const byActors = applyGoalStepState(
      item,
      state(marker(1, false), [actor('a', 1, false), actor('b'), actor('c')]),
    );
    expect([byActors.completionTaskId, byActors.completionTaskIds]).toEqual(['b', ['b', 'c']]);
    const open = applyGoalStepState({ ...item, completionTaskId: 'x' }, state(marker(1, false)));
    expect(open).toMatchObject({ isCompleted: false, focus: item.focus });
    expect(open.completionTaskId).toBeUndefined();
  });
});

describe('per-day states', () => {
  const s = state(marker(1, false), [actor('a')]);
  it('drops the whole map for one faulty part', () => {
    expect(sanitizeGoalStepOccurrences({ '2025-05-01': { i: s } })).toEqual({ '2025-05-01': { i: s } });
    for (const bad of [
      { '2025-02-30': { i: s } },
      { '2025-05-01': { i: s }, '2025-5-2': { i: s } },
      { '2025-05-01': { constructor: s } },
      { '2025-05-01': { i: { ...s, version: 2 } } },
      { '2025-05-01': [] },
      {},
    ]) {
      expect(sanitizeGoalStepOccurrences(bad)).toBeUndefined();
    }
    const proto = JSON.parse('{"2025-05-01": {"__proto__": {}}}');
    expect(sanitizeGoalStepOccurrences(proto)).toBeUndefined();
  });

  it('merges days and items and enforces the limits', () => {
    const later = state(marker(2, false));
    expect(
      mergeGoalStepOccurrences(
        { '2025-05-01': { i: s } },
        { '2025-05-01': { i: later, j: s }, '2025-05-02': { i: s } },
      ),
    ).toEqual({
      '2025-05-01': { i: later, j: s },
      '2025-05-02': { i: s },
    });
    const items = (prefix: string, n: number) =>
      Object.fromEntries(Array.from({ length: n }, (_, i) => [`${prefix}${i}`, s]));
    expect(() =>
      mergeGoalStepOccurrences({ '2025-05-01': items('a', 60) }, { '2025-05-01': items('b', 41) }),
    ).toThrow('Goal step occurrence item limit reached');
    const days = (start: number, n: number) =>
      Object.fromEntries(
        Array.from({ length: n }, (_, i) => [
          new Date(Date.UTC(2020, 0, start + i)).toISOString().slice(0, 10),
          { i: s },
        ]),
      );
    expect(() => mergeGoalStepOccurrences(days(1, 1000), days(1001, 25))).toThrow(
      'Goal step occurrence limit reached',
    );
  });

  it('merges structures and tasks, returning the same record when nothing changed', () => {
    const later = state(marker(2, false), [actor('z')]);
    const open = state(marker(1, false));
    const structure = {
      goal: { target: 'G' },
      items: [{ id: 'i', title: 'I', isCompleted: false, source: 'input', completionState: open }],
    };
    const other = {
      goal: { target: 'G' },
      items: [{ id: 'i', title: 'I', isCompleted: true, source: 'input', completionState: later }],
    };
    const merged = mergeGoalStepStructure(structure, other);
    expect(merged.items[0]).toMatchObject({
      isCompleted: true,
      completionState: later,
      completionTaskId: 'z',
    });
    expect(mergeGoalStepStructure(merged, other)).toBe(merged);
    expect(mergeGoalStepStructure({ items: structure.items }, other).items).toBe(structure.items);

    const task = {
      id: 't',
      structure,
      recurrenceState: {
        exceptions: { '2025-05-01': { task: { title: 'x', structure } } },
        revisions: [{ from: '2025-05-03', task: { title: 'y', structure } }],
      },
    };
    const remote = {
      id: 't',
      structure,
      recurrenceState: {
        exceptions: { '2025-05-01': { task: { title: 'x', structure: other } } },
        revisions: [{ from: '2025-05-04', task: { title: 'y', structure: other } }],
      },
    };
    const result = mergeTaskGoalStepStates(task, remote);
    expect(result).not.toBe(task);
    expect(result.structure).toBe(structure);
    expect(result.recurrenceState.exceptions['2025-05-01'].task.structure.items[0].completionState).toEqual(
      later,
    );
    expect(result.recurrenceState.revisions).toBe(task.recurrenceState.revisions);
    expect(mergeTaskGoalStepStates(task, task)).toBe(task);
  });

  it('gives the structure of one day and finds states anywhere in a task', () => {
    const structure = {
      goal: { target: 'G' },
      items: [
        { id: 'i', title: 'I', isCompleted: false, source: 'input' },
        { id: 'j', title: 'J', isCompleted: false, source: 'input' },
      ],
      goalStepOccurrences: { '2025-05-01': { i: s } },
    };
    const day = goalStepStructureForDay(structure, '2025-05-01')!;
    expect(day.goalStepOccurrences).toBeUndefined();
    expect(day.items.map((item) => item.isCompleted)).toEqual([true, false]);
    expect(goalStepStructureForDay(structure, '2025-05-02')!.items[0].isCompleted).toBe(false);
    expect(goalStepStructureForDay({ goalStepOccurrences: {} }, '2025-05-01')).toBeUndefined();

    expect(hasGoalStepState({ structure })).toBe(true);
    expect(hasGoalStepState({ structure: { items: [] } })).toBe(false);
    expect(
      hasGoalStepState({ recurrence_state: { exceptions: { '2025-05-01': { task: { structure } } } } }),
    ).toBe(true);
    expect(
      hasGoalStepState({ recurrenceState: { exceptions: {}, revisions: [{ task: { structure } }] } }),
    ).toBe(true);
  });
});
