import type { Task } from './task';
import { taskListChange, taskOrderOf, type TaskOrder } from './taskListChange';
import { validateTodayOrders } from './todayOrder';
import { hasOwn, isPlainObject, ownEntries, setOwn } from './util';

/**
 * The account's categories. `CategoryMetadata` (one record per name with an update time) is
 * the source that merges between devices name by name; the older list fields are always
 * rewritten from it.
 */

export const UNCATEGORIZED = '未分類';
export type BuiltInCategory = '生活' | '健康';
/** The built-in defaults that can be renamed and hidden, in display order. */
export const RENAMABLE_DEFAULTS: readonly BuiltInCategory[] = ['生活', '健康'];
export const DEFAULT_CATEGORIES: readonly string[] = ['生活', '健康', UNCATEGORIZED];
/** Former defaults that older accounts may still hold. */
export const LEGACY_DEFAULT_CATEGORIES: readonly string[] = ['學業', '工作'];

export const EPOCH_STAMP = '1970-01-01T00:00:00.000Z';
const MAX_NAME_LENGTH = 500;
const MAX_ENTRIES = 2000;
const MAX_ICON_LENGTH = 100;
const RESERVED_NAMES = new Set(['__proto__', 'prototype', 'constructor']);
const COLOR_PATTERN = /^#[0-9a-fA-F]{6}$/;

export interface CategoryEntry {
  updatedAt: string;
  deleted?: true;
  parent?: string;
  icon?: string;
  color?: string;
  builtIn?: BuiltInCategory;
}

export interface CategoryMetadata {
  version: 1;
  entries: Record<string, CategoryEntry>;
}

export type CategoryParents = Record<string, string>;

export interface CategoryChange {
  type: 'add' | 'rename' | 'remove';
  name: string;
  nextName?: string;
  parent?: string | null;
  icon?: string | null;
  color?: string | null;
}

/** The parts of a task that category changes read and rewrite. */
export interface CategoryTask {
  category?: unknown;
  assignmentId?: unknown;
  createdAt?: unknown;
  updatedAt?: unknown;
  recurrenceState?: unknown;
}

/** The category fields of an account (or of a preferences payload carrying the older fields). */
export interface CategoryFields {
  customCategories?: unknown;
  categoryOrder?: unknown;
  categoryParents?: unknown;
  hiddenDefaultCategories?: unknown;
  renamedDefaultCategories?: unknown;
  customCategoryIcons?: unknown;
  customCategoryColors?: unknown;
  categoryMetadata?: unknown;
  [field: string]: unknown;
}

export interface CategoryAccount extends CategoryFields {
  tasks?: readonly CategoryTask[];
  todayTaskOrders?: unknown;
}

export function isValidCategoryName(name: unknown): name is string {
  return (
    typeof name === 'string' &&
    name === name.trim() &&
    name.length >= 1 &&
    name.length <= MAX_NAME_LENGTH &&
    !RESERVED_NAMES.has(name)
  );
}

function isBuiltIn(value: unknown): value is BuiltInCategory {
  return value === '生活' || value === '健康';
}

function changeError(): Error {
  return new Error('invalid-category-change');
}

function entryOf(metadata: CategoryMetadata, name: string): CategoryEntry | undefined {
  return hasOwn(metadata.entries, name) ? metadata.entries[name] : undefined;
}

function isLive(entry: CategoryEntry | undefined): entry is CategoryEntry {
  return entry !== undefined && entry.deleted !== true;
}

export function emptyCategoryMetadata(): CategoryMetadata {
  return { version: 1, entries: {} };
}

