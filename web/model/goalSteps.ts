// Completion states of goal steps. Several devices and linked tasks decide
// about the same step, so every decision is a marker with a revision and an
// operation id, and two states always merge to the same winner. A state that is
// not understood completely is dropped whole, never half-merged.

import { isRecord, setOwn } from './util';
import { isValidLinkId } from './structureCommon';
import type {
  ChecklistItem,
  GoalStepActor,
  GoalStepMarker,
  GoalStepOccurrences,
  GoalStepState,
} from './structureTypes';

export const MAX_GOAL_STEP_ACTORS = 256;
export const MAX_GOAL_STEP_DAYS = 1_024;
export const MAX_GOAL_STEP_ITEMS_PER_DAY = 100;
const MAX_REVISION = 1_000_000_000;
const OPERATION_ID =
  /^(?:initial|legacy|[0-9a-f]{32}|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$/;
const RESERVED_ITEM_IDS = new Set(['__proto__', 'constructor', 'prototype']);

const codeUnitOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function sanitizeGoalStepMarker(value: unknown): GoalStepMarker | undefined {
  if (!isRecord(value)) return undefined;
  const { revision, operationId, isCompleted } = value;
  if (
    typeof revision !== 'number' ||
    !Number.isInteger(revision) ||
    revision < 0 ||
    revision > MAX_REVISION
  ) {
    return undefined;
  }
  if (typeof operationId !== 'string' || !OPERATION_ID.test(operationId)) return undefined;
  if (typeof isCompleted !== 'boolean') return undefined;
  return { revision, operationId, isCompleted };
}

export function sanitizeGoalStepState(value: unknown): GoalStepState | undefined {
  if (!isRecord(value) || value.version !== 1) return undefined;
  const reset = sanitizeGoalStepMarker(value.reset);
  if (!reset || !Array.isArray(value.actors) || value.actors.length > MAX_GOAL_STEP_ACTORS) return undefined;
  const seen = new Set<string>();
  const actors: GoalStepActor[] = [];
  for (const actor of value.actors) {
    const marker = sanitizeGoalStepMarker(actor);
    if (!marker || !isValidLinkId((actor as Record<string, unknown>).taskId, 240)) return undefined;
    const taskId = (actor as Record<string, unknown>).taskId as string;
    if (seen.has(taskId)) return undefined;
    seen.add(taskId);
    actors.push({ taskId, ...marker });
  }
  actors.sort((a, b) => codeUnitOrder(a.taskId, b.taskId));
  return { version: 1, reset, actors };
}

/** Positive when a wins: the higher revision, then not completed over completed, then the greater id. */
export function compareGoalStepMarkers(a: GoalStepMarker, b: GoalStepMarker): number {
  if (a.revision !== b.revision) return a.revision > b.revision ? 1 : -1;
  if (a.isCompleted !== b.isCompleted) return a.isCompleted ? -1 : 1;
  return codeUnitOrder(a.operationId, b.operationId);
}

const markerOf = (actor: GoalStepActor): GoalStepMarker => ({
  revision: actor.revision,
  operationId: actor.operationId,
  isCompleted: actor.isCompleted,
});

/** The state whose reset wins whole; equal resets unite their actors, each keeping its winning marker. */
export function mergeGoalStepStates(a: GoalStepState, b: GoalStepState): GoalStepState {
  const order = compareGoalStepMarkers(a.reset, b.reset);
  if (order > 0) return a;
  if (order < 0) return b;
  const byTask = new Map<string, GoalStepActor>();
  for (const actor of a.actors) byTask.set(actor.taskId, actor);
  for (const actor of b.actors) {
    const mine = byTask.get(actor.taskId);
    if (!mine || compareGoalStepMarkers(markerOf(actor), markerOf(mine)) > 0) byTask.set(actor.taskId, actor);
  }
  if (byTask.size > MAX_GOAL_STEP_ACTORS) throw new Error('Goal step contributor limit reached');
  const actors = [...byTask.values()].sort((x, y) => codeUnitOrder(x.taskId, y.taskId));
  return { version: 1, reset: a.reset, actors };
}

/** The checklist item as the state says: done by the step itself or by any linked task. */
export function applyGoalStepState<T extends Partial<ChecklistItem>>(item: T, state: GoalStepState): T {
  const next: Record<string, unknown> = { ...item };
  const focus = next.focus;
  delete next.completionTaskId;
  delete next.completionTaskIds;
  delete next.focus;
  const completedActors = state.actors.filter((actor) => actor.isCompleted);
  const done = state.reset.isCompleted || completedActors.length > 0;
  next.isCompleted = done;
  next.completionState = state;
  if (!done && focus !== undefined) next.focus = focus;
  if (!state.reset.isCompleted && completedActors.length > 0) {
    next.completionTaskIds = completedActors.map((actor) => actor.taskId);
    next.completionTaskId = completedActors[0].taskId;
  }
  return next as T;
}

function isRealUtcDay(key: string): boolean {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(key)) return false;
  const noon = new Date(`${key}T12:00:00.000Z`);
  return Number.isFinite(noon.getTime()) && noon.toISOString().slice(0, 10) === key;
}

