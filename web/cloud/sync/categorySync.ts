// The category step of a sync cycle: the account's categories and the
// `category_metadata` of the preferences row merged entry by entry (the later
// entry wins, a deletion on a tie), written back under the row's `updated_at`
// and laid into the account's category fields.

import {
  applyCategoryMetadata,
  categoryMetadataOf,
  dropUntouchedLegacyDefaults,
  emptyCategoryMetadata,
  mergeCategoryMetadata,
  parseCategoryMetadata,
  validateCategoryFields,
  type CategoryAccount,
  type CategoryMetadata,
} from '../../model/categories';
import { isRecord } from '../../model/util';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import { isUserId, ownerOf } from '../config';
import { isCloudError } from '../errors';
import { withQuery } from '../query';
import type { SyncContext } from '../syncContext';
import { RETURN_ROWS } from './preferences';
import { rowInstantMs } from './timestamps';

export const CATEGORY_RECHECK_MS = 300_000;
const CATEGORY_ATTEMPTS = 4;

export interface CategoryRow {
  category_metadata: unknown;
  payload: Record<string, unknown>;
  updated_at: string;
  [extra: string]: unknown;
}

export interface CategorySyncCache {
  owner?: string;
  snapshot?: CategoryRow;
  checkedAt?: number;
  local?: string;
}

export interface CategorySyncOptions {
  cache: CategorySyncCache;
  force?: boolean;
  /** The preferences row this cycle already read (`row` null: there is none). */
  current?: { row: unknown } | undefined;
}

const LEGACY_PAYLOAD_KEYS = [
  'customCategories',
  'customCategoryIcons',
  'customCategoryColors',
  'hiddenDefaultCategories',
  'renamedDefaultCategories',
  'categoryOrder',
];

function checkRow(row: unknown): CategoryRow {
  if (!isRecord(row) || !Object.prototype.hasOwnProperty.call(row, 'category_metadata'))
    throw new Error('Invalid category snapshot');
  if (typeof row.updated_at !== 'string' || rowInstantMs(row.updated_at) === null)
    throw new Error('Invalid category snapshot');
  if (!isRecord(row.payload)) throw new Error('Invalid category preference snapshot');
  return row as CategoryRow;
}

function oneRow(answer: unknown): CategoryRow | null {
  if (!Array.isArray(answer) || answer.length > 1) throw new Error('Invalid category response');
  return answer.length === 0 ? null : checkRow(answer[0]);
}

function accountOf(document: WorkspaceDocument, owner: string): Account | undefined {
  return Object.prototype.hasOwnProperty.call(document.accounts, owner)
    ? document.accounts[owner]
    : undefined;
}

function localRecord(context: SyncContext<CategorySyncCache>, owner: string): CategoryMetadata {
  context.ensure();
  const document = context.store.getSnapshot().data;
  const account = accountOf(document, owner);
  if (!account || document.owner !== owner) throw new Error('Category account changed');
  validateCategoryFields(account as CategoryAccount);
  return mergeCategoryMetadata(emptyCategoryMetadata(), categoryMetadataOf(account as CategoryAccount));
}

function legacyOf(payload: Record<string, unknown>): CategoryMetadata {
  const fields: Record<string, unknown> = {};
  for (const key of LEGACY_PAYLOAD_KEYS)
    if (Object.prototype.hasOwnProperty.call(payload, key)) fields[key] = payload[key];
  return categoryMetadataOf(fields as CategoryAccount);
}