function parseEntry(name: string, value: unknown): CategoryEntry {
  const bad = () => new Error('Invalid category metadata entry');
  if (!isValidCategoryName(name) || name === UNCATEGORIZED || !isPlainObject(value)) throw bad();
  const stamp = typeof value.updatedAt === 'string' ? Date.parse(value.updatedAt) : NaN;
  if (!Number.isFinite(stamp)) throw bad();
  const entry: CategoryEntry = { updatedAt: new Date(stamp).toISOString() };
  if (value.deleted !== undefined) {
    if (value.deleted !== true) throw bad();
    entry.deleted = true;
  }
  if (value.parent !== undefined) {
    if (!isValidCategoryName(value.parent) || value.parent === UNCATEGORIZED || value.parent === name)
      throw bad();
    entry.parent = value.parent;
  }
  if (value.icon !== undefined) {
    if (typeof value.icon !== 'string' || value.icon.length > MAX_ICON_LENGTH) throw bad();
    entry.icon = value.icon;
  }
  if (value.color !== undefined) {
    if (typeof value.color !== 'string' || !COLOR_PATTERN.test(value.color)) throw bad();
    entry.color = value.color;
  }
  if (value.builtIn !== undefined) {
    if (!isBuiltIn(value.builtIn)) throw bad();
    entry.builtIn = value.builtIn;
  }
  return entry;
}

/** A clean copy of a stored record; absent reads as empty. Throws on any broken rule. */
export function parseCategoryMetadata(value: unknown): CategoryMetadata {
  if (value === undefined || value === null) return emptyCategoryMetadata();
  if (!isPlainObject(value) || value.version !== 1 || !isPlainObject(value.entries)) {
    throw new Error('Invalid category metadata');
  }
  const names = Object.keys(value.entries);
  if (names.length > MAX_ENTRIES) throw new Error('Invalid category metadata');
  const result = emptyCategoryMetadata();
  for (const [name, entry] of ownEntries(value.entries))
    setOwn(result.entries, name, parseEntry(name, entry));
  return result;
}

function validNameList(value: unknown, limit = Infinity): string[] {
  if (!Array.isArray(value) || value.length > limit) return [];
  const seen = new Set<string>();
  for (const name of value) if (isValidCategoryName(name)) seen.add(name);
  return [...seen];
}

function stringMap(value: unknown): Record<string, unknown> {
  return isPlainObject(value) ? value : {};
}

/**
 * Valid child -> parent links: both valid, different, neither the uncategorised category and,
 * when known names are given, both known. A link whose parent is itself a child is dropped,
 * so there is exactly one level. A map of more than 2000 links reads as empty.
 */
export function sanitizeCategoryParents(map: unknown, known?: Iterable<string>): CategoryParents {
  const result: CategoryParents = {};
  if (!isPlainObject(map)) return result;
  const entries = ownEntries(map);
  if (entries.length > MAX_ENTRIES) return result;
  const knownSet = known ? new Set(known) : null;
  const valid: [string, string][] = entries.filter(
    (pair): pair is [string, string] =>
      isValidCategoryName(pair[0]) &&
      isValidCategoryName(pair[1]) &&
      pair[0] !== pair[1] &&
      pair[0] !== UNCATEGORIZED &&
      pair[1] !== UNCATEGORIZED &&
      (!knownSet || (knownSet.has(pair[0]) && knownSet.has(pair[1]))),
  );
  const children = new Set(valid.map(([child]) => child));
  for (const [child, parent] of valid) if (!children.has(parent)) setOwn(result, child, parent);
  return result;
}

export function parentCategoryOf(name: string, map: CategoryParents): string | null {
  if (!isPlainObject(map) || !hasOwn(map, name)) return null;
  const parent = map[name];
  return isValidCategoryName(parent) ? parent : null;
}

/** The task's category (trimmed; empty is uncategorised) is the category or a child of it. */
export function isInCategory(taskCategory: unknown, category: string, map: CategoryParents): boolean {
  const own = (typeof taskCategory === 'string' ? taskCategory.trim() : '') || UNCATEGORIZED;
  return own === category || parentCategoryOf(own, map) === category;
}

