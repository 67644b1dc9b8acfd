// Recurring expense rules, their derived entry ids and the occurrences that are due.
//
// Every device derives the same entry id for the same rule and period, and
// stores a due occurrence with the same initial version (three days before
// its day), so two devices that materialise it agree, and a deletion made on
// any device is newer than every materialised copy.

import { localDayKeyOfTime, strictDayKey, daysInMonth } from '../../model/dayKey';
import { hasOwn, isRecord, ownEntries, setOwn } from '../../model/util';
import { normalizeExpenseCategory, type ExpenseCategory, type ExpenseDirection } from './categories';
import { cleanCurrencyCode, type CurrencyCode } from './currency';
import { insertExpenseEntryAsIs, type ExpenseLedger } from './ledger';

export type RecurringFrequency = 'monthly' | 'weekly' | 'yearly';

export interface RecurringExpenseRule {
  id: string;
  title: string;
  direction: ExpenseDirection;
  amountMinor: number;
  currency: CurrencyCode;
  category: ExpenseCategory;
  frequency: RecurringFrequency;
  dayOfMonth: number;
  monthOfYear?: number;
  dayOfWeek?: number;
  startDay: string;
  enabled: boolean;
  note?: string;
  updatedAt: string;
}

export interface RecurringExpenses {
  version: 1;
  rules: Record<string, RecurringExpenseRule>;
  cleared: Record<string, string>;
}

export interface DueRecurringExpense {
  id: string;
  day: string;
  direction: ExpenseDirection;
  amountMinor: number;
  currency: CurrencyCode;
  category: ExpenseCategory;
  title: string;
  note?: string;
  source: 'manual';
  initialVersionAt: string;
}

const RULES_KEPT = 100;
const MAX_RULE_AMOUNT = 99_999_999_999;
const INITIAL_VERSION_LEAD_MS = 259_200_000;
const DAY_MS = 86_400_000;

const parses = (value: unknown) => typeof value === 'string' && Number.isFinite(new Date(value).getTime());

function clampedInteger(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.trunc(value)));
}

export function normalizeRecurringRule(value: unknown): RecurringExpenseRule | null {
  if (!isRecord(value)) return null;
  const id = typeof value.id === 'string' ? value.id.trim().slice(0, 64) : '';
  const title = typeof value.title === 'string' ? value.title.trim().slice(0, 80) : '';
  const currency = cleanCurrencyCode(value.currency);
  const startDay =
    typeof value.startDay === 'string' && strictDayKey(value.startDay) === value.startDay
      ? value.startDay
      : '';
  const amount = value.amountMinor;
  if (!id || !title || !currency || !startDay) return null;
  if (typeof amount !== 'number' || !Number.isInteger(amount) || amount < 1 || amount > MAX_RULE_AMOUNT)
    return null;
  const direction: ExpenseDirection = value.direction === 'income' ? 'income' : 'expense';
  const frequency: RecurringFrequency =
    value.frequency === 'weekly' || value.frequency === 'yearly' ? value.frequency : 'monthly';
  const rule: RecurringExpenseRule = {
    id,
    title,
    direction,
    amountMinor: amount,
    currency,
    category: normalizeExpenseCategory(value.category, direction),
    frequency,
    dayOfMonth: clampedInteger(value.dayOfMonth, 1, 31, 1),
    startDay,
    enabled: value.enabled !== false,
    updatedAt: parses(value.updatedAt) ? (value.updatedAt as string) : '1970-01-01T00:00:00.000Z',
  };
  if (frequency === 'yearly')
    rule.monthOfYear = clampedInteger(value.monthOfYear, 1, 12, Number(startDay.slice(5, 7)));
  if (frequency === 'weekly') rule.dayOfWeek = clampedInteger(value.dayOfWeek, 0, 6, 1);
  if (typeof value.note === 'string') {
    const note = value.note.trim().slice(0, 500);
    if (note) rule.note = note;
  }
  return rule;
}

export function emptyRecurringExpenses(): RecurringExpenses {
  return { version: 1, rules: {}, cleared: {} };
}

export function normalizeRecurringExpenses(value: unknown): RecurringExpenses {
  const record = emptyRecurringExpenses();
  if (!isRecord(value) || value.version !== 1) return record;
  if (isRecord(value.rules)) {
    let count = 0;
    for (const [, raw] of ownEntries(value.rules)) {
      if (count >= RULES_KEPT) break;
      const rule = normalizeRecurringRule(raw);
      if (!rule || hasOwn(record.rules, rule.id)) continue;
      setOwn(record.rules, rule.id, rule);
      count += 1;
    }
  }
  if (isRecord(value.cleared)) {
    for (const [id, at] of ownEntries(value.cleared)) {
      if (parses(at) && !hasOwn(record.rules, id)) setOwn(record.cleared, id, at as string);
    }
  }
  return record;
}

// --- derived ids ----------------------------------------------------------------------------

const OFFSET_BASES = [2166136261, 2654435769, 2246822507, 3266489909];

