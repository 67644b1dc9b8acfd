// What the backend's parcel-sharing procedures answer, checked before the
// controller keeps any of it: a record of the wrong shape fails with `format`.

import { isRecord } from '../../model/util';
import { parcelError } from './parcelErrors';

export type ParcelOrigin = 'clipboard' | 'shortcut' | 'share' | 'notification' | 'manual';

export interface SharedParcel {
  id: string;
  sourceTaskId: string;
  ownerId: string;
  ownerDisplayName: string;
  collectorId: string | null;
  collectorDisplayName: string | null;
  codes: string[];
  title: string;
  collected: boolean;
  revision: number;
  createdAt: string;
  updatedAt: string;
  station?: string;
  location?: string;
  source?: string;
  origin?: ParcelOrigin;
  collectedAt: string | null;
  expiresAt: string | null;
  collectedDate: string | null;
}

export interface IncomingParcelShare {
  id: string;
  ownerId: string;
  ownerDisplayName: string;
  status: 'pending' | 'accepted';
}

const ORIGINS: readonly string[] = ['clipboard', 'shortcut', 'share', 'notification', 'manual'];
const USER_ID = /^[0-9a-fA-F-]{36}$/;
const DAY = /^\d{4}-\d{2}-\d{2}$/;

const fail = () => parcelError('format');

function text(value: unknown, max: number, nonEmpty = false): string {
  if (typeof value !== 'string' || value.length > max || (nonEmpty && value === '')) throw fail();
  return value;
}

function nullableText(value: unknown, max: number): string | null {
  return value === null ? null : text(value, max);
}

function time(value: unknown): string {
  const at = text(value, 64);
  if (!Number.isFinite(Date.parse(at))) throw fail();
  return at;
}

function optionalText(value: unknown, max: number): string | undefined {
  return value === undefined ? undefined : text(value, max);
}

/** A parcel row of the backend, or `format`. */
export function validateSharedParcel(value: unknown): SharedParcel {
  if (!isRecord(value)) throw fail();
  const codes = value.codes;
  if (!Array.isArray(codes) || codes.length < 1 || codes.length > 10) throw fail();
  for (const code of codes)
    if (typeof code !== 'string' || code.trim() === '' || code.length > 80) throw fail();
  if (new Set(codes).size !== codes.length) throw fail();
  if (typeof value.collected !== 'boolean') throw fail();
  if (!Number.isInteger(value.revision) || (value.revision as number) < 1) throw fail();
  if (value.origin !== undefined && !ORIGINS.includes(value.origin as string)) throw fail();
  const parcel: SharedParcel = {
    id: text(value.id, 64, true),
    sourceTaskId: text(value.sourceTaskId, 255, true),
    ownerId: text(value.ownerId, 64, true),
    ownerDisplayName: text(value.ownerDisplayName, 500),
    collectorId: nullableText(value.collectorId, 64),
    collectorDisplayName: nullableText(value.collectorDisplayName, 500),
    codes: [...(codes as string[])],
    title: text(value.title, 500),
    collected: value.collected,
    revision: value.revision as number,
    createdAt: time(value.createdAt),
    updatedAt: time(value.updatedAt),
    collectedAt: null,
    expiresAt: null,
    collectedDate: null,
  };
  const station = optionalText(value.station, 500);
  const location = optionalText(value.location, 500);
  const source = optionalText(value.source, 500);
  if (station !== undefined) parcel.station = station;
  if (location !== undefined) parcel.location = location;
  if (source !== undefined) parcel.source = source;
  if (value.origin !== undefined) parcel.origin = value.origin as ParcelOrigin;
  if (parcel.collected) {
    parcel.collectedAt = time(value.collectedAt);
    parcel.expiresAt = time(value.expiresAt);
    const day = text(value.collectedDate, 10);
    if (!DAY.test(day)) throw fail();
    parcel.collectedDate = day;
  } else if (
    value.collectedAt !== null ||
    value.expiresAt !== null ||
    value.collectedDate !== null ||
    parcel.collectorId !== null
  ) {
    throw fail();
  }
  return parcel;
}

/** A list of at most 500 distinct user ids, or `format`. */
export function validateParcelUserIds(value: unknown): string[] {
  if (!Array.isArray(value) || value.length > 500) throw fail();
  for (const id of value) if (typeof id !== 'string' || !USER_ID.test(id)) throw fail();
  if (new Set(value).size !== value.length) throw fail();
  return [...(value as string[])];
}

/** The sharing requests addressed to the user, or `format`. */
export function validateIncomingParcelShares(value: unknown): IncomingParcelShare[] {
  if (!Array.isArray(value) || value.length > 500) throw fail();
  const ids = new Set<string>();
  const owners = new Set<string>();
  return value.map((item) => {
    if (!isRecord(item)) throw fail();
    const id = text(item.id, 36);
    const ownerId = text(item.ownerId, 36);
    if (!USER_ID.test(id) || !USER_ID.test(ownerId) || ids.has(id) || owners.has(ownerId)) throw fail();
    if (item.status !== 'pending' && item.status !== 'accepted') throw fail();
    ids.add(id);
    owners.add(ownerId);
    return { id, ownerId, ownerDisplayName: text(item.ownerDisplayName, 500), status: item.status };
  });
}
