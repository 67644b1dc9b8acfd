// Task lists as a JSON document or a CSV table, written for the user to keep or to open in a
// spreadsheet, and read back as new copies. Cells that a spreadsheet would run as a formula are
// guarded with a leading apostrophe, which the import removes again.

import { sanitizeCategoryParents, type CategoryParents } from '../../model/categories';
import { normalizeRecurrenceRule } from '../../model/recurrenceRule';
import { createTask, validateTask, type Task } from '../../model/task';
import { hasOwn, isPlainObject, isRecord, modelError, ownEntries, randomId, setOwn } from '../../model/util';

export type TaskExportFormat = 'json' | 'csv';

/** The task fields both forms carry, in their order. */
export const exportedTaskFields = [
  'id',
  'title',
  'note',
  'deadline',
  'estimatedMinutes',
  'priority',
  'category',
  'template',
  'taskCategory',
  'recurrenceFrequency',
  'recurrenceStartDate',
  'recurrenceEndDate',
  'monthlyDay',
  'yearlyMonth',
  'yearlyDay',
  'habitMetric',
  'isCompleted',
  'taskType',
  'completedDates',
  'recurringDays',
  'habitDurationDays',
  'startTime',
  'endTime',
  'reminderAt',
  'location',
  'shoppingItems',
  'progress',
  'scheduledStart',
  'scheduledEnd',
  'notificationLeadMinutes',
  'notificationNotifyAtEnd',
  'createdAt',
  'updatedAt',
  'calendarAllDay',
  'archivedAt',
] as const;

const numberFields = new Set<string>([
  'estimatedMinutes',
  'priority',
  'monthlyDay',
  'yearlyMonth',
  'yearlyDay',
  'habitDurationDays',
  'progress',
  'notificationLeadMinutes',
]);
const booleanFields = new Set<string>(['isCompleted', 'calendarAllDay', 'notificationNotifyAtEnd']);
const listFields = new Set<string>(['completedDates', 'recurringDays', 'shoppingItems']);

export const TASK_EXPORT_FORMAT = 'quillora.tasks';
const MAX_IMPORT_LENGTH = 31_457_280;
const MAX_IMPORT_TASKS = 10_000;

export interface TaskExportDocument {
  format: typeof TASK_EXPORT_FORMAT;
  version: 1;
  exportedAt: string;
  scope: 'current-account-local-tasks';
  attachmentFilesIncluded: false;
  taskCount: number;
  tasks: Record<string, unknown>[];
  categoryParents?: CategoryParents;
}

export interface TaskImportResult {
  tasks: Task[];
  categoryParents?: CategoryParents;
}

// ---------------------------------------------------------------------------
// Export records

/** Copies the named fields that are present, in the order given. */
function pick(source: Record<string, unknown>, fields: readonly string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const field of fields) if (source[field] !== undefined) out[field] = source[field];
  return out;
}

function exportedStructure(structure: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (isRecord(structure.alarm)) out.alarm = pick(structure.alarm, ['enabled']);
  if (structure.kind !== undefined) out.kind = structure.kind;
  if (Array.isArray(structure.items)) {
    out.items = structure.items.map((item) =>
      isRecord(item) ? pick(item, ['id', 'title', 'quantity', 'unit', 'isCompleted', 'source']) : item,
    );
  }
  if (isRecord(structure.goal)) {
    out.goal = pick(structure.goal, [
      'target',
      'targetValue',
      'unit',
      'startValue',
      'currentValue',
      'progress',
      'targetDate',
      'progressHistory',
    ]);
  }
  for (const field of [
    'waitingFor',
    'waitingWhat',
    'timeframe',
    'parcel',
    'memo',
    'checkIns',
    'focus',
    'completionTimes',
  ]) {
    if (structure[field] !== undefined) out[field] = structure[field];
  }
  if (isRecord(structure.periodTarget)) {
    const target = pick(structure.periodTarget, ['period', 'count']);
    const completions = structure.periodTarget.completions;
    if (Array.isArray(completions)) {
      target.completions = completions.map((entry) =>
        isRecord(entry) ? pick(entry, ['id', 'completedAt']) : entry,
      );
    }
    out.periodTarget = target;
  }
  return out;
}

const attachmentFields = [
  'id',
  'kind',
  'fileName',
  'mimeType',
  'byteSize',
  'createdAt',
  'durationMs',
  'snippet',
];

