import { normalizeRecurrenceRule } from './recurrenceRule';
import { createTask, type Task } from './task';
import { hasOwn, isPlainObject, ownEntries, setOwn } from './util';

/**
 * Unsaved entry forms (`TaskDraft`), kept in the account so they survive restarts, and their
 * exchange with other devices: collection "drafts" holds the phone edition's form states,
 * collection "desktop" this program's own drafts.
 */

export type DraftFormName = 'add' | 'goal' | 'calendar';
export const DRAFT_FORMS: readonly DraftFormName[] = ['add', 'goal', 'calendar'];

export interface TaskDraft {
  task: Task;
  /** Suggestions the assistant read from text, voice or a photo. */
  candidates?: Task[];
  pickedIds?: string[];
  sourceText?: string;
}

/** The phone edition's form state; fields it keeps that this program does not show travel along. */
export type PhoneDraftForm = Record<string, unknown>;

export interface DesktopDraftDocument {
  version: 1;
  draft: Record<string, unknown>;
  form?: PhoneDraftForm;
  [extra: string]: unknown;
}

export interface TaskDraftSync {
  phone: Record<string, PhoneDraftForm>;
  desktop: Record<string, DesktopDraftDocument>;
  deletedPhone: Record<string, true>;
}

export interface DraftDocument {
  collection: 'drafts' | 'desktop';
  key: string;
  value: unknown;
}

export interface DraftAccount {
  taskDrafts?: unknown;
  taskDraftSync?: unknown;
  [field: string]: unknown;
}

const PHONE_HOME_KEY = JSON.stringify(['home', '', '', '', '', '', '']);
const PHONE_GOALS_KEY = JSON.stringify(['goals', '', '', '', '', '', '']);
const DESKTOP_PREFIX = 'task-draft:';
const PHONE_PREFIX = '$account/';
const EPOCH = '1970-01-01T00:00:00.000Z';
const MAX_CANDIDATES = 100;
const MAX_TITLE = 100_000;
const MAX_FORM_JSON = 1_000_000;
const MAX_PATH = 1200;

export function phoneDraftKey(form: DraftFormName): string | null {
  if (form === 'add') return PHONE_HOME_KEY;
  if (form === 'goal') return PHONE_GOALS_KEY;
  return null;
}

export function desktopDraftKey(form: DraftFormName): string {
  return DESKTOP_PREFIX + form;
}

function formOfKey(collection: string, key: string): DraftFormName | null {
  for (const form of DRAFT_FORMS) {
    if (collection === 'drafts' && phoneDraftKey(form) === key) return form;
    if (collection === 'desktop' && desktopDraftKey(form) === key) return form;
  }
  return null;
}

export function isDraftDocumentKey(collection: string, key: string): boolean {
  return formOfKey(collection, key) !== null;
}

const parsesAsDate = (value: unknown) => typeof value === 'string' && Number.isFinite(Date.parse(value));

// --- draft tasks ---------------------------------------------------------------------------

function isChecklistItem(item: unknown): boolean {
  return (
    isPlainObject(item) &&
    typeof item.id === 'string' &&
    typeof item.title === 'string' &&
    typeof item.isCompleted === 'boolean' &&
    (item.source === 'input' || item.source === 'suggestion')
  );
}

function isDraftStructure(structure: unknown): boolean {
  if (!isPlainObject(structure)) return false;
  if (
    structure.goal !== undefined &&
    !(isPlainObject(structure.goal) && typeof structure.goal.target === 'string')
  ) {
    return false;
  }
  return (
    structure.items === undefined ||
    (Array.isArray(structure.items) && structure.items.every(isChecklistItem))
  );
}

/** The test a draft task (or a candidate) must pass to be kept. */
export function isDraftTask(value: unknown): value is Task {
  return (
    isPlainObject(value) &&
    typeof value.id === 'string' &&
    value.id !== '' &&
    typeof value.title === 'string' &&
    value.title.length <= MAX_TITLE &&
    typeof value.note === 'string' &&
    typeof value.category === 'string' &&
    parsesAsDate(value.createdAt) &&
    Array.isArray(value.completedDates) &&
    typeof value.isCompleted === 'boolean' &&
    (value.taskType === 'once' || value.taskType === 'schedule' || value.taskType === 'reminder') &&
    (value.structure === undefined || isDraftStructure(value.structure))
  );
}