/** The whole map of per-day states, or nothing when any part of it is faulty or it is empty. */
export function sanitizeGoalStepOccurrences(value: unknown): GoalStepOccurrences | undefined {
  if (!isRecord(value)) return undefined;
  const days = Object.keys(value);
  if (days.length === 0 || days.length > MAX_GOAL_STEP_DAYS) return undefined;
  const result: GoalStepOccurrences = {};
  for (const day of days) {
    const items = value[day];
    if (!isRealUtcDay(day) || !isRecord(items)) return undefined;
    const ids = Object.keys(items);
    if (ids.length > MAX_GOAL_STEP_ITEMS_PER_DAY) return undefined;
    const states: Record<string, GoalStepState> = {};
    for (const id of ids) {
      if (!isValidLinkId(id, 100) || RESERVED_ITEM_IDS.has(id)) return undefined;
      const state = sanitizeGoalStepState(items[id]);
      if (!state) return undefined;
      setOwn(states, id, state);
    }
    setOwn(result, day, states);
  }
  return result;
}

const own = <T>(map: Record<string, T>, key: string): T | undefined =>
  Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;

export function mergeGoalStepOccurrences(
  a: GoalStepOccurrences | undefined,
  b: GoalStepOccurrences | undefined,
): GoalStepOccurrences | undefined {
  if (!a) return b;
  if (!b) return a;
  const result: GoalStepOccurrences = {};
  for (const day of Object.keys(a)) setOwn(result, day, { ...a[day] });
  for (const day of Object.keys(b)) {
    const mine = own(result, day) ?? {};
    for (const id of Object.keys(b[day])) {
      const theirs = b[day][id];
      const current = own(mine, id);
      setOwn(mine, id, current ? mergeGoalStepStates(current, theirs) : theirs);
    }
    if (Object.keys(mine).length > MAX_GOAL_STEP_ITEMS_PER_DAY) {
      throw new Error('Goal step occurrence item limit reached');
    }
    setOwn(result, day, mine);
  }
  if (Object.keys(result).length > MAX_GOAL_STEP_DAYS) throw new Error('Goal step occurrence limit reached');
  return result;
}

type Structure = Record<string, unknown>;

/** The step states of another copy brought into a structure; the same record when nothing changed. */
export function mergeGoalStepStructure<S>(structure: S, other: unknown): S {
  if (!isRecord(structure) || !isRecord(structure.goal)) return structure;
  const source = structure as Structure;
  const otherStructure: Structure = isRecord(other) ? other : {};
  const merged = mergeGoalStepOccurrences(
    sanitizeGoalStepOccurrences(source.goalStepOccurrences),
    sanitizeGoalStepOccurrences(otherStructure.goalStepOccurrences),
  );
  let next: Structure | undefined;
  if (merged !== undefined && JSON.stringify(merged) !== JSON.stringify(source.goalStepOccurrences)) {
    next = { ...source, goalStepOccurrences: merged };
  }
  const items = source.items;
  const otherItems = otherStructure.items;
  if (Array.isArray(items) && items.length > 0 && Array.isArray(otherItems) && otherItems.length > 0) {
    const counterparts = new Map<string, unknown>();
    for (const item of otherItems) {
      if (isRecord(item) && typeof item.id === 'string' && !counterparts.has(item.id))
        counterparts.set(item.id, item);
    }
    let itemsChanged = false;
    const nextItems = items.map((item: unknown) => {
      if (!isRecord(item) || typeof item.id !== 'string') return item;
      const counterpart = counterparts.get(item.id);
      const theirs = isRecord(counterpart) ? sanitizeGoalStepState(counterpart.completionState) : undefined;
      if (!theirs) return item;
      const mine = sanitizeGoalStepState(item.completionState);
      const updated = applyGoalStepState(item, mine ? mergeGoalStepStates(mine, theirs) : theirs);
      if (JSON.stringify(updated) === JSON.stringify(item)) return item;
      itemsChanged = true;
      return updated;
    });
    if (itemsChanged) next = { ...(next ?? source), items: nextItems };
  }
  return (next ?? structure) as S;
}

interface StepTask {
  structure?: unknown;
  recurrenceState?: unknown;
  [key: string]: unknown;
}

