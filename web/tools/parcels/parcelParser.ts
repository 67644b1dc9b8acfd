// The parcel message parser: pasted courier messages in, pickup entries out.
// It prefers missing a code to inventing one: years, dates, phone and tracking
// numbers, verification codes, prices, house numbers and share codes are not
// taken. Pure and local; never throws.

import { extractParcelCodes, labelledParcelCodes } from './parcelCodes';
import {
  arrivalStationOf,
  hasParcelAddress,
  isSenderTagText,
  isStationKindOnly,
  isStationLine,
  parcelAddressOf,
  parcelSourceOf,
  parcelStationOf,
  refineKindOnlyStation,
  senderTags,
  SHORT_LINE,
  startsWithSourceTag,
} from './parcelPlace';
import {
  bareParcelCode,
  LABEL_LEAD_RE,
  MESSAGE_LIMIT,
  normalizeLineBreaks,
  normalizeParcelText,
  parcelCodeKey,
  readCodeToken,
  rejoinSplitCodeLines,
  wholeShelfCode,
} from './parcelText';
import {
  FILE_TRANSFER_KEEP_RE,
  FILE_TRANSFER_RE,
  LABEL,
  LOCKER_RE,
  LOCKER_UNIT_AFTER_RE,
  OPENING_MARKS,
  PICKUP_BEFORE_VERIFICATION,
  VERIFICATION,
} from './parcelWords';

export interface ParcelEntry {
  codes: string[];
  station?: string;
  address?: string;
  source?: string;
}

export const CODES_PER_ENTRY = 10;

const yieldsLabelled = (text: string) => labelledParcelCodes(text).length > 0;

// --- blocks and chunks --------------------------------------------------------------------------

const MESSAGE_START_LINE = /\n(?=您|包裹|快递|快遞|快件|已到|已送达|已送達)/g;
const OPEN_BRACKET = /[【[〖]/g;
const BRACKET_INNER = /^[【[〖]([^】\]〗\n]{1,40})[】\]〗]/;

/** Cuts a block into message segments: before a sender-tag bracket, and at a line break that opens a new message. */
function segmentsOf(block: string): string[] {
  const cuts = new Set<number>();
  OPEN_BRACKET.lastIndex = 0;
  for (let m = OPEN_BRACKET.exec(block); m; m = OPEN_BRACKET.exec(block)) {
    const inner = BRACKET_INNER.exec(block.slice(m.index, m.index + 48))?.[1];
    if (inner && isSenderTagText(inner) && !LABEL_LEAD_RE.test(inner.trim())) cuts.add(m.index);
  }
  const drops = new Set<number>();
  MESSAGE_START_LINE.lastIndex = 0;
  for (let m = MESSAGE_START_LINE.exec(block); m; m = MESSAGE_START_LINE.exec(block)) {
    cuts.add(m.index);
    drops.add(m.index);
  }
  const segments: string[] = [];
  let from = 0;
  for (const cut of [...cuts].sort((a, b) => a - b)) {
    if (cut > from) segments.push(block.slice(from, cut));
    from = drops.has(cut) ? cut + 1 : cut;
  }
  segments.push(block.slice(from));
  return segments.filter((segment) => segment.trim() !== '');
}

const SPLIT_LOOKBACK = 300;
const isShortSingleLine = (text: string) => !text.includes('\n') && text.trim().length <= SHORT_LINE;
const labelLeadLine = new RegExp(`^\\s*(?:${LABEL})`, 'i');