/** Defaults (not hidden, under their current names), then custom categories, in display order. */
function orderedNames(fields: CategoryFields): string[] {
  const hidden = new Set(validNameList(fields.hiddenDefaultCategories));
  const renamed = stringMap(fields.renamedDefaultCategories);
  const names: string[] = [];
  const add = (name: string) => {
    if (!names.includes(name)) names.push(name);
  };
  for (const name of DEFAULT_CATEGORIES) {
    if (name !== UNCATEGORIZED && hidden.has(name)) continue;
    const current = hasOwn(renamed, name) ? renamed[name] : undefined;
    add(name !== UNCATEGORIZED && isValidCategoryName(current) ? current : name);
  }
  for (const name of validNameList(fields.customCategories)) add(name);
  const order = validNameList(fields.categoryOrder, MAX_ENTRIES).filter((name) => names.includes(name));
  return [...order, ...names.filter((name) => !order.includes(name))];
}

function currentDefaultName(fields: CategoryFields, name: BuiltInCategory): string {
  const renamed = stringMap(fields.renamedDefaultCategories);
  const current = hasOwn(renamed, name) ? renamed[name] : undefined;
  return isValidCategoryName(current) && current !== UNCATEGORIZED ? current : name;
}

/** The metadata of an account, with entries derived from the older fields where missing. */
export function categoryMetadataOf(source: CategoryFields): CategoryMetadata {
  let metadata: CategoryMetadata;
  try {
    metadata = parseCategoryMetadata(source.categoryMetadata);
  } catch {
    metadata = emptyCategoryMetadata();
  }
  const entries: Record<string, unknown> = { ...metadata.entries };
  const names = orderedNames(source);
  const links = sanitizeCategoryParents(source.categoryParents, names);
  const icons = stringMap(source.customCategoryIcons);
  const colors = stringMap(source.customCategoryColors);
  const hidden = new Set(validNameList(source.hiddenDefaultCategories));
  const holders = new Map<string, BuiltInCategory>();
  for (const name of RENAMABLE_DEFAULTS) {
    if (!hidden.has(name)) holders.set(currentDefaultName(source, name), name);
  }
  for (const name of names) {
    if (name === UNCATEGORIZED || hasOwn(entries, name)) continue;
    const entry: CategoryEntry = { updatedAt: EPOCH_STAMP };
    const parent = parentCategoryOf(name, links);
    if (parent) entry.parent = parent;
    const icon = hasOwn(icons, name) ? icons[name] : undefined;
    if (typeof icon === 'string' && icon.length <= MAX_ICON_LENGTH) entry.icon = icon;
    const color = hasOwn(colors, name) ? colors[name] : undefined;
    if (typeof color === 'string' && COLOR_PATTERN.test(color)) entry.color = color;
    const builtIn = holders.get(name);
    if (builtIn) entry.builtIn = builtIn;
    setOwn(entries, name, entry);
  }
  const markDeleted = (name: string, builtIn: BuiltInCategory) => {
    if (!hasOwn(entries, name)) setOwn(entries, name, { updatedAt: EPOCH_STAMP, deleted: true, builtIn });
  };
  for (const name of RENAMABLE_DEFAULTS) {
    const current = currentDefaultName(source, name);
    if (current !== name) markDeleted(name, name);
    if (hidden.has(name)) {
      const held = Object.values(entries).some(
        (entry) => isPlainObject(entry) && entry.builtIn === name && entry.deleted !== true,
      );
      if (!held) {
        markDeleted(current, name);
        markDeleted(name, name);
      }
    }
  }
  return parseCategoryMetadata({ version: 1, entries });
}

function mergeKey(entry: CategoryEntry): string {
  return `${entry.updatedAt}|${entry.deleted ? '1' : '0'}|${JSON.stringify(entry)}`;
}

/** Name by name, the later update wins, then a deletion, then the greater JSON text. */
export function mergeCategoryMetadata(a: CategoryMetadata, b: CategoryMetadata): CategoryMetadata {
  const names = [...new Set([...Object.keys(a.entries), ...Object.keys(b.entries)])].sort();
  if (names.length > MAX_ENTRIES) throw new Error('Too many categories');
  const result = emptyCategoryMetadata();
  for (const name of names) {
    const left = entryOf(a, name);
    const right = entryOf(b, name);
    const winner = left && right ? (mergeKey(right) > mergeKey(left) ? right : left) : (left ?? right);
    if (winner) setOwn(result.entries, name, { ...winner });
  }
  return result;
}