function cleanDraft(value: unknown): TaskDraft | null {
  if (!isPlainObject(value) || !isDraftTask(value.task)) return null;
  const draft: TaskDraft = { task: structuredClone(value.task) };
  const candidates = Array.isArray(value.candidates)
    ? value.candidates.filter(isDraftTask).slice(0, MAX_CANDIDATES)
    : [];
  if (candidates.length > 0) {
    draft.candidates = structuredClone(candidates);
    if (Array.isArray(value.pickedIds)) {
      const kept = new Set(candidates.map((candidate) => candidate.id));
      draft.pickedIds = [
        ...new Set(value.pickedIds.filter((id): id is string => typeof id === 'string' && kept.has(id))),
      ];
    }
    if (typeof value.sourceText === 'string') draft.sourceText = value.sourceText;
  }
  return draft;
}

function storedDrafts(account: DraftAccount): Record<string, unknown> {
  return isPlainObject(account.taskDrafts) ? account.taskDrafts : {};
}

/** The stored draft of a form, cleaned; null when there is none or its task is unreadable. */
export function readTaskDraft(account: DraftAccount, form: DraftFormName): TaskDraft | null {
  const drafts = storedDrafts(account);
  return hasOwn(drafts, form) ? cleanDraft(drafts[form]) : null;
}

// --- the exchange record -------------------------------------------------------------------

function ownMap<T>(value: unknown, accept: (entry: unknown) => boolean): Record<string, T> {
  if (value === undefined) return {};
  if (!isPlainObject(value)) throw new Error('Invalid draft sync cache');
  const result: Record<string, T> = {};
  for (const [key, entry] of ownEntries(value)) if (accept(entry)) setOwn(result, key, entry as T);
  return result;
}

/** The exchange record; absent reads as empty, any other non-object is refused. */
export function readDraftSync(account: DraftAccount): TaskDraftSync {
  const value = account.taskDraftSync;
  if (value === undefined || value === null) return { phone: {}, desktop: {}, deletedPhone: {} };
  if (!isPlainObject(value)) throw new Error('Invalid draft sync cache');
  return {
    phone: ownMap<PhoneDraftForm>(value.phone, isPlainObject),
    desktop: ownMap<DesktopDraftDocument>(value.desktop, isPlainObject),
    deletedPhone: ownMap<true>(value.deletedPhone, (entry) => entry === true),
  };
}

function copySync(sync: TaskDraftSync): TaskDraftSync {
  return { phone: { ...sync.phone }, desktop: { ...sync.desktop }, deletedPhone: { ...sync.deletedPhone } };
}

/** Stores (a deep copy of) a draft, or removes it, and updates the exchange record. */
export function writeTaskDraft<A extends DraftAccount>(
  account: A,
  form: DraftFormName,
  draft: TaskDraft | null,
): A {
  const drafts = storedDrafts(account);
  const stored = hasOwn(drafts, form) ? drafts[form] : undefined;
  if (JSON.stringify(stored ?? null) === JSON.stringify(draft ?? null)) return account;
  const nextDrafts: Record<string, unknown> = { ...drafts };
  const sync = copySync(readDraftSync(account));
  const phoneKey = phoneDraftKey(form);
  if (draft) {
    nextDrafts[form] = structuredClone(draft);
    if (phoneKey) delete sync.deletedPhone[phoneKey];
  } else {
    delete nextDrafts[form];
    delete sync.desktop[desktopDraftKey(form)];
    if (phoneKey) {
      delete sync.phone[phoneKey];
      sync.deletedPhone[phoneKey] = true;
    }
  }
  return { ...account, taskDrafts: nextDrafts, taskDraftSync: sync };
}

export function isPhoneDraftDeleted(account: DraftAccount, desktopKey: string): boolean {
  const form = formOfKey('desktop', desktopKey);
  const phoneKey = form && phoneDraftKey(form);
  if (!phoneKey) return false;
  try {
    return readDraftSync(account).deletedPhone[phoneKey] === true;
  } catch {
    return false;
  }
}

// --- attachments ---------------------------------------------------------------------------

// Control characters, backslash and "%" never appear in an attachment path.
// eslint-disable-next-line no-control-regex
const PATH_FORBIDDEN = /[\u0000-\u001f\u007f-\u009f\\%]/;