/** The text cut into blocks (at blank lines) and each block into chunks, one per pickup point. */
export function splitParcelChunks(text: string): string[][] {
  const result: string[][] = [];
  for (const block of text.split(/\n[ \t\u3000]*\n\s*/)) {
    const lines: { text: string; segment: number }[] = [];
    segmentsOf(block).forEach((segment, index) => {
      for (const line of segment.split('\n')) lines.push({ text: line, segment: index });
    });
    const chunks: string[][] = [];
    let current: string[] = [];
    let header: string | undefined;
    let segment = -1;
    // Whether the chunk built so far yields labelled codes, and how much of it was looked at.
    let yields = false;
    let checked = 0;
    const builtYields = (built: string) => {
      if (!yields && built.length > checked) {
        // Codes wholly inside the part already looked at were not there; a new one reaches into
        // the lines added since, and a labelled code spans a few hundred characters at most.
        yields = yieldsLabelled(built.slice(Math.max(0, checked - SPLIT_LOOKBACK)));
        checked = built.length;
      }
      return yields;
    };
    const startChunk = (line: string) => {
      current = [line];
      chunks.push(current);
      yields = false;
      checked = 0;
    };
    for (let i = 0; i < lines.length; i += 1) {
      const line = lines[i].text;
      if (lines[i].segment !== segment) {
        segment = lines[i].segment;
        const last = chunks.at(-1);
        if (last && last.length === 1 && isShortSingleLine(last[0]) && !yieldsLabelled(last[0])) {
          header = parcelStationOf(last[0], parcelSourceOf(last[0]));
        }
        startChunk(line);
        continue;
      }
      const built = current.join('\n');
      if (built.trim() !== '' && splitsHere(line, built, header, lines, i, builtYields)) {
        header = undefined;
        startChunk(line);
        continue;
      }
      current.push(line);
    }
    const kept = chunks.map((chunk) => chunk.join('\n').trim()).filter((chunk) => chunk !== '');
    if (kept.length > 0) result.push(kept);
  }
  return result;
}

function splitsHere(
  line: string,
  built: string,
  header: string | undefined,
  lines: { text: string }[],
  index: number,
  builtYields: (built: string) => boolean,
): boolean {
  const labelLed = labelLeadLine.test(line);
  const stationLine = !labelLed && isStationLine(line, yieldsLabelled);
  if (labelLed) {
    const placed = parcelStationOf(line, parcelSourceOf(line)) !== undefined || hasParcelAddress(line);
    return placed && builtYields(built);
  }
  if (!stationLine || !builtYields(built)) return false;
  const own = parcelStationOf(built, parcelSourceOf(built));
  const station = own ?? (startsWithSourceTag(built) ? undefined : header);
  if (!station) return false;
  if (!isStationKindOnly(station)) return true;
  const after: string[] = [];
  for (let j = index + 1; j < lines.length && !isStationLine(lines[j].text, yieldsLabelled); j += 1) {
    after.push(lines[j].text);
  }
  return yieldsLabelled(after.join('\n'));
}

// --- grouping -----------------------------------------------------------------------------------

const SPLIT_LOCKER = new RegExp(
  `(${LABEL})[ \\t]{0,8}[:=]?[ \\t]{0,8}(?:\\n[ \\t]{0,8})?(?:(\\d{5})[ \\t]{0,8}\\n[ \\t]{0,8}(\\d{3})|(\\d{4})[ \\t]{0,8}\\n[ \\t]{0,8}(\\d{4})|(\\d{3})[ \\t]{0,8}\\n[ \\t]{0,8}(\\d{5}))(?![A-Za-z0-9_-]|[ \\t]{1,8}[-_])`,
  'gi',
);

/** A locker code printed over two lines ("12345" / "678") becomes one eight-digit code. */
export function joinSplitLockerCodes(chunk: string): string {
  if (!LOCKER_RE.test(chunk)) return chunk;
  return chunk.replace(SPLIT_LOCKER, (whole, label: string, ...groups: unknown[]) => {
    const digits = (groups.slice(0, 6) as (string | undefined)[]).filter(Boolean).join('');
    const offset = groups[6] as number;
    const rest = chunk.slice(offset + whole.length).split('\n')[0];
    return LOCKER_UNIT_AFTER_RE.test(rest) ? whole : `${label}${digits}`;
  });
}

const VERIFICATION_RE = new RegExp(VERIFICATION, 'gi');