function exportedState(
  state: unknown,
): { exceptions: Record<string, unknown>; revisions: unknown[] } | undefined {
  if (!isRecord(state)) return undefined;
  const exceptions: Record<string, unknown> = {};
  if (isRecord(state.exceptions)) {
    for (const [day, exception] of ownEntries(state.exceptions)) {
      if (!isRecord(exception)) continue;
      const entry: Record<string, unknown> = {};
      if (exception.cancelled !== undefined) entry.cancelled = exception.cancelled;
      if (isRecord(exception.task)) entry.task = exportRecord(exception.task, false);
      setOwn(exceptions, day, entry);
    }
  }
  const revisions = (Array.isArray(state.revisions) ? state.revisions : [])
    .filter(isRecord)
    .map((revision) => {
      const entry: Record<string, unknown> = { from: revision.from };
      if (revision.stopped !== undefined) entry.stopped = revision.stopped;
      if (isRecord(revision.task)) entry.task = exportRecord(revision.task, false);
      return entry;
    });
  return { exceptions, revisions };
}

/** The export record of a task, or of a repetition snapshot (`topLevel` false). */
function exportRecord(task: Record<string, unknown>, topLevel: boolean): Record<string, unknown> {
  const record = pick(task, exportedTaskFields);
  const rule = task.recurrenceRule !== undefined ? normalizeRecurrenceRule(task.recurrenceRule) : undefined;
  if (rule) record.recurrenceRule = rule;
  if (isRecord(task.structure)) record.structure = exportedStructure(task.structure);
  const attachments = Array.isArray(task.attachments) ? task.attachments : [];
  record.attachments = attachments.map((attachment) =>
    isRecord(attachment) ? pick(attachment, attachmentFields) : attachment,
  );
  if (topLevel) {
    const state = exportedState(task.recurrenceState);
    if (state) record.recurrenceState = state;
  }
  return record;
}

// ---------------------------------------------------------------------------
// CSV cells

// Spreadsheets still read a formula after leading whitespace or control characters.
// eslint-disable-next-line no-control-regex
const GUARDED = /^[\s\u0000-\u001F]*[=+\-@]/;

/** A cell a spreadsheet would read as a formula (or an already guarded one) gets an apostrophe. */
export function guardCell(value: string): string {
  return value.startsWith("'") || GUARDED.test(value) ? `'${value}` : value;
}

function unguardCell(value: string): string {
  if (value.startsWith("'") && (value[1] === "'" || GUARDED.test(value.slice(1)))) return value.slice(1);
  return value;
}

const quoteCell = (value: string) => `"${guardCell(value).replace(/"/g, '""')}"`;

