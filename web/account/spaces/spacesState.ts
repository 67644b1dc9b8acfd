// The spaces tab's reading of the backend's answers: tolerant (a value that
// is not an object is an empty object, one that is not a list an empty list)
// and aware of the fields that arrive under either of two names.

export interface SpaceItem {
  id: string;
  title: string;
  done: boolean;
}

export interface SpaceChore {
  id: string;
  title: string;
}

export interface DatedEntry {
  id: string;
  title: string;
  date: string;
}

export interface GroupSpace {
  id: string;
  name: string;
  emoji: string;
  memberIds: string[];
  items: SpaceItem[];
  chores: SpaceChore[];
  countdowns: DatedEntry[];
  inviteCode: string;
}

export interface CoupleState {
  spaceId: string;
  paired: boolean;
  inviteCode: string;
  partnerName: string | null;
  partnerPeriod: { shown: boolean; phase: string; next: string };
  items: SpaceItem[];
  anniversaries: DatedEntry[];
}

type Record_ = Record<string, unknown>;

const object = (value: unknown): Record_ =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record_) : {};
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const first = (record: Record_, a: string, b: string): unknown =>
  record[a] !== undefined && record[a] !== null ? record[a] : record[b];
/** An id or a text as the panel shows it: texts and numbers, nothing else. */
const text = (value: unknown): string =>
  typeof value === 'string'
    ? value
    : typeof value === 'number' && Number.isFinite(value)
      ? String(value)
      : '';

/** Trimmed, upper-cased, only A-Z, 0-9 and "-", at most 16 characters. */
export function normalizeSpaceCode(value: string): string {
  return value
    .trim()
    .toUpperCase()
    .replace(/[^A-Z0-9-]/g, '')
    .slice(0, 16);
}

function items(value: unknown): SpaceItem[] {
  return list(value).map((entry) => {
    const item = object(entry);
    return { id: text(item.id), title: text(first(item, 'title', 'text')), done: item.done === true };
  });
}

function dated(value: unknown, dateKey: string, otherKey: string): DatedEntry[] {
  return list(value).map((entry) => {
    const record = object(entry);
    return { id: text(record.id), title: text(record.title), date: text(first(record, dateKey, otherKey)) };
  });
}

function space(value: unknown): GroupSpace {
  const record = object(value);
  const name = text(record.name);
  const emoji = text(record.emoji);
  return {
    id: text(record.id),
    name: name || 'Space',
    emoji: emoji || '🏠',
    memberIds: list(record.members)
      .map((member) => text(first(object(member), 'userId', 'user_id')))
      .filter((id) => id !== ''),
    items: items(first(record, 'items', 'list_items')),
    chores: list(first(record, 'chores', 'duties')).map((entry) => {
      const chore = object(entry);
      return { id: text(chore.id), title: text(chore.title) };
    }),
    countdowns: dated(record.countdowns, 'date', 'target_date'),
    inviteCode: text(first(record, 'inviteCode', 'invite_code')),
  };
}

/** Whether an answer of a group change carries a new group state. */
export function isGroupState(value: unknown): boolean {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && 'spaces' in value;
}

export function readGroupSpaces(value: unknown): GroupSpace[] {
  return list(object(value).spaces).map(space);
}

export function readCoupleState(value: unknown): CoupleState {
  const record = object(value);
  const spaceRecord = object(record.space);
  const partner = record.partner;
  const period = object(first(record, 'partnerPeriod', 'partner_period'));
  const next = text(first(period, 'next', 'next_start_date'));
  const partnerRecord = object(partner);
  const partnerName = text(first(partnerRecord, 'displayName', 'display_name'));
  const hasPartner = typeof partner === 'object' && partner !== null;
  return {
    spaceId: text(spaceRecord.id),
    paired: hasPartner || spaceRecord.paired === true,
    inviteCode: text(first(spaceRecord, 'inviteCode', 'invite_code')),
    partnerName: hasPartner ? partnerName : null,
    partnerPeriod: {
      shown:
        period.enabled === true ||
        (period.since !== undefined && period.since !== null && period.since !== '') ||
        next !== '',
      phase: text(period.phase),
      next,
    },
    items: items(first(record, 'items', 'list_items')),
    anniversaries: dated(record.anniversaries, 'date', 'date'),
  };
}
