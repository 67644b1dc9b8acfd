// What a confirmed assistant tool action does. Each of the six kinds has an
// applier; the kinds whose records belong to the personal tools (expenses,
// diary, wishes, habit check-ins, anniversaries) open their page, where the
// user finishes the entry, and a memo becomes a memo task.

import type { ShellPage } from '../layout/navigation';

export interface ToolAction {
  type: string;
  payload: unknown;
}

export type ToolActionPlan =
  { kind: 'open'; page: ShellPage } | { kind: 'memo'; title: string; note: string } | { kind: 'none' };

function field(payload: unknown, key: string): unknown {
  return payload !== null && typeof payload === 'object' && Object.hasOwn(payload, key)
    ? (payload as Record<string, unknown>)[key]
    : undefined;
}

function trimmedText(payload: unknown, key: string): string {
  const value = field(payload, key);
  return typeof value === 'string' ? value.trim() : '';
}

const fallbackPages: Readonly<Record<string, ShellPage>> = {
  add_expense: 'expenses',
  add_diary: 'moods',
  add_wish: 'goals',
  checkin_habit: 'goals',
  add_anniversary: 'tools',
};

/** The plan for one tool action; answers null for a type that has no applier. */
export function planToolAction(action: ToolAction): ToolActionPlan | null {
  if (action.type === 'add_memo') {
    const title = trimmedText(action.payload, 'title');
    if (title === '') return { kind: 'none' };
    const note = field(action.payload, 'note');
    return { kind: 'memo', title, note: typeof note === 'string' ? note : '' };
  }
  if (Object.hasOwn(fallbackPages, action.type)) return { kind: 'open', page: fallbackPages[action.type] };
  return null;
}