function cellText(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

const csvColumns = [
  'schema_version',
  'exported_at',
  ...exportedTaskFields,
  'attachment_count',
  'structure_json',
  'recurrence_json',
  'attachment_files_included',
];

function categoryOf(snapshot: unknown): string | undefined {
  return isRecord(snapshot) && typeof snapshot.category === 'string' ? snapshot.category : undefined;
}

function recurrenceCell(record: Record<string, unknown>, parents: CategoryParents): string {
  const own =
    typeof record.category === 'string' && hasOwn(parents, record.category)
      ? parents[record.category]
      : undefined;
  const state = record.recurrenceState as
    { exceptions: Record<string, { task?: unknown }>; revisions: { task?: unknown }[] } | undefined;
  const others: CategoryParents = {};
  if (state) {
    const snapshots = [
      ...Object.values(state.exceptions).map((entry) => entry.task),
      ...state.revisions.map((entry) => entry.task),
    ];
    for (const snapshot of snapshots) {
      const category = categoryOf(snapshot);
      if (category !== undefined && category !== record.category && hasOwn(parents, category)) {
        setOwn(others, category, parents[category]);
      }
    }
  }
  const hasOthers = Object.keys(others).length > 0;
  if (!state && record.recurrenceRule === undefined && own === undefined && !hasOthers) return '';
  const cell: Record<string, unknown> = {
    exceptions: state?.exceptions ?? {},
    revisions: state?.revisions ?? [],
  };
  if (record.recurrenceRule !== undefined) cell.rule = record.recurrenceRule;
  if (own !== undefined) cell.categoryParent = own;
  if (hasOthers) cell.categoryParents = others;
  return JSON.stringify(cell);
}

/** The JSON document or the CSV table of the tasks, in their order. */
export function exportTasks(
  tasks: readonly Task[],
  format: TaskExportFormat = 'json',
  exportedAt: Date | number,
  categoryParents: CategoryParents = {},
): string {
  const at = new Date(exportedAt).toISOString();
  const records = tasks.map((task) => exportRecord(task, true));
  const parents = sanitizeCategoryParents(categoryParents);
  if (format === 'json') {
    const document: TaskExportDocument = {
      format: TASK_EXPORT_FORMAT,
      version: 1,
      exportedAt: at,
      scope: 'current-account-local-tasks',
      attachmentFilesIncluded: false,
      taskCount: records.length,
      tasks: records,
    };
    if (Object.keys(parents).length > 0) document.categoryParents = parents;
    return JSON.stringify(document, null, 2);
  }
  const rows = [csvColumns.map(quoteCell).join(',')];
  for (const record of records) {
    const cells = [
      '1',
      at,
      ...exportedTaskFields.map((field) => cellText(record[field])),
      String((record.attachments as unknown[]).length),
      record.structure !== undefined ? JSON.stringify(record.structure) : '',
      recurrenceCell(record, parents),
      'false',
    ];
    rows.push(cells.map(quoteCell).join(','));
  }
  return `\uFEFF${rows.join('\r\n')}\r\n`;
}

// ---------------------------------------------------------------------------
// Import

/** Rows of cells; a quote left open is refused. */
function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let quoted = false;
  const endRow = () => {
    row.push(cell);
    if (row.some((value) => value !== '')) rows.push(row);
    row = [];
    cell = '';
  };
  for (let i = 0; i < text.length; i += 1) {
    const char = text[i];
    if (quoted) {
      if (char !== '"') cell += char;
      else if (text[i + 1] === '"') {
        cell += '"';
        i += 1;
      } else quoted = false;
    } else if (char === '"') quoted = true;
    else if (char === ',') {
      row.push(cell);
      cell = '';
    } else if (char === '\r' || char === '\n') {
      if (char === '\r' && text[i + 1] === '\n') i += 1;
      endRow();
    } else cell += char;
  }
  if (quoted) throw modelError('invalid-csv');
  endRow();
  return rows;
}

/** Adds child → parent pairs, refusing pairs the category model would change and conflicting parents. */
function mergeParents(target: CategoryParents, pairs: unknown): void {
  if (!isPlainObject(pairs)) throw modelError('invalid-categories');
  checkParents(pairs);
  for (const [child, parent] of ownEntries(pairs)) {
    if (hasOwn(target, child) && target[child] !== parent) throw modelError('invalid-categories');
    setOwn(target, child, parent as string);
  }
}

function checkParents(pairs: Record<string, unknown>): void {
  const clean = sanitizeCategoryParents(pairs);
  const entries = ownEntries(pairs);
  if (
    Object.keys(clean).length !== entries.length ||
    entries.some(([child, parent]) => clean[child] !== parent)
  ) {
    throw modelError('invalid-categories');
  }
}

function csvRecords(text: string, parents: CategoryParents): unknown[] {
  const body = text.startsWith('\uFEFF') ? text.slice(1) : text;
  const [header, ...rows] = parseCsv(body);
  if (!header || !header.includes('title') || !header.includes('schema_version'))
    throw modelError('invalid-csv');
  const column = new Map<string, number>();
  header.forEach((name, index) => {
    if (!column.has(name)) column.set(name, index);
  });
  const cellOf = (row: string[], name: string) => {
    const index = column.get(name);
    return index === undefined ? '' : row[index];
  };
  return rows.map((row) => {
    if (row.length !== header.length) throw modelError('invalid-csv');
    if (cellOf(row, 'schema_version') !== '1') throw modelError('unsupported-import');
    const record: Record<string, unknown> = {};
    for (const field of exportedTaskFields) {
      const raw = cellOf(row, field);
      if (raw === '') continue;
      const cell = unguardCell(raw);
      let value: unknown = cell;
      if (numberFields.has(field)) {
        // A cell that is no number would become NaN, which JSON cannot store.
        value = Number(cell);
        if (!Number.isFinite(value)) throw modelError('invalid-csv');
      } else if (booleanFields.has(field)) {
        if (cell !== 'true' && cell !== 'false') throw modelError('invalid-csv');
        value = cell === 'true';
      } else if (listFields.has(field)) value = JSON.parse(cell);
      record[field] = value;
    }
    const structure = cellOf(row, 'structure_json');
    if (structure !== '') record.structure = JSON.parse(structure);
    const recurrence = cellOf(row, 'recurrence_json');
    if (recurrence !== '') {
      const parsed: unknown = JSON.parse(recurrence);
      if (!isPlainObject(parsed)) throw modelError('invalid-recurrence-state');
      if (parsed.rule !== undefined) record.recurrenceRule = parsed.rule;
      const hasParents = parsed.categoryParent !== undefined || parsed.categoryParents !== undefined;
      if (parsed.categoryParent !== undefined) {
        const pair: Record<string, unknown> = {};
        setOwn(pair, typeof record.category === 'string' ? record.category : '', parsed.categoryParent);
        mergeParents(parents, pair);
      }
      if (parsed.categoryParents !== undefined) mergeParents(parents, parsed.categoryParents);
      const noExceptions = isRecord(parsed.exceptions) && Object.keys(parsed.exceptions).length === 0;
      const noRevisions = Array.isArray(parsed.revisions) && parsed.revisions.length === 0;
      if (!(hasParents && noExceptions && noRevisions && parsed.rule === undefined))
        record.recurrenceState = parsed;
    }
    return record;
  });
}

