// Small workspace fixtures: a default document with just the tasks a test
// names, at a fixed time so that a fixture reads the same on every run.

import { createTask, type Task } from '../model/task';
import { createDefaultWorkspace, type WorkspaceDocument } from '../model/workspace';

/** 2025-01-06 09:00 UTC, a Monday. */
export const FIXTURE_NOW = Date.UTC(2025, 0, 6, 9, 0, 0);

/** A task with every field defaulted, created at FIXTURE_NOW, then the given fields. */
export function buildTask(fields: Partial<Task> = {}): Task {
  return createTask(fields, FIXTURE_NOW);
}

/** The default guest workspace holding these tasks, with optional settings. */
export function buildWorkspace(
  options: {
    tasks?: Array<Partial<Task>>;
    locale?: string;
    settings?: Partial<WorkspaceDocument['settings']>;
  } = {},
): WorkspaceDocument {
  const document = createDefaultWorkspace(options.locale);
  const account = document.accounts[document.owner];
  return {
    ...document,
    accounts: {
      ...document.accounts,
      [document.owner]: { ...account, tasks: (options.tasks ?? []).map((fields) => buildTask(fields)) },
    },
    settings: { ...document.settings, ...options.settings },
  };
}