/** Runs the category step; answers the row now stored, or undefined when nothing needed doing. */
export async function syncCategoryPreferences(
  context: SyncContext<CategorySyncCache>,
  options: CategorySyncOptions,
): Promise<CategoryRow | undefined> {
  const { userId, cache } = context;
  if (!isUserId(userId)) throw new Error('Invalid category owner');
  const owner = ownerOf(userId);
  const now = context.now;
  const local = localRecord(context, owner);
  if (cache.owner !== owner) {
    for (const key of Object.keys(cache)) delete (cache as Record<string, unknown>)[key];
    cache.owner = owner;
  }
  const given =
    options.current === undefined
      ? undefined
      : options.current.row === null
        ? null
        : checkRow(options.current.row);
  const localText = JSON.stringify(local);
  if (!options.force && cache.local === localText && cache.checkedAt !== undefined) {
    if (given !== undefined) {
      if (given && cache.snapshot && given.updated_at === cache.snapshot.updated_at) return undefined;
    } else if (now < cache.checkedAt + CATEGORY_RECHECK_MS) {
      return undefined;
    }
  }

  const base = withQuery('/rest/v1/user_preferences', [['user_id', `eq.${userId}`]]);
  for (let attempt = 0; attempt < CATEGORY_ATTEMPTS; attempt += 1) {
    context.ensure();
    let row: CategoryRow | null | undefined;
    if (attempt === 0 && given !== undefined) {
      row = given;
    } else {
      if (cache.snapshot) {
        const answer = await context.request<unknown>(`${base}&select=updated_at&limit=1`);
        context.ensure();
        if (
          !Array.isArray(answer) ||
          answer.length > 1 ||
          (answer.length === 1 && (!isRecord(answer[0]) || rowInstantMs(answer[0].updated_at) === null))
        )
          throw new Error('Invalid category version');
        if (answer.length === 1 && (answer[0] as CategoryRow).updated_at === cache.snapshot.updated_at)
          row = cache.snapshot;
      }
      if (row === undefined) {
        row = oneRow(
          await context.request<unknown>(`${base}&select=category_metadata,payload,updated_at&limit=1`),
        );
        context.ensure();
      }
    }

    const remote = mergeCategoryMetadata(
      emptyCategoryMetadata(),
      row ? parseCategoryMetadata(row.category_metadata) : emptyCategoryMetadata(),
    );
    const remoteAndLegacy = row ? mergeCategoryMetadata(remote, legacyOf(row.payload)) : remote;
    const pushedFrom = localRecord(context, owner);
    const localForPush = dropUntouchedLegacyDefaults(pushedFrom, remoteAndLegacy);
    const merged = mergeCategoryMetadata(remoteAndLegacy, localForPush);
    let stored: CategoryRow | null = row;
    if (!row || JSON.stringify(merged) !== JSON.stringify(remote)) {
      const stamp = Math.max(now, row ? (rowInstantMs(row.updated_at) ?? 0) + 1 : 0);
      const updatedAt = new Date(stamp).toISOString();
      delete cache.snapshot;
      const path = withQuery('/rest/v1/user_preferences', [
        ['user_id', `eq.${userId}`],
        ['select', 'category_metadata,payload,updated_at'],
        ['updated_at', row ? `eq.${row.updated_at}` : undefined],
      ]);
      const body: Record<string, unknown> = { category_metadata: merged, updated_at: updatedAt };
      if (!row) Object.assign(body, { user_id: userId, payload: {} });
      let answer: unknown;
      try {
        answer = await context.request<unknown>(path, {
          method: row ? 'PATCH' : 'POST',
          body,
          headers: RETURN_ROWS,
        });
      } catch (error) {
        context.ensure();
        if (!row && isCloudError(error, 'conflict')) continue;
        throw error;
      }
      context.ensure();
      stored = oneRow(answer);
    }
    if (!stored) continue;
    const server = mergeCategoryMetadata(
      emptyCategoryMetadata(),
      parseCategoryMetadata(stored.category_metadata),
    );
    // A category changed while the write was out is not in what the backend now holds.
    let changedDuringWrite = false;
    context.updateRemote((document) => {
      context.ensure();
      const account = accountOf(document, owner);
      if (!account) return document;
      const live = mergeCategoryMetadata(
        emptyCategoryMetadata(),
        categoryMetadataOf(account as CategoryAccount),
      );
      changedDuringWrite = JSON.stringify(live) !== JSON.stringify(pushedFrom);
      const laid = applyCategoryMetadata(
        account as CategoryAccount,
        mergeCategoryMetadata(server, categoryMetadataOf(account as CategoryAccount)),
      );
      return { ...document, accounts: { ...document.accounts, [owner]: laid as Account } };
    });
    // Taken before the save waits, so that an edit made during it is not counted as sent either.
    const settled = changedDuringWrite ? undefined : JSON.stringify(localRecord(context, owner));
    if (!(await context.store.flush())) throw new Error('Category storage failed');
    context.ensure();
    cache.snapshot = stored;
    cache.checkedAt = now;
    // Left unknown after such a change, so that the next cycle compares and pushes it instead of
    // taking the local record for one the backend already has.
    if (settled === undefined) delete cache.local;
    else cache.local = settled;
    return stored;
  }
  throw new Error('Category preferences changed concurrently');
}