function fnv1aHex(text: string, offset: number): string {
  let hash = offset >>> 0;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

/** A UUID-shaped id hashed from a text; equal texts give equal ids on every device. */
export function derivedExpenseId(base: string): string {
  const [h0, h1, h2, h3] = OFFSET_BASES.map((offset, i) => fnv1aHex(`${base}:${i}`, offset));
  const variant = ((parseInt(h2[0], 16) & 3) | 8).toString(16);
  return `${h0}-${h1.slice(0, 4)}-4${h1.slice(5, 8)}-${variant}${h2.slice(1, 4)}-${h2.slice(4, 8)}${h3}`;
}

export function recurringExpenseEntryId(ruleId: string, period: string): string {
  return derivedExpenseId(`ql-rec-exp:${ruleId}:${period}`);
}

function randomBase36(length: number): string {
  const bytes = new Uint8Array(length);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => (b % 36).toString(36)).join('');
}

export function newRecurringRuleId(now: number): string {
  return recurringExpenseEntryId('rule', `${Math.trunc(now).toString(36)}-${randomBase36(8)}`);
}

// --- due occurrences ------------------------------------------------------------------------

const pad2 = (n: number) => String(n).padStart(2, '0');
const utcDayNumber = (day: string) =>
  Math.round(
    Date.UTC(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10))) / DAY_MS,
  );
const dayOfNumber = (n: number) => new Date(n * DAY_MS).toISOString().slice(0, 10);

function rulesOf(value: unknown): RecurringExpenseRule[] {
  if (Array.isArray(value)) return value.map(normalizeRecurringRule).filter((rule) => rule !== null);
  if (isRecord(value) && isRecord(value.rules)) return Object.values(normalizeRecurringExpenses(value).rules);
  return [];
}

/** The occurrences of the enabled rules from their start (at most about three years back) up to today. */
export function dueRecurringExpenses(rules: unknown, now: number): DueRecurringExpense[] {
  if (!Number.isFinite(now)) return [];
  const today = localDayKeyOfTime(now);
  const todayNumber = utcDayNumber(today);
  const year = Number(today.slice(0, 4));
  const month = Number(today.slice(5, 7));
  const due: DueRecurringExpense[] = [];
  for (const rule of rulesOf(rules)) {
    if (!rule.enabled || rule.startDay > today) continue;
    const found: [string, string][] = [];
    const startYear = Number(rule.startDay.slice(0, 4));
    const startMonth = Number(rule.startDay.slice(5, 7));
    if (rule.frequency === 'monthly') {
      const current = year * 12 + month - 1;
      for (let m = Math.max(startYear * 12 + startMonth - 1, current - 35); m <= current; m += 1) {
        const y = Math.floor(m / 12);
        const mm = (m % 12) + 1;
        found.push([
          `${y}-${pad2(mm)}-${pad2(Math.min(rule.dayOfMonth, daysInMonth(y, mm)))}`,
          `${y}-${pad2(mm)}`,
        ]);
      }
    } else if (rule.frequency === 'yearly') {
      const mm = rule.monthOfYear ?? startMonth;
      for (let y = Math.max(startYear, year - 4); y <= year; y += 1) {
        found.push([`${y}-${pad2(mm)}-${pad2(Math.min(rule.dayOfMonth, daysInMonth(y, mm)))}`, String(y)]);
      }
    } else {
      const weekday = rule.dayOfWeek ?? 1;
      let n = Math.max(utcDayNumber(rule.startDay), todayNumber - 1092);
      // 1970-01-01 was a Thursday (4).
      n += (((weekday - ((n + 4) % 7)) % 7) + 7) % 7;
      for (; n <= todayNumber; n += 7) {
        const day = dayOfNumber(n);
        found.push([day, day]);
      }
    }
    for (const [day, period] of found) {
      if (day < rule.startDay || day > today) continue;
      const occurrence: DueRecurringExpense = {
        id: recurringExpenseEntryId(rule.id, period),
        day,
        direction: rule.direction,
        amountMinor: rule.amountMinor,
        currency: rule.currency,
        category: rule.category,
        title: rule.title,
        source: 'manual',
        initialVersionAt: new Date(utcDayNumber(day) * DAY_MS - INITIAL_VERSION_LEAD_MS).toISOString(),
      };
      if (rule.note) occurrence.note = rule.note;
      due.push(occurrence);
    }
  }
  return due;
}

/**
 * Puts every due occurrence whose id is neither an entry nor a tombstone, keeping its initial
 * version as its creation and update time (not the time it was materialised), so a deletion
 * synchronised from another device always wins over a late materialisation.
 */
export function materializeRecurringExpenses(
  ledger: ExpenseLedger,
  rules: unknown,
  now: number,
): ExpenseLedger {
  let next = ledger;
  for (const occurrence of dueRecurringExpenses(rules, now)) {
    const { initialVersionAt, ...fields } = occurrence;
    next = insertExpenseEntryAsIs(next, {
      ...fields,
      createdAt: initialVersionAt,
      updatedAt: initialVersionAt,
    });
  }
  return next;
}