function isDraftAttachment(value: unknown, phonePath: boolean): boolean {
  if (!isPlainObject(value)) return false;
  const path = value.relativePath;
  if (typeof path !== 'string' || path.length > MAX_PATH || PATH_FORBIDDEN.test(path)) return false;
  const segments = path.split('/');
  if (
    segments.length < 3 ||
    segments.some((segment) => segment === '' || segment === '.' || segment === '..')
  ) {
    return false;
  }
  if (phonePath && !path.startsWith(PHONE_PREFIX)) return false;
  return (
    typeof value.id === 'string' &&
    /^[A-Za-z0-9_-]{1,128}$/.test(value.id) &&
    (value.kind === 'photo' || value.kind === 'voice') &&
    typeof value.fileName === 'string' &&
    typeof value.mimeType === 'string' &&
    Number.isSafeInteger(value.byteSize) &&
    (value.byteSize as number) >= 0 &&
    parsesAsDate(value.createdAt)
  );
}

const localPath = (owner: string, taskId: string, attachmentId: string) =>
  `desktop/${owner}/${taskId}/${attachmentId}`;
const phonePath = (taskId: string, attachmentId: string) => `${PHONE_PREFIX}${taskId}/${attachmentId}`;

type AttachmentMapper = (attachments: unknown, taskId: string) => unknown;

/** Applies a mapper to the attachments of a task and of all its exception and revision snapshots. */
function mapTaskAttachments(
  task: Record<string, unknown>,
  mapper: AttachmentMapper,
): Record<string, unknown> {
  const taskId = String(task.id);
  const next: Record<string, unknown> = { ...task };
  if (task.attachments !== undefined) next.attachments = mapper(task.attachments, taskId);
  const state = task.recurrenceState;
  if (state === undefined) return next;
  if (!isPlainObject(state)) throw new Error('Invalid draft recurrence state');
  const nextState: Record<string, unknown> = { ...state };
  const snapshot = (value: unknown) => {
    if (value === undefined) return value;
    if (!isPlainObject(value)) throw new Error('Invalid draft snapshot');
    return value.attachments === undefined
      ? value
      : { ...value, attachments: mapper(value.attachments, taskId) };
  };
  if (state.exceptions !== undefined) {
    if (!isPlainObject(state.exceptions)) throw new Error('Invalid draft recurrence state');
    const exceptions: Record<string, unknown> = {};
    for (const [day, exception] of ownEntries(state.exceptions)) {
      if (!isPlainObject(exception)) throw new Error('Invalid draft exception');
      setOwn(
        exceptions,
        day,
        exception.task === undefined ? exception : { ...exception, task: snapshot(exception.task) },
      );
    }
    nextState.exceptions = exceptions;
  }
  if (state.revisions !== undefined) {
    if (!Array.isArray(state.revisions)) throw new Error('Invalid draft recurrence state');
    nextState.revisions = state.revisions.map((revision: unknown) => {
      if (!isPlainObject(revision)) throw new Error('Invalid draft revision');
      return revision.task === undefined ? revision : { ...revision, task: snapshot(revision.task) };
    });
  }
  next.recurrenceState = nextState;
  return next;
}

function toPhoneAttachments(attachments: unknown, taskId: string): unknown[] {
  if (!Array.isArray(attachments)) throw new Error('Invalid draft attachment');
  return attachments.map((attachment) => {
    if (!isPlainObject(attachment)) throw new Error('Invalid draft attachment');
    const moved = { ...attachment, relativePath: phonePath(taskId, String(attachment.id)) };
    if (!isDraftAttachment(moved, true)) throw new Error('Invalid draft attachment');
    return moved;
  });
}

function fromPhoneAttachments(owner: string, message: string): AttachmentMapper {
  return (attachments, taskId) => {
    if (!Array.isArray(attachments)) throw new Error(message);
    return attachments.map((attachment) => {
      if (!isDraftAttachment(attachment, true)) throw new Error(message);
      return {
        ...(attachment as Record<string, unknown>),
        relativePath: localPath(owner, taskId, String(attachment.id)),
      };
    });
  };
}

// --- the phone form ------------------------------------------------------------------------