/** The 35 fields, the structure, a normalised rule and (top level only) a cleaned repetition state. */
function cleanRecord(value: unknown, topLevel: boolean): Record<string, unknown> {
  if (!isPlainObject(value)) throw modelError('invalid-task');
  const record = pick(value, [...exportedTaskFields, 'structure']);
  if (value.recurrenceRule !== undefined) {
    const rule = normalizeRecurrenceRule(value.recurrenceRule);
    if (!rule) throw modelError('invalid-recurrence');
    record.recurrenceRule = rule;
  }
  if (value.recurrenceState === undefined) return record;
  if (!topLevel) throw modelError('nested-recurrence');
  const state = value.recurrenceState;
  if (!isPlainObject(state) || !isPlainObject(state.exceptions) || !Array.isArray(state.revisions)) {
    throw modelError('invalid-recurrence-state');
  }
  const exceptions: Record<string, unknown> = {};
  for (const [day, exception] of ownEntries(state.exceptions)) {
    if (!isPlainObject(exception)) throw modelError('invalid-recurrence-state');
    const entry = pick(exception, ['cancelled']);
    if (exception.task !== undefined) entry.task = cleanRecord(exception.task, false);
    setOwn(exceptions, day, entry);
  }
  const revisions = state.revisions.map((revision) => {
    if (!isPlainObject(revision)) throw modelError('invalid-recurrence-state');
    const entry = pick(revision, ['from', 'stopped']);
    if (revision.task !== undefined) entry.task = cleanRecord(revision.task, false);
    return entry;
  });
  record.recurrenceState = { exceptions, revisions };
  return record;
}

/**
 * New copies of the tasks of an exported file ("json" reads JSON, anything else CSV), with the
 * category parents it carried. Throws a code, or the JSON parser's own error, before anything
 * is returned.
 */
export function importTasks(text: string, format: string, now: Date | number): TaskImportResult {
  if (text.length > MAX_IMPORT_LENGTH) throw modelError('import-too-large');
  const parents: CategoryParents = {};
  let records: unknown;
  if (format === 'json') {
    const document: unknown = JSON.parse(text);
    if (!isPlainObject(document)) throw modelError('invalid-import');
    if (
      document.format !== TASK_EXPORT_FORMAT ||
      document.version !== 1 ||
      document.attachmentFilesIncluded !== false
    ) {
      throw modelError('unsupported-import');
    }
    records = document.tasks;
    if (document.categoryParents !== undefined) mergeParents(parents, document.categoryParents);
  } else {
    records = csvRecords(text, parents);
  }
  checkParents(parents);
  if (!Array.isArray(records) || records.length > MAX_IMPORT_TASKS) throw modelError('invalid-import');
  const at = new Date(now).getTime();
  const stamp = new Date(at).toISOString();
  const tasks = records.map((value) => {
    const cleaned = cleanRecord(value, true);
    delete cleaned.id;
    return validateTask(createTask({ ...(cleaned as Partial<Task>), id: randomId(), updatedAt: stamp }, at));
  });
  const result: TaskImportResult = { tasks };
  if (Object.keys(parents).length > 0) result.categoryParents = parents;
  return result;
}