/** Merges the step states of another copy into a task and its same-day snapshots. */
export function mergeTaskGoalStepStates<T extends StepTask>(task: T, other: StepTask): T {
  let changed = false;
  const structure =
    task.structure === undefined ? undefined : mergeGoalStepStructure(task.structure, other?.structure);
  if (structure !== task.structure) changed = true;

  const state = isRecord(task.recurrenceState) ? task.recurrenceState : undefined;
  const otherState = isRecord(other?.recurrenceState) ? other.recurrenceState : undefined;
  let nextState: Record<string, unknown> | undefined;
  if (state && otherState) {
    const exceptions = isRecord(state.exceptions) ? state.exceptions : {};
    const otherExceptions = isRecord(otherState.exceptions) ? otherState.exceptions : {};
    const mergedExceptions: Record<string, unknown> = {};
    let exceptionsChanged = false;
    for (const day of Object.keys(exceptions)) {
      const exception = exceptions[day];
      const counterpart = own(otherExceptions, day);
      let value = exception;
      if (
        isRecord(exception) &&
        isRecord(exception.task) &&
        isRecord(counterpart) &&
        isRecord(counterpart.task)
      ) {
        const snapshot = exception.task;
        const merged = mergeGoalStepStructure(snapshot.structure, counterpart.task.structure);
        if (merged !== snapshot.structure) {
          value = { ...exception, task: { ...snapshot, structure: merged } };
          exceptionsChanged = true;
        }
      }
      setOwn(mergedExceptions, day, value);
    }
    const revisions = Array.isArray(state.revisions) ? state.revisions : [];
    const otherRevisions = Array.isArray(otherState.revisions) ? otherState.revisions : [];
    let revisionsChanged = false;
    const mergedRevisions = revisions.map((revision: unknown) => {
      if (!isRecord(revision) || !isRecord(revision.task)) return revision;
      const counterpart = otherRevisions.find((r: unknown) => isRecord(r) && r.from === revision.from);
      if (!isRecord(counterpart) || !isRecord(counterpart.task)) return revision;
      const merged = mergeGoalStepStructure(revision.task.structure, counterpart.task.structure);
      if (merged === revision.task.structure) return revision;
      revisionsChanged = true;
      return { ...revision, task: { ...revision.task, structure: merged } };
    });
    if (exceptionsChanged || revisionsChanged) {
      nextState = {
        ...state,
        exceptions: exceptionsChanged ? mergedExceptions : state.exceptions,
        revisions: revisionsChanged ? mergedRevisions : state.revisions,
      };
      changed = true;
    }
  }
  if (!changed) return task;
  const next: T = { ...task };
  if (structure !== task.structure) next.structure = structure;
  if (nextState) next.recurrenceState = nextState;
  return next;
}

/** The structure of one occurrence of a repeating goal: that day's step states applied to its items. */
export function goalStepStructureForDay<S>(
  structure: S,
  day: string,
  occurrences?: GoalStepOccurrences,
): S | undefined {
  if (!isRecord(structure)) return structure;
  const next: Structure = { ...structure };
  const ownMap = sanitizeGoalStepOccurrences(next.goalStepOccurrences);
  delete next.goalStepOccurrences;
  if (Object.keys(next).length === 0) return undefined;
  const map = occurrences ?? ownMap;
  const states = map ? own(map, day) : undefined;
  if (states && isRecord(next.goal) && Array.isArray(next.items)) {
    next.items = next.items.map((item: unknown) => {
      if (!isRecord(item) || typeof item.id !== 'string') return item;
      const state = own(states, item.id);
      return state ? applyGoalStepState(item, state) : item;
    });
  }
  return next as S;
}

function structureHasState(structure: unknown): boolean {
  if (!isRecord(structure)) return false;
  if (sanitizeGoalStepOccurrences(structure.goalStepOccurrences)) return true;
  return (
    Array.isArray(structure.items) &&
    structure.items.some(
      (item: unknown) => isRecord(item) && sanitizeGoalStepState(item.completionState) !== undefined,
    )
  );
}

/** Whether a task (in either naming of its repetition state) or any of its snapshots carries a step state. */
export function hasGoalStepState(task: unknown): boolean {
  if (!isRecord(task)) return false;
  if (structureHasState(task.structure)) return true;
  const state = isRecord(task.recurrenceState)
    ? task.recurrenceState
    : isRecord(task.recurrence_state)
      ? task.recurrence_state
      : undefined;
  if (!state) return false;
  const exceptions = isRecord(state.exceptions) ? state.exceptions : {};
  for (const day of Object.keys(exceptions)) {
    const exception = exceptions[day];
    if (isRecord(exception) && hasGoalStepState(exception.task)) return true;
  }
  const revisions = Array.isArray(state.revisions) ? state.revisions : [];
  return revisions.some((revision: unknown) => isRecord(revision) && hasGoalStepState(revision.task));
}
