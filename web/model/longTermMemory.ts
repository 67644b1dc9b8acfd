// The record of the assistant's long-term memory as it is stored in the
// account's synchronised preferences, and the rules a stored record must pass.
// The cloud client checks a pulled record with them before keeping it; the
// assistant reads, shows and edits only records that pass.

import { parseDayOrDateTime } from './dayKey';
import { isRecord } from './util';

export const MAX_MEMORY_ITEMS = 20;
export const MAX_MEMORY_TEXT = 160;
export const MAX_MEMORY_BYTES = 8192;

export interface LongTermMemoryItem {
  id: string;
  text: string;
  category?: string;
  source?: string;
  updatedAt: string;
  [extra: string]: unknown;
}

export interface LongTermMemory {
  version: 1;
  enabled: boolean;
  items: LongTermMemoryItem[];
  updatedAt: string;
  [extra: string]: unknown;
}

const isTime = (value: unknown) => typeof value === 'string' && parseDayOrDateTime(value) !== null;
const isFilled = (value: unknown, max: number) =>
  typeof value === 'string' && value.trim() !== '' && value.length <= max;
const isOptionalText = (record: Record<string, unknown>, key: string, max: number) =>
  record[key] === undefined || (typeof record[key] === 'string' && record[key].length <= max);

function isValidItem(value: unknown): boolean {
  if (!isRecord(value)) return false;
  return (
    isFilled(value.id, 128) &&
    isFilled(value.text, MAX_MEMORY_TEXT) &&
    isOptionalText(value, 'category', 64) &&
    isOptionalText(value, 'source', 64) &&
    isTime(value.updatedAt)
  );
}

function utf8Length(value: unknown): number {
  try {
    return new TextEncoder().encode(JSON.stringify(value)).length;
  } catch {
    return Infinity;
  }
}

export function isValidLongTermMemory(value: unknown): value is LongTermMemory {
  if (!isRecord(value)) return false;
  return (
    value.version === 1 &&
    typeof value.enabled === 'boolean' &&
    Array.isArray(value.items) &&
    value.items.length <= MAX_MEMORY_ITEMS &&
    value.items.every(isValidItem) &&
    isTime(value.updatedAt) &&
    utf8Length(value) < MAX_MEMORY_BYTES
  );
}
