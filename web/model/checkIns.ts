// The check-in log of a habit-like task. Logs are written on several devices
// and merged by concatenation and re-reading: deleted ids stay deleted, the
// later edit of an entry wins, and entries beyond the list's limit are folded
// into per-day counts of an archive that merges by taking maxima.

import { isIsoInstant, strictDayKey, toDayKey } from './dayKey';
import { sanitizeTaskAttachments } from './structureCommon';
import type { CheckInArchive, CheckInEntry, CheckIns, TaskAttachment } from './structureTypes';
import { isRecord, setOwn } from './util';

export const MAX_CHECK_IN_ENTRIES = 2_000;
export const MAX_CHECK_IN_REMOVED = 500;
export const MAX_CHECK_IN_PHOTOS = 400;
export const MAX_ARCHIVE_DAYS = 1_830;
const MAX_COUNT = 1_000_000_000;

const timeOf = (text: string) => Date.parse(text);
const isCount = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 1 && value <= MAX_COUNT;

export function sanitizeCheckInArchive(value: unknown): CheckInArchive | undefined {
  if (!isRecord(value) || !isIsoInstant(value.before)) return undefined;
  const before = value.before as string;
  const days: [string, number][] = [];
  if (isRecord(value.days)) {
    for (const day of Object.keys(value.days)) {
      const count = value.days[day];
      if (strictDayKey(day) === day && isCount(count)) days.push([day, count]);
    }
  }
  days.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  const sum = days.reduce((total, [, count]) => total + count, 0);
  const count = Math.min(MAX_COUNT, Math.max(isCount(value.count) ? value.count : 0, sum));
  if (count === 0) return undefined;
  // Keys in the record's own order: before, lastAt, count, days.
  const archive: CheckInArchive = { before } as CheckInArchive;
  if (isIsoInstant(value.lastAt) && value.lastAt !== before) archive.lastAt = value.lastAt as string;
  archive.count = count;
  const kept = days.slice(-MAX_ARCHIVE_DAYS);
  if (kept.length > 0) {
    const map: Record<string, number> = {};
    for (const [day, dayCount] of kept) setOwn(map, day, dayCount);
    archive.days = map;
  }
  return archive;
}

const later = (a: string, b: string) => (timeOf(b) > timeOf(a) ? b : a);

export function mergeCheckInArchives(a: unknown, b: unknown): CheckInArchive | undefined {
  const left = sanitizeCheckInArchive(a);
  const right = sanitizeCheckInArchive(b);
  if (!left) return right;
  if (!right) return left;
  const days: Record<string, number> = {};
  for (const side of [left, right]) {
    for (const day of Object.keys(side.days ?? {})) {
      const count = side.days![day];
      const current = Object.prototype.hasOwnProperty.call(days, day) ? days[day] : 0;
      setOwn(days, day, Math.max(current, count));
    }
  }
  return sanitizeCheckInArchive({
    before: later(left.before, right.before),
    lastAt: later(left.lastAt ?? left.before, right.lastAt ?? right.before),
    count: Math.max(left.count, right.count),
    days,
  });
}

/** The archive with the given entries (sorted by time) folded in. */
export function archiveCheckInEntries(
  archive: CheckInArchive | undefined,
  entries: readonly CheckInEntry[],
): CheckInArchive | undefined {
  if (entries.length === 0) return archive;
  const days: Record<string, number> = {};
  for (const day of Object.keys(archive?.days ?? {})) setOwn(days, day, archive!.days![day]);
  let lastAt = archive?.lastAt ?? archive?.before ?? entries[0].at;
  for (const entry of entries) {
    const day = toDayKey(new Date(entry.at));
    const current = Object.prototype.hasOwnProperty.call(days, day) ? days[day] : 0;
    setOwn(days, day, current + 1);
    lastAt = later(lastAt, entry.at);
  }
  const newest = entries[entries.length - 1];
  return sanitizeCheckInArchive({
    before: newest.recordedAt ?? newest.at,
    lastAt,
    count: (archive?.count ?? 0) + entries.length,
    days,
  });
}

const recordedTimeOf = (entry: CheckInEntry) => timeOf(entry.recordedAt ?? entry.at);

/** Whether a later copy of an entry replaces the kept one. */
function replaces(candidate: CheckInEntry, kept: CheckInEntry): boolean {
  if (candidate.editedAt !== undefined && kept.editedAt === undefined) return true;
  if (candidate.editedAt === undefined && kept.editedAt !== undefined) return false;
  if (candidate.editedAt !== undefined && kept.editedAt !== undefined) {
    const difference = timeOf(candidate.editedAt) - timeOf(kept.editedAt);
    if (difference !== 0) return difference > 0;
  }
  const at = timeOf(candidate.at) - timeOf(kept.at);
  return at > 0 || (at === 0 && candidate.at > kept.at);
}