const FORM_TEXTS = [
  'title',
  'note',
  'location',
  'deadline',
  'startTime',
  'endTime',
  'reminderAt',
  'category',
];
const FORM_NUMBERS = [
  'reminderLeadMinutes',
  'progress',
  'estimatedMinutes',
  'priority',
  'monthlyDay',
  'yearlyMonth',
  'yearlyDay',
];
const TEMPLATES = ['general', 'class', 'project', 'shopping', 'appointment', 'routine'];
const TASK_CATEGORIES = ['one_time', 'schedule', 'reminder', 'list', 'other', 'recurring', 'habit'];
const FREQUENCIES = ['daily', 'weekly', 'monthly', 'yearly'];
const OPTIONAL_TEXTS = [
  'location',
  'deadline',
  'startTime',
  'endTime',
  'reminderAt',
  'habitMetric',
  'recurrenceStartDate',
  'recurrenceEndDate',
];
const REPEAT_FIELDS = [
  'recurrenceFrequency',
  'recurrenceRule',
  'recurringDays',
  'monthlyDay',
  'yearlyMonth',
  'yearlyDay',
];

/** Checks a phone form whole and gives it back; throws on the first broken rule. */
export function validatePhoneForm(value: unknown): PhoneDraftForm {
  const bad = () => new Error('Invalid phone task draft');
  if (!isPlainObject(value)) throw bad();
  for (const field of [...FORM_TEXTS, 'shoppingItems']) if (typeof value[field] !== 'string') throw bad();
  for (const field of FORM_NUMBERS) {
    if (typeof value[field] !== 'number' || !Number.isFinite(value[field])) throw bad();
  }
  if (typeof value.recurrenceEnabled !== 'boolean') throw bad();
  if (!TEMPLATES.includes(value.template as string)) throw bad();
  if (!TASK_CATEGORIES.includes(value.taskCategory as string)) throw bad();
  if (!FREQUENCIES.includes(value.recurrenceFrequency as string)) throw bad();
  const days = value.recurringDays;
  if (!Array.isArray(days) || !days.every((day) => Number.isInteger(day) && day >= 0 && day <= 6))
    throw bad();
  if (
    !Array.isArray(value.attachments) ||
    !value.attachments.every((entry) => isDraftAttachment(entry, true))
  ) {
    throw bad();
  }
  if (
    value.recurrenceRule !== undefined &&
    value.recurrenceRule !== null &&
    !normalizeRecurrenceRule(value.recurrenceRule)
  ) {
    throw bad();
  }
  for (const field of ['habitMetric', 'recurrenceStartDate', 'recurrenceEndDate']) {
    if (value[field] !== undefined && typeof value[field] !== 'string') throw bad();
  }
  if (value.structure !== undefined && !isDraftStructure(value.structure)) {
    throw new Error('Invalid phone draft structure');
  }
  if (JSON.stringify(value).length > MAX_FORM_JSON) throw bad();
  return value;
}

/** The form the phone shows for a task that has none yet. */
export function newPhoneForm(task: Pick<Task, 'createdAt'>): PhoneDraftForm {
  const created = new Date(task.createdAt);
  const valid = Number.isFinite(created.getTime());
  const form: PhoneDraftForm = {};
  for (const field of [...FORM_TEXTS, 'shoppingItems']) form[field] = '';
  for (const field of FORM_NUMBERS) form[field] = 0;
  Object.assign(form, {
    template: 'general',
    taskCategory: 'one_time',
    priority: 50,
    reminderLeadWasSet: false,
    notificationNotifyAtEnd: false,
    categoryWasCaptured: false,
    recurrenceEnabled: false,
    recurrenceFrequency: 'weekly',
    recurringDays: [1, 2, 3, 4, 5],
    monthlyDay: valid ? created.getDate() : 1,
    yearlyDay: valid ? created.getDate() : 1,
    yearlyMonth: valid ? created.getMonth() + 1 : 1,
    attachments: [],
  });
  return form;
}

function splitLines(text: unknown): string[] {
  return typeof text === 'string' && text !== '' ? text.split(/\r\n|\r|\n/) : [];
}