function isUntouchedDefault(entry: CategoryEntry): boolean {
  return entry.updatedAt === EPOCH_STAMP && entry.deleted !== true && entry.builtIn !== undefined;
}

/**
 * Before merging with the remote record, drops the former defaults this device only carries
 * because it never touched them, so they do not come back into a list shaped elsewhere.
 */
export function dropUntouchedLegacyDefaults(
  local: CategoryMetadata,
  remote: CategoryMetadata,
  force = false,
): CategoryMetadata {
  if (!force && Object.values(remote.entries).every(isUntouchedDefault)) return local;
  const result = emptyCategoryMetadata();
  for (const [name, entry] of Object.entries(local.entries)) {
    const untouchedLegacy =
      LEGACY_DEFAULT_CATEGORIES.includes(name) &&
      isLive(entry) &&
      entry.updatedAt === EPOCH_STAMP &&
      !hasOwn(remote.entries, name);
    if (!untouchedLegacy) setOwn(result.entries, name, entry);
  }
  return result;
}

/** The account with every older category field rewritten from the metadata. */
export function applyCategoryMetadata<A extends CategoryFields>(account: A, metadata: CategoryMetadata): A {
  const live = Object.entries(metadata.entries).filter(([, entry]) => isLive(entry));
  const liveNames = live.map(([name]) => name);
  const current = new Map<BuiltInCategory, string>();
  for (const builtIn of RENAMABLE_DEFAULTS) {
    let best: [string, CategoryEntry] | undefined;
    for (const pair of live) {
      if (pair[1].builtIn === builtIn && (!best || mergeKey(pair[1]) > mergeKey(best[1]))) best = pair;
    }
    if (best) current.set(builtIn, best[0]);
  }
  const defaultNames = new Set(current.values());
  const renamed: Record<string, string> = {};
  for (const [builtIn, name] of current) if (name !== builtIn) setOwn(renamed, builtIn, name);
  const icons: Record<string, string> = {};
  const colors: Record<string, string> = {};
  const parents: Record<string, string> = {};
  for (const [name, entry] of live) {
    if (entry.icon !== undefined) setOwn(icons, name, entry.icon);
    if (entry.color !== undefined) setOwn(colors, name, entry.color);
    if (entry.parent !== undefined) setOwn(parents, name, entry.parent);
  }
  return {
    ...account,
    customCategories: liveNames.filter((name) => !defaultNames.has(name)),
    hiddenDefaultCategories: RENAMABLE_DEFAULTS.filter((name) => !current.has(name)),
    renamedDefaultCategories: renamed,
    customCategoryIcons: icons,
    customCategoryColors: colors,
    categoryParents: sanitizeCategoryParents(parents, [...liveNames, UNCATEGORIZED]),
    categoryMetadata: metadata,
  };
}

/** Throws when the stored category metadata or today orders are malformed. */
export function validateCategoryFields(account: CategoryAccount): void {
  parseCategoryMetadata(account.categoryMetadata);
  validateTodayOrders(account.todayTaskOrders);
}

function snapshotCategories(task: CategoryTask): unknown[] {
  const state = task.recurrenceState;
  if (!isPlainObject(state)) return [];
  const found: unknown[] = [];
  if (isPlainObject(state.exceptions)) {
    for (const [, exception] of ownEntries(state.exceptions)) {
      if (isPlainObject(exception) && isPlainObject(exception.task)) found.push(exception.task.category);
    }
  }
  if (Array.isArray(state.revisions)) {
    for (const revision of state.revisions) {
      if (isPlainObject(revision) && isPlainObject(revision.task)) found.push(revision.task.category);
    }
  }
  return found;
}

export interface CategoryModel {
  categories: string[];
  categoryParents: CategoryParents;
  categoryMetadata: CategoryMetadata;
}

/** The account's own fields the category model reads besides its tasks. */
const CATEGORY_FIELDS = [
  'customCategories',
  'categoryOrder',
  'categoryParents',
  'hiddenDefaultCategories',
  'renamedDefaultCategories',
  'customCategoryIcons',
  'customCategoryColors',
  'categoryMetadata',
] as const;