function readEntry(value: unknown, removed: Set<string>): CheckInEntry | undefined {
  if (!isRecord(value) || typeof value.id !== 'string' || value.id.length > 100) return undefined;
  const id = value.id.trim();
  if (id === '' || removed.has(id) || !isIsoInstant(value.at)) return undefined;
  const entry: CheckInEntry = { id, at: value.at as string };
  if (isIsoInstant(value.recordedAt)) entry.recordedAt = value.recordedAt as string;
  if (isIsoInstant(value.editedAt)) entry.editedAt = value.editedAt as string;
  if (value.independentCompletion === true) entry.independentCompletion = true;
  return entry;
}

/** A clean check-in log, or nothing when check-ins are not enabled. */
export function sanitizeCheckIns(value: unknown): CheckIns | undefined {
  if (!isRecord(value) || value.enabled !== true) return undefined;

  const removedList: string[] = [];
  for (const item of Array.isArray(value.removed) ? value.removed : []) {
    if (typeof item !== 'string' || item.length > 100) continue;
    const id = item.trim();
    if (id === '') continue;
    const index = removedList.indexOf(id);
    if (index >= 0) removedList.splice(index, 1);
    removedList.push(id);
  }
  const removed = removedList.slice(-MAX_CHECK_IN_REMOVED);
  const removedSet = new Set(removedList);

  let archived = sanitizeCheckInArchive(value.archived);
  const cutOff = archived ? timeOf(archived.before) : undefined;

  const byId = new Map<string, CheckInEntry>();
  for (const item of Array.isArray(value.entries) ? value.entries : []) {
    const entry = readEntry(item, removedSet);
    if (!entry) continue;
    if (cutOff !== undefined && recordedTimeOf(entry) <= cutOff) continue;
    const kept = byId.get(entry.id);
    if (!kept || replaces(entry, kept)) byId.set(entry.id, entry);
  }
  let entries = [...byId.values()];

  if (entries.length > MAX_CHECK_IN_ENTRIES) {
    const byRecorded = entries
      .map((entry, index) => ({ entry, index, time: recordedTimeOf(entry) }))
      .sort((a, b) => a.time - b.time || (a.entry.id < b.entry.id ? -1 : a.entry.id > b.entry.id ? 1 : 0));
    const excess = entries.length - MAX_CHECK_IN_ENTRIES;
    const lastFoldedTime = byRecorded[excess - 1].time;
    const folded = byRecorded.filter((item) => item.time <= lastFoldedTime).map((item) => item.entry);
    const foldedIds = new Set(folded.map((entry) => entry.id));
    archived = archiveCheckInEntries(archived, folded);
    entries = entries.filter((entry) => !foldedIds.has(entry.id));
  }

  // Equal times are ordered by id, so two devices merging the same logs get the same list.
  entries.sort((a, b) => timeOf(a.at) - timeOf(b.at) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));

  const result: CheckIns = { enabled: true };
  if (entries.length > 0) result.entries = entries;
  if (removed.length > 0) result.removed = removed;
  if (archived) result.archived = archived;

  const photos = new Map<string, TaskAttachment>();
  const entryIds = new Set(entries.map((entry) => entry.id));
  for (const attachment of sanitizeTaskAttachments(value.attachments) ?? []) {
    if (attachment.kind === 'photo' && entryIds.has(attachment.id) && !photos.has(attachment.id)) {
      photos.set(attachment.id, attachment);
    }
  }
  const attachments = entries
    .map((entry) => photos.get(entry.id))
    .filter((attachment): attachment is TaskAttachment => attachment !== undefined)
    .slice(-MAX_CHECK_IN_PHOTOS);
  if (attachments.length > 0) result.attachments = attachments;
  return result;
}

/** Two copies of a log merged: everything of both, re-read by the rules above. */
export function mergeCheckIns(a: unknown, b: unknown): CheckIns | undefined {
  const left = isRecord(a) && a.enabled === true ? a : undefined;
  const right = isRecord(b) && b.enabled === true ? b : undefined;
  if (!left || !right) return sanitizeCheckIns(left ?? right);
  const list = (side: Record<string, unknown>, key: string): unknown[] =>
    Array.isArray(side[key]) ? (side[key] as unknown[]) : [];
  return sanitizeCheckIns({
    enabled: true,
    entries: [...list(left, 'entries'), ...list(right, 'entries')],
    removed: [...list(left, 'removed'), ...list(right, 'removed')],
    attachments: [...list(left, 'attachments'), ...list(right, 'attachments')],
    archived: mergeCheckInArchives(left.archived, right.archived),
  });
}

/** The task keeps a check-in log. */
export function hasCheckIns(task: unknown): boolean {
  return (
    isRecord(task) &&
    isRecord(task.structure) &&
    isRecord(task.structure.checkIns) &&
    task.structure.checkIns.enabled === true
  );
}