/** The task a phone form describes, written over a base task. */
export function taskFromPhoneForm(form: PhoneDraftForm, owner: string, base: Task): Task {
  const task: Record<string, unknown> = { ...base };
  const taskCategory = form.taskCategory as string;
  Object.assign(task, {
    title: form.title,
    note: form.note,
    category: form.category,
    template: form.template,
    taskCategory,
    taskType: taskCategory === 'reminder' ? 'reminder' : taskCategory === 'schedule' ? 'schedule' : 'once',
    estimatedMinutes: form.estimatedMinutes,
    priority: form.priority,
    progress: form.progress,
    notificationLeadMinutes: form.reminderLeadMinutes,
    notificationNotifyAtEnd: form.notificationNotifyAtEnd === true,
    shoppingItems: splitLines(form.shoppingItems),
  });
  if (form.structure !== undefined) task.structure = structuredClone(form.structure);
  else delete task.structure;
  for (const field of OPTIONAL_TEXTS) {
    if (typeof form[field] === 'string' && form[field] !== '') task[field] = form[field];
    else delete task[field];
  }
  delete task.scheduledStart;
  delete task.scheduledEnd;
  for (const field of REPEAT_FIELDS) {
    const value = form[field];
    if (form.recurrenceEnabled !== true || value === undefined || value === null) {
      delete task[field];
    } else if (field === 'recurrenceRule') {
      const rule = normalizeRecurrenceRule(value);
      if (rule) task.recurrenceRule = rule;
      else delete task.recurrenceRule;
    } else {
      task[field] = structuredClone(value);
    }
  }
  const attachments = Array.isArray(form.attachments) ? form.attachments : [];
  task.attachments = attachments.map((attachment: Record<string, unknown>) => ({
    ...attachment,
    relativePath: localPath(owner, String(task.id), String(attachment.id)),
  }));
  return task as Task;
}

type FormField = [field: string, fromTask: (task: Record<string, unknown>) => unknown];

const textOf = (value: unknown) => (typeof value === 'string' ? value : '');
const numberOf = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

const FORM_FIELDS: FormField[] = [
  ...[
    'title',
    'note',
    'category',
    'location',
    'deadline',
    'reminderAt',
    'habitMetric',
    'recurrenceStartDate',
    'recurrenceEndDate',
  ].map((field): FormField => [field, (task) => textOf(task[field])]),
  ['startTime', (task) => textOf(task.startTime ?? task.scheduledStart)],
  ['endTime', (task) => textOf(task.endTime ?? task.scheduledEnd)],
  ...['estimatedMinutes', 'priority', 'progress'].map((field): FormField => [
    field,
    (task) => numberOf(task[field]),
  ]),
  ['template', (task) => task.template ?? 'general'],
  ['taskCategory', (task) => task.taskCategory ?? (task.taskType === 'once' ? 'one_time' : task.taskType)],
  ['shoppingItems', (task) => (Array.isArray(task.shoppingItems) ? task.shoppingItems.join('\n') : '')],
  ['structure', (task) => task.structure],
  ['notificationNotifyAtEnd', (task) => task.notificationNotifyAtEnd === true],
];

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

function setOrRemove(form: PhoneDraftForm, field: string, value: unknown): void {
  if (value === undefined) delete form[field];
  else form[field] = structuredClone(value);
}

/**
 * The phone form for a draft. Starting from the previous form, a field is rewritten only when
 * the draft task differs there from what the previous form describes, so form state that only
 * the phone keeps survives the round trip.
 */
export function phoneFormFromDraft(
  draft: TaskDraft,
  owner: string,
  previous?: PhoneDraftForm,
): PhoneDraftForm {
  const task = draft.task as Record<string, unknown>;
  const form: PhoneDraftForm = previous ? structuredClone(previous) : newPhoneForm(draft.task);
  const before: Record<string, unknown> | null = previous
    ? taskFromPhoneForm(previous, owner, draft.task)
    : null;
  const differs = (read: (t: Record<string, unknown>) => unknown) =>
    !before || !same(read(task), read(before));

  for (const [field, read] of FORM_FIELDS) if (differs(read)) setOrRemove(form, field, read(task));
  if (differs((t) => t.notificationLeadMinutes)) {
    form.reminderLeadMinutes = numberOf(task.notificationLeadMinutes);
    form.reminderLeadWasSet = before ? true : task.notificationLeadMinutes !== undefined;
  }
  if (differs((t) => [t.recurrenceFrequency ?? null, t.recurrenceRule ?? null])) {
    form.recurrenceEnabled = Boolean(task.recurrenceFrequency || task.recurrenceRule);
    if (task.recurrenceFrequency) form.recurrenceFrequency = task.recurrenceFrequency;
    setOrRemove(form, 'recurrenceRule', task.recurrenceRule);
  }
  for (const field of ['recurringDays', 'monthlyDay', 'yearlyMonth', 'yearlyDay']) {
    if (task[field] !== undefined && differs((t) => t[field])) form[field] = structuredClone(task[field]);
  }
  if (differs((t) => t.attachments ?? [])) {
    const previousPaths = new Map<string, unknown>();
    for (const attachment of Array.isArray(previous?.attachments) ? previous.attachments : []) {
      if (isPlainObject(attachment)) previousPaths.set(String(attachment.id), attachment.relativePath);
    }
    form.attachments = toPhoneAttachments(task.attachments ?? [], String(task.id)).map((attachment) => {
      const entry = attachment as Record<string, unknown>;
      const kept = previousPaths.get(String(entry.id));
      return kept === undefined ? entry : { ...entry, relativePath: kept };
    });
  }
  if (JSON.stringify(wrapPhoneForm(form, owner, draftStamp(draft))).length > MAX_FORM_JSON) {
    throw new Error('Task draft is too large');
  }
  return validatePhoneForm(form);
}