/** Keys of codes that stand right after a verification word ("验证码 123456"). */
function verificationKeys(chunk: string): Set<string> {
  const keys = new Set<string>();
  VERIFICATION_RE.lastIndex = 0;
  for (let m = VERIFICATION_RE.exec(chunk); m; m = VERIFICATION_RE.exec(chunk)) {
    if (PICKUP_BEFORE_VERIFICATION.test(chunk.slice(Math.max(0, m.index - 6), m.index))) continue;
    let at = m.index + m[0].length;
    while (/\s/.test(chunk[at] ?? '')) at += 1;
    // English messages join the word and its code with "is" ("verification code is 123456").
    const joined = /^(?:is|are)(?![A-Za-z])\s*:?/i.exec(chunk.slice(at, at + 8));
    if (joined) at += joined[0].length;
    else if (/[:：为為是]/.test(chunk[at] ?? '')) at += 1;
    while (/\s/.test(chunk[at] ?? '')) at += 1;
    if (OPENING_MARKS.includes(chunk[at])) at += 1;
    while (/\s/.test(chunk[at] ?? '')) at += 1;
    const token = readCodeToken(chunk, at);
    if (token) keys.add(parcelCodeKey(token));
  }
  return keys;
}

function sameOrAbsent(a: string | undefined, b: string | undefined): boolean {
  return (a ?? '') === (b ?? '');
}

export function groupParcelEntries(blocks: string[][]): ParcelEntry[] {
  const entries: ParcelEntry[] = [];
  for (const block of blocks) {
    let carried: string | undefined;
    for (const raw of block) {
      const chunk = joinSplitLockerCodes(raw);
      const previous = carried;
      carried = undefined;
      if (FILE_TRANSFER_RE.test(chunk) && !FILE_TRANSFER_KEEP_RE.test(chunk)) continue;
      const blocked = verificationKeys(chunk);
      const codes = extractParcelCodes(chunk).filter((code) => !blocked.has(parcelCodeKey(code)));
      if (codes.length === 0) {
        if (isShortSingleLine(chunk)) carried = parcelStationOf(chunk, parcelSourceOf(chunk));
        continue;
      }
      const source = parcelSourceOf(chunk);
      let station = refineKindOnlyStation(chunk, parcelStationOf(chunk, source), yieldsLabelled);
      if (station === undefined && senderTags(chunk)[0]?.index !== 0) station = previous;
      if (
        (station === undefined || isStationKindOnly(station)) &&
        parcelAddressOf(chunk, station) === undefined
      ) {
        station = arrivalStationOf(chunk) ?? station;
      }
      const address = parcelAddressOf(chunk, station);
      for (const code of codes) {
        const key = parcelCodeKey(code);
        const samePlace = entries.filter(
          (entry) =>
            sameOrAbsent(entry.station, station) &&
            sameOrAbsent(entry.address, address) &&
            sameOrAbsent(entry.source, source),
        );
        if (samePlace.some((entry) => entry.codes.some((c) => parcelCodeKey(c) === key))) continue;
        const open = samePlace.find((entry) => entry.codes.length < CODES_PER_ENTRY);
        if (open) {
          open.codes.push(code);
          continue;
        }
        const entry: ParcelEntry = { codes: [code] };
        if (station) entry.station = station;
        if (address) entry.address = address;
        if (source) entry.source = source;
        entries.push(entry);
      }
    }
  }
  return entries;
}

// --- entry point --------------------------------------------------------------------------------

const CUT_RUN = /[A-Za-z0-9_\- \t]/;

/** Pickup entries found in pasted text; an empty list for anything else. */
export function parseParcelMessage(value: unknown): ParcelEntry[] {
  if (typeof value !== 'string') return [];
  let text = normalizeParcelText(rejoinSplitCodeLines(normalizeLineBreaks(value.slice(0, MESSAGE_LIMIT))));
  // Only a paste longer than the limit can have a code cut in half at its end.
  if (value.length > MESSAGE_LIMIT) {
    let end = text.length;
    while (end > 0 && CUT_RUN.test(text[end - 1])) end -= 1;
    text = text.slice(0, end);
  }
  const shelf = wholeShelfCode(text);
  if (shelf) return [{ codes: [shelf] }];
  if (text.trim() === '') return [];
  const bare = bareParcelCode(text);
  if (bare) return [{ codes: [bare] }];
  return groupParcelEntries(splitParcelChunks(text));
}