/** A category model with what it was made from, which the next one is patched from. */
export interface PatchedCategoryModel {
  order: TaskOrder;
  fields: readonly unknown[];
  /** how many of the model's categories are the account's (the rest only tasks use) */
  accountNames: number;
  model: CategoryModel;
}

/**
 * `categoryModel`, kept from the last one while the account's category fields stay the same and
 * no task that changed gives or gave a name the account does not list: only such names, in the
 * order tasks first give them, follow the account's names.
 */
export function patchedCategoryModel(
  last: PatchedCategoryModel | null,
  account: CategoryAccount,
): PatchedCategoryModel {
  const fields = CATEGORY_FIELDS.map((field) => account[field]);
  // The pages hand in their accounts' task records; the model reads only their categories.
  const tasks = (account.tasks ?? []) as readonly Task[];
  if (last !== null && fields.every((value, index) => value === last.fields[index])) {
    if (last.order.tasks === tasks) return last;
    const change = taskListChange(last.order, tasks);
    if (change) {
      const listed = new Set(last.model.categories.slice(0, last.accountNames));
      const givesUnlisted = ({ task }: { task: CategoryTask }) =>
        [task.category, ...snapshotCategories(task)].some(
          (name) => isValidCategoryName(name) && !listed.has(name),
        );
      if (!change.removed.some(givesUnlisted) && !change.added.some(givesUnlisted))
        return { ...last, order: change.order };
    }
  }
  return { order: taskOrderOf(tasks), fields, ...categoryModelOf(account) };
}

/** The category model, and how many of its categories are the account's (those only tasks use follow). */
function categoryModelOf(account: CategoryAccount): { model: CategoryModel; accountNames: number } {
  let metadata: CategoryMetadata;
  try {
    metadata = categoryMetadataOf(account);
  } catch {
    metadata = emptyCategoryMetadata();
  }
  const rewritten = applyCategoryMetadata(account, metadata);
  const categories = orderedNames(rewritten);
  const accountNames = categories.length;
  const seen = new Set(categories);
  const note = (name: unknown) => {
    if (isValidCategoryName(name) && !seen.has(name)) {
      seen.add(name);
      categories.push(name);
    }
  };
  for (const task of account.tasks ?? []) {
    if (!isPlainObject(task)) continue;
    note(task.category);
    snapshotCategories(task).forEach(note);
  }
  return {
    model: {
      categories,
      categoryParents: sanitizeCategoryParents(rewritten.categoryParents, categories),
      categoryMetadata: metadata,
    },
    accountNames,
  };
}

/** The category list the pages show: the account's names, then those only tasks use. */
export function categoryModel(account: CategoryAccount): CategoryModel {
  return categoryModelOf(account).model;
}

function toMs(now: Date | number): number {
  return typeof now === 'number' ? now : now.getTime();
}

/** Later than now and than everything stored, so the change orders after it in any merge. */
function changeStamp(metadata: CategoryMetadata, now: Date | number): string {
  let latest = -Infinity;
  for (const entry of Object.values(metadata.entries)) latest = Math.max(latest, Date.parse(entry.updatedAt));
  return new Date(Math.max(toMs(now), latest + 1)).toISOString();
}

function laterStamp(previous: unknown, now: Date | number): string {
  const before = typeof previous === 'string' ? Date.parse(previous) : NaN;
  return new Date(Number.isFinite(before) ? Math.max(toMs(now), before + 1) : toMs(now)).toISOString();
}

function withCategory<T extends Record<string, unknown>>(record: T, from: string, to: string): T {
  return record.category === from ? { ...record, category: to } : record;
}