function draftStamp(draft: TaskDraft | null): string {
  const stamp = Date.parse(String(draft?.task.updatedAt ?? draft?.task.createdAt ?? ''));
  return Number.isFinite(stamp) ? new Date(stamp).toISOString() : EPOCH;
}

/** The document value written for a phone form. */
function wrapPhoneForm(form: PhoneDraftForm, owner: string, updatedAt: string) {
  return { version: 1, accountId: owner, updatedAt, form };
}

/** The form inside a "drafts" document: either the bare form or the versioned wrapper around it. */
function unwrapPhoneForm(value: unknown): unknown {
  if (
    isPlainObject(value) &&
    value.version === 1 &&
    isPlainObject(value.form) &&
    typeof value.accountId === 'string'
  ) {
    return value.form;
  }
  return value;
}

// --- desktop documents ---------------------------------------------------------------------

const DRAFT_KEYS = ['task', 'candidates', 'pickedIds', 'sourceText'];

function withoutKeys(value: unknown, keys: readonly string[]): Record<string, unknown> {
  const result: Record<string, unknown> = {};
  if (!isPlainObject(value)) return result;
  for (const [key, entry] of ownEntries(value)) if (!keys.includes(key)) setOwn(result, key, entry);
  return result;
}

/** Reads a desktop document into a draft with local attachment paths; throws when malformed. */
function readDesktopDocument(value: unknown, owner: string): TaskDraft {
  if (
    !isPlainObject(value) ||
    value.version !== 1 ||
    !isPlainObject(value.draft) ||
    !isDraftTask(value.draft.task)
  ) {
    throw new Error('Invalid desktop task draft');
  }
  const source = value.draft;
  const draft: Record<string, unknown> = { task: source.task };
  if (source.candidates !== undefined) {
    const candidates = source.candidates;
    if (!Array.isArray(candidates) || candidates.length > MAX_CANDIDATES || !candidates.every(isDraftTask)) {
      throw new Error('Invalid desktop draft candidates');
    }
    draft.candidates = candidates;
  }
  if (source.pickedIds !== undefined) {
    const cleaned = cleanDraft({ ...draft, pickedIds: source.pickedIds })?.pickedIds;
    if (!same(cleaned, source.pickedIds)) throw new Error('Invalid desktop draft selection');
    draft.pickedIds = source.pickedIds;
  }
  if (source.sourceText !== undefined) {
    if (typeof source.sourceText !== 'string') throw new Error('Invalid desktop draft source');
    draft.sourceText = source.sourceText;
  }
  const toLocal = fromPhoneAttachments(owner, 'Invalid desktop draft attachment');
  const convert = (task: unknown) => {
    try {
      return mapTaskAttachments(task as Record<string, unknown>, toLocal);
    } catch (error) {
      throw error instanceof Error && error.message.startsWith('Invalid desktop')
        ? error
        : new Error('Invalid desktop task draft');
    }
  };
  draft.task = convert(draft.task);
  if (Array.isArray(draft.candidates)) draft.candidates = draft.candidates.map(convert);
  if (value.form !== undefined) validatePhoneForm(value.form);
  return structuredClone(draft) as unknown as TaskDraft;
}

/** Throws when a pulled or outgoing document value is malformed; null (a deletion) always passes. */
export function validateDraftDocument(collection: string, key: string, value: unknown): void {
  if (!isDraftDocumentKey(collection, key)) throw new Error('Invalid draft document key');
  if (value === null) return;
  if (collection === 'drafts') validatePhoneForm(unwrapPhoneForm(value));
  else readDesktopDocument(value, 'owner');
}

/** The documents this device publishes: every phone copy, then every desktop copy. */
export function draftDocumentsToPush(account: DraftAccount, owner: string): DraftDocument[] {
  const sync = copySync(readDraftSync(account));
  for (const form of DRAFT_FORMS) {
    const phoneKey = phoneDraftKey(form);
    const desktopKey = desktopDraftKey(form);
    if (phoneKey && sync.deletedPhone[phoneKey]) {
      delete sync.desktop[desktopKey];
      continue;
    }
    const draft = readTaskDraft(account, form);
    if (!draft) continue;
    let phoneForm: PhoneDraftForm | undefined;
    if (phoneKey) {
      phoneForm = phoneFormFromDraft(
        draft,
        owner,
        hasOwn(sync.phone, phoneKey) ? sync.phone[phoneKey] : undefined,
      );
      sync.phone[phoneKey] = phoneForm;
    }
    const previous = hasOwn(sync.desktop, desktopKey) ? sync.desktop[desktopKey] : undefined;
    const current: Record<string, unknown> = {
      ...withoutKeys(previous?.draft, DRAFT_KEYS),
      ...draft,
      task: mapTaskAttachments(draft.task, toPhoneAttachments),
    };
    if (draft.candidates)
      current.candidates = draft.candidates.map((task) => mapTaskAttachments(task, toPhoneAttachments));
    const document: DesktopDraftDocument = {
      ...withoutKeys(previous, ['version', 'draft', 'form']),
      version: 1,
      draft: current,
    };
    if (phoneForm) document.form = phoneForm;
    sync.desktop[desktopKey] = document;
  }
  const documents: DraftDocument[] = [];
  for (const [key, form] of Object.entries(sync.phone)) {
    const slot = DRAFT_FORMS.find((name) => phoneDraftKey(name) === key);
    const stamp = draftStamp(slot ? readTaskDraft(account, slot) : null);
    documents.push({ collection: 'drafts', key, value: wrapPhoneForm(form, owner, stamp) });
  }
  for (const [key, document] of Object.entries(sync.desktop))
    documents.push({ collection: 'desktop', key, value: document });
  return documents;
}

function draftOver(existing: TaskDraft | null, task: Task): TaskDraft {
  return { ...(existing ?? {}), task };
}

/** Applies a pulled document (or its deletion, null) to the account's drafts. */
export function applyDraftDocument<A extends DraftAccount>(
  account: A,
  owner: string,
  collection: string,
  key: string,
  value: unknown,
  now: number,
): A {
  validateDraftDocument(collection, key, value);
  const form = formOfKey(collection, key) as DraftFormName;
  const sync = copySync(readDraftSync(account));
  const drafts: Record<string, unknown> = { ...storedDrafts(account) };
  const existing = readTaskDraft(account, form);
  const phoneKey = phoneDraftKey(form);
  const newTask = () => createTask({}, now);

  if (collection === 'drafts') {
    if (value === null) {
      delete sync.phone[key];
      sync.deletedPhone[key] = true;
      delete drafts[form];
    } else {
      const phoneForm = structuredClone(unwrapPhoneForm(value)) as PhoneDraftForm;
      sync.phone[key] = phoneForm;
      delete sync.deletedPhone[key];
      drafts[form] = draftOver(existing, taskFromPhoneForm(phoneForm, owner, existing?.task ?? newTask()));
    }
  } else if (value === null) {
    delete sync.desktop[key];
    const phoneCopy = phoneKey && hasOwn(sync.phone, phoneKey) ? sync.phone[phoneKey] : undefined;
    if (phoneCopy) drafts[form] = { task: taskFromPhoneForm(phoneCopy, owner, existing?.task ?? newTask()) };
    else delete drafts[form];
  } else {
    const document = structuredClone(value) as DesktopDraftDocument;
    sync.desktop[key] = document;
    const pulled = readDesktopDocument(document, owner);
    if (!phoneKey) {
      drafts[form] = pulled;
    } else if (!sync.deletedPhone[phoneKey]) {
      const phoneCopy = hasOwn(sync.phone, phoneKey) ? sync.phone[phoneKey] : document.form;
      drafts[form] = phoneCopy ? draftOver(pulled, taskFromPhoneForm(phoneCopy, owner, pulled.task)) : pulled;
    }
  }
  return { ...account, taskDrafts: drafts, taskDraftSync: sync };
}