/** Moves a task, its exceptions and its revisions from one category name to another. */
function recategorizeTask(task: CategoryTask, from: string, to: string, now: Date | number): CategoryTask {
  if (!isPlainObject(task) || (task.assignmentId !== undefined && task.assignmentId !== null)) return task;
  const hit = task.category === from || snapshotCategories(task).includes(from);
  if (!hit) return task;
  let next: Record<string, unknown> = withCategory(task as Record<string, unknown>, from, to);
  const state = task.recurrenceState;
  if (isPlainObject(state)) {
    const nextState: Record<string, unknown> = { ...state };
    if (isPlainObject(state.exceptions)) {
      const exceptions: Record<string, unknown> = {};
      for (const [day, exception] of ownEntries(state.exceptions)) {
        const moved =
          isPlainObject(exception) && isPlainObject(exception.task)
            ? { ...exception, task: withCategory(exception.task, from, to) }
            : exception;
        setOwn(exceptions, day, moved);
      }
      nextState.exceptions = exceptions;
    }
    if (Array.isArray(state.revisions)) {
      nextState.revisions = state.revisions.map((revision: unknown) =>
        isPlainObject(revision) && isPlainObject(revision.task)
          ? { ...revision, task: withCategory(revision.task, from, to) }
          : revision,
      );
    }
    next = { ...next, recurrenceState: nextState };
  }
  next.updatedAt = laterStamp(task.updatedAt ?? task.createdAt, now);
  return next;
}

function withEntry(metadata: CategoryMetadata, name: string, entry: CategoryEntry): void {
  setOwn(metadata.entries, name, entry);
}

function liveChildren(metadata: CategoryMetadata, name: string): string[] {
  return Object.entries(metadata.entries)
    .filter(([, entry]) => isLive(entry) && entry.parent === name)
    .map(([child]) => child);
}

function dropParent(entry: CategoryEntry, stamp: string): CategoryEntry {
  const next: CategoryEntry = { ...entry, updatedAt: stamp };
  delete next.parent;
  return next;
}

function applyIconAndColor(entry: CategoryEntry, change: CategoryChange): void {
  if (change.icon !== undefined) {
    if (change.icon === null || change.icon === '') delete entry.icon;
    else if (typeof change.icon === 'string' && change.icon.length <= MAX_ICON_LENGTH)
      entry.icon = change.icon;
    else throw changeError();
  }
  if (change.color !== undefined) {
    if (change.color === null || change.color === '') delete entry.color;
    else if (typeof change.color === 'string' && COLOR_PATTERN.test(change.color)) entry.color = change.color;
    else throw changeError();
  }
}

/** Adds, renames or removes a category, rewriting metadata, the older fields and affected tasks. */
export function applyCategoryChange<A extends CategoryAccount>(
  account: A,
  change: CategoryChange,
  now: Date | number,
): A {
  validateCategoryFields(account);
  const before = categoryMetadataOf(account);
  if (!isPlainObject(change) || !['add', 'rename', 'remove'].includes(change.type as string))
    throw changeError();
  const name = typeof change.name === 'string' ? change.name.trim() : change.name;
  if (!isValidCategoryName(name) || name === UNCATEGORIZED) throw changeError();
  const stamp = changeStamp(before, now);
  const metadata: CategoryMetadata = { version: 1, entries: { ...before.entries } };
  const old = entryOf(before, name);
  let target = name;

  if (change.type === 'remove') {
    const removed: CategoryEntry = { updatedAt: stamp, deleted: true };
    if (old?.builtIn) removed.builtIn = old.builtIn;
    withEntry(metadata, name, removed);
    for (const child of liveChildren(before, name))
      withEntry(metadata, child, dropParent(before.entries[child], stamp));
  } else {
    if (change.type === 'add' && isLive(old)) throw changeError();
    if (change.type === 'rename') {
      target = typeof change.nextName === 'string' ? change.nextName.trim() : '';
      if (!isValidCategoryName(target) || target === UNCATEGORIZED) throw changeError();
      if (target !== name && isLive(entryOf(before, target))) throw changeError();
    }
    const children = liveChildren(before, name);
    let parent: string | undefined;
    if (change.parent === undefined) {
      parent = change.type === 'rename' && isLive(old) ? old.parent : undefined;
    } else if (change.parent !== null && change.parent !== '') {
      parent = typeof change.parent === 'string' ? change.parent.trim() : undefined;
      if (!isValidCategoryName(parent) || parent === UNCATEGORIZED || parent === name || parent === target) {
        throw changeError();
      }
      const parentEntry = entryOf(before, parent);
      if (isLive(parentEntry)) {
        if (parentEntry.parent !== undefined) throw changeError();
      } else if (change.type === 'add') {
        const dead = entryOf(before, parent);
        const revived: CategoryEntry = { updatedAt: stamp };
        const builtIn = isBuiltIn(parent) ? parent : dead?.builtIn;
        if (builtIn) revived.builtIn = builtIn;
        if (dead?.icon !== undefined) revived.icon = dead.icon;
        if (dead?.color !== undefined) revived.color = dead.color;
        withEntry(metadata, parent, revived);
      } else {
        throw changeError();
      }
      if (children.length > 0) throw changeError();
    }
    const entry: CategoryEntry = { updatedAt: stamp };
    const builtIn = isBuiltIn(target) ? target : old?.builtIn;
    if (builtIn) entry.builtIn = builtIn;
    if (parent !== undefined) entry.parent = parent;
    if (old?.icon !== undefined) entry.icon = old.icon;
    if (old?.color !== undefined) entry.color = old.color;
    applyIconAndColor(entry, change);
    if (target !== name) {
      const retired: CategoryEntry = { updatedAt: stamp, deleted: true };
      if (old?.builtIn) retired.builtIn = old.builtIn;
      withEntry(metadata, name, retired);
      for (const child of children) {
        withEntry(metadata, child, { ...before.entries[child], updatedAt: stamp, parent: target });
      }
    }
    withEntry(metadata, target, entry);
  }

  const checked = parseCategoryMetadata(metadata);
  const next = applyCategoryMetadata(account, checked);
  const order = validNameList(account.categoryOrder, MAX_ENTRIES);
  if (Array.isArray(account.categoryOrder) && (change.type === 'remove' || target !== name)) {
    const replaced = order.flatMap((entry) => {
      if (entry !== name) return entry === target ? [] : [entry];
      return change.type === 'remove' ? [] : [target];
    });
    next.categoryOrder = replaced;
  }
  if ((change.type === 'remove' || target !== name) && Array.isArray(account.tasks)) {
    const to = change.type === 'remove' ? UNCATEGORIZED : target;
    next.tasks = account.tasks.map((task) => recategorizeTask(task, name, to, now));
  }
  return next;
}

/** Merges child -> parent pairs from an import; pairs that break the one-level rule are skipped. */
export function importCategoryParents<A extends CategoryAccount>(
  account: A,
  pairs: unknown,
  now: Date | number,
): A {
  if (pairs === undefined) return account;
  if (!isPlainObject(pairs)) throw new Error('invalid-category-import');
  const before = categoryMetadataOf(account);
  const stamp = changeStamp(before, now);
  const metadata: CategoryMetadata = { version: 1, entries: { ...before.entries } };
  let changed = false;
  const links = ownEntries(pairs);
  for (const [child, parent] of links) {
    for (const name of [child, parent]) {
      if (!isValidCategoryName(name) || name === UNCATEGORIZED || hasOwn(metadata.entries, name)) continue;
      const entry: CategoryEntry = { updatedAt: stamp };
      if (isBuiltIn(name)) entry.builtIn = name;
      withEntry(metadata, name, entry);
      changed = true;
    }
  }
  for (const [child, parent] of links) {
    if (!isValidCategoryName(child) || !isValidCategoryName(parent) || child === parent) continue;
    if (child === UNCATEGORIZED || parent === UNCATEGORIZED) continue;
    const childEntry = entryOf(metadata, child);
    const parentEntry = entryOf(metadata, parent);
    if (!isLive(childEntry) || !isLive(parentEntry)) continue;
    if (childEntry.parent !== undefined || parentEntry.parent !== undefined) continue;
    if (liveChildren(metadata, child).length > 0) continue;
    withEntry(metadata, child, { ...childEntry, updatedAt: stamp, parent });
    changed = true;
  }
  if (!changed) return account;
  return applyCategoryMetadata(account, parseCategoryMetadata(metadata));
}