/** Whether applying a document would change neither the drafts nor the exchange record. */
export function isDraftDocumentUnchanged(
  account: DraftAccount,
  owner: string,
  collection: string,
  key: string,
  value: unknown,
): boolean {
  try {
    // A draft made from nothing gets a new task id and differs anyway, so the time does not matter.
    const next = applyDraftDocument(account, owner, collection, key, value, 0);
    return (
      same(next.taskDrafts, account.taskDrafts ?? {}) &&
      same(next.taskDraftSync, account.taskDraftSync ?? { phone: {}, desktop: {}, deletedPhone: {} })
    );
  } catch {
    return false;
  }
}

// --- attachment retention ------------------------------------------------------------------

/** FNV-1a (32 bit) over the UTF-16 code units of a text, as lower-case hex without padding. */
export function fnv1a32(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16);
}

const phoneDraftRefId = (key: string) => `phone-draft-${fnv1a32(key)}`;

export interface DraftAttachmentRef {
  id: string;
  attachments: unknown[];
}

function snapshotTasks(task: Record<string, unknown>): Record<string, unknown>[] {
  const state = task.recurrenceState;
  if (!isPlainObject(state)) return [];
  const found: Record<string, unknown>[] = [];
  if (isPlainObject(state.exceptions)) {
    for (const [, exception] of ownEntries(state.exceptions)) {
      if (isPlainObject(exception) && isPlainObject(exception.task)) found.push(exception.task);
    }
  }
  if (Array.isArray(state.revisions)) {
    for (const revision of state.revisions)
      if (isPlainObject(revision) && isPlainObject(revision.task)) found.push(revision.task);
  }
  return found;
}

function safeSync(account: DraftAccount): TaskDraftSync {
  try {
    return readDraftSync(account);
  } catch {
    return { phone: {}, desktop: {}, deletedPhone: {} };
  }
}

const attachmentList = (value: unknown) => (Array.isArray(value) ? value : []);

/** The attachment references drafts keep alive. */
export function draftAttachmentRefs(account: DraftAccount): DraftAttachmentRef[] {
  const refs: DraftAttachmentRef[] = [];
  for (const [key, form] of Object.entries(safeSync(account).phone)) {
    refs.push({ id: phoneDraftRefId(key), attachments: attachmentList(form.attachments) });
  }
  for (const form of DRAFT_FORMS) {
    const draft = readTaskDraft(account, form);
    if (!draft) continue;
    for (const task of [draft.task, ...(draft.candidates ?? [])]) {
      refs.push({ id: task.id, attachments: attachmentList(task.attachments) });
      for (const snapshot of snapshotTasks(task))
        refs.push({ id: task.id, attachments: attachmentList(snapshot.attachments) });
    }
  }
  return refs;
}

/** Task-shaped records whose attachments the local clean-up must treat as in use. */
export function draftTasksForAttachmentScan(account: DraftAccount, owner: string): Record<string, unknown>[] {
  const tasks: Record<string, unknown>[] = [];
  const readable = new Set<string>();
  for (const form of DRAFT_FORMS) {
    const draft = readTaskDraft(account, form);
    if (!draft) continue;
    readable.add(form);
    tasks.push(draft.task, ...(draft.candidates ?? []));
  }
  for (const [key, form] of Object.entries(safeSync(account).phone)) {
    const slot = DRAFT_FORMS.find((name) => phoneDraftKey(name) === key);
    if (slot && readable.has(slot)) continue;
    const id = phoneDraftRefId(key);
    tasks.push({
      id,
      createdAt: EPOCH,
      title: typeof form.title === 'string' ? form.title : '',
      note: '',
      category: '',
      estimatedMinutes: 0,
      priority: 50,
      isCompleted: false,
      completedDates: [],
      taskType: 'once',
      attachments: attachmentList(form.attachments).map((attachment) => {
        const path = isPlainObject(attachment) ? String(attachment.relativePath) : '';
        return {
          ...(attachment as Record<string, unknown>),
          relativePath: path.startsWith(PHONE_PREFIX)
            ? `desktop/${owner}/${path.slice(PHONE_PREFIX.length)}`
            : path,
        };
      }),
    });
  }
  return tasks;
}
