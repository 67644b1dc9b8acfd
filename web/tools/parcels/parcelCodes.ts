// Finding pickup codes in one chunk: after labels and in the fixed message
// shapes ("labelled"), and as shelf codes or short tokens in parcel sentences
// ("loose"). Anchors are found with bounded patterns and the rest is read by
// hand, so long runs of spaces, digits or dashes cost linear time.

import { labelledStationOf, parcelSourceOf, parcelStationOf, isStationKindOnly } from './parcelPlace';
import {
  checkParcelCode,
  codeShape,
  isYearNumber,
  looksLikeDateCode,
  looksLikePhoneNumber,
  parcelCodeKey,
  readCodeToken,
  wholeShelfCode,
} from './parcelText';
import {
  ADDRESS_UNIT_END_RE,
  CJK_RE,
  CLOSING_MARKS,
  CLOUD_RE,
  CONNECTOR_WORDS,
  DISQUALIFIED_END_RE,
  LABEL,
  LABEL_GLOBAL,
  LOCKER_RE,
  NUMBER_LABEL_END_RE,
  OPENING_MARKS,
  PARCEL_WORD_RE,
  SENTENCE_PUNCTUATION,
  SEVERAL_ITEMS_RE,
  TRACKING_LOOSE_RE,
  TRACKING_VOUCHER_RE,
  UNIT_AFTER_RE,
} from './parcelWords';

const isSpace = (c: string | undefined) => c !== undefined && /\s/.test(c);
const isBlank = (c: string | undefined) => c === ' ' || c === '\t';

function skipSpaces(text: string, i: number, blanksOnly = false): number {
  while (i < text.length && (blanksOnly ? isBlank(text[i]) : isSpace(text[i]))) i += 1;
  return i;
}

const skipOne = (text: string, i: number, marks: readonly string[]) => (marks.includes(text[i]) ? i + 1 : i);
const unitAfter = (text: string, i: number) => UNIT_AFTER_RE.test(text.slice(i, i + 8));
const hasDigit = (code: string) => /\d/.test(code);

/** The end of the label connector that starts at i. */
function skipConnector(text: string, i: number): number {
  let at = skipSpaces(text, i);
  const word = CONNECTOR_WORDS.find((w) => text.startsWith(w, at));
  if (word) at += word.length;
  else {
    const latin = /^(?:is|are)(?![A-Za-z])/i.exec(text.slice(at, at + 4));
    if (latin && !/[A-Za-z]/.test(text[at - 1] ?? '')) at += latin[0].length;
  }
  at = skipSpaces(text, at);
  if (text[at] === ':' || text[at] === '=' || text[at] === '-' || text[at] === '：')
    at = skipSpaces(text, at + 1);
  at = skipSpaces(text, skipOne(text, at, OPENING_MARKS));
  return at;
}

const LOCKER_NUMBER_RE = /^[0-9一二三四五六七八九十百两兩]{1,6}[号號][柜櫃]\s{0,4}/;

type Pattern = 'P1' | 'P2' | 'P3' | 'P4' | 'P5' | 'P6';

interface Match {
  pattern: Pattern;
  start: number;
  codeStart: number;
  token: string;
  /** Where reading continues after the code (past the token). */
  end: number;
  /** The matched text up to the code. */
  lead: string;
  /** P2: the text from the code's end to its pickup verb. */
  tail?: string;
}

const PICKUP_VERB_END = '(?:取件|取货|取貨|提货|提貨|领取|領取|取快递|取快遞)';
const SOFT_TAKE = '(?:免费取|免費取|来取|來取|尽早取|盡早取|尽快取|儘快取|速取)';
const NO_SENTENCE_END = '[^。；;！？!?]';
const P2_TAIL_RE = new RegExp(
  `^${NO_SENTENCE_END}{0,160}?(?:${PICKUP_VERB_END}|取(?!消)[^。；;！？!?\\n]{0,20}?(?:包裹|快件|郵件|邮件)|${SOFT_TAKE})`,
);
const P2_HEAD_RE = /凭|憑|请用|請用/g;
const P5_HEAD_RE = /(?:到店|到站)\s{0,4}(?:输入|輸入)\s{0,4}/g;
const P5_TAIL_RE = /^[^。；;！？!?\n]{0,40}?(?:取件|取货|取貨|取包裹)/;
const P6_HEAD_RE = /货号|貨號/g;
const P6_TAIL_RE =
  /^[^。；;！？!?]{0,160}?(?:以|凭|憑)\s{0,4}(?:取货码|取貨碼|取件码|取件碼)[^。；;！？!?]{0,20}?(?:领取|領取|取件|取货|取貨)/;
export const LABEL_LINE_RE = new RegExp(`^[ \\t]*(?:${LABEL})[ \\t]*[:：]?[ \\t]*$`, 'i');
const LABEL_AFTER_RE = new RegExp(`^[ \\t]*[【\\[「『(][ \\t]*(?:${LABEL})`, 'i');

function findMatches(chunk: string): Match[] {
  const matches: Match[] = [];
  // P1: label first.
  LABEL_GLOBAL.lastIndex = 0;
  for (let m = LABEL_GLOBAL.exec(chunk); m; m = LABEL_GLOBAL.exec(chunk)) {
    let at = skipConnector(chunk, m.index + m[0].length);
    const locker = LOCKER_NUMBER_RE.exec(chunk.slice(at, at + 16));
    if (locker) at += locker[0].length;
    const token = readCodeToken(chunk, at);
    if (!token) continue;
    const after = skipSpaces(chunk, at + token.length);
    if (/^[号號][柜櫃]/.test(chunk.slice(after, after + 2))) continue;
    matches.push({
      pattern: 'P1',
      start: m.index,
      codeStart: at,
      token,
      end: at + token.length,
      lead: chunk.slice(m.index, at),
    });
  }
  // P2: "凭" form.
  P2_HEAD_RE.lastIndex = 0;
  for (let m = P2_HEAD_RE.exec(chunk); m; m = P2_HEAD_RE.exec(chunk)) {
    let at = skipSpaces(chunk, m.index + m[0].length);
    at = skipOne(chunk, at, OPENING_MARKS);
    const token = readCodeToken(chunk, at);
    if (!token) continue;
    const after = skipOne(chunk, at + token.length, CLOSING_MARKS);
    const tail = P2_TAIL_RE.exec(chunk.slice(after, after + 200));
    if (!tail) continue;
    matches.push({
      pattern: 'P2',
      start: m.index,
      codeStart: at,
      token,
      end: at + token.length,
      lead: chunk.slice(m.index, at),
      tail: tail[0],
    });
  }
  // P3: code, then a label in brackets.
  const P3 = /(?<![A-Za-z0-9_-])[A-Za-z0-9]/g;
  for (let m = P3.exec(chunk); m; m = P3.exec(chunk)) {
    const token = readCodeToken(chunk, m.index);
    P3.lastIndex = m.index + Math.max(1, token.length);
    if (LABEL_AFTER_RE.test(chunk.slice(m.index + token.length, m.index + token.length + 24))) {
      matches.push({
        pattern: 'P3',
        start: m.index,
        codeStart: m.index,
        token,
        end: m.index + token.length,
        lead: '',
      });
    }
  }
  // P4: a code line over a label line.
  const lines = chunk.split('\n');
  let offset = 0;
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    const lead = line.length - line.trimStart().length;
    const token = readCodeToken(line, lead);
    if (
      token &&
      line.slice(lead + token.length).trim() === '' &&
      i + 1 < lines.length &&
      LABEL_LINE_RE.test(lines[i + 1])
    ) {
      matches.push({
        pattern: 'P4',
        start: offset + lead,
        codeStart: offset + lead,
        token,
        end: offset + lead + token.length,
        lead: '',
      });
    }
    offset += line.length + 1;
  }
  // P5: "到店输入" form; P6: item number form.
  for (const [pattern, head, tail] of [
    ['P5', P5_HEAD_RE, P5_TAIL_RE],
    ['P6', P6_HEAD_RE, P6_TAIL_RE],
  ] as const) {
    head.lastIndex = 0;
    for (let m = head.exec(chunk); m; m = head.exec(chunk)) {
      const at = pattern === 'P6' ? skipConnector(chunk, m.index + m[0].length) : m.index + m[0].length;
      const token = readCodeToken(chunk, at);
      if (!token || !tail.test(chunk.slice(at + token.length, at + token.length + 200))) continue;
      matches.push({
        pattern,
        start: m.index,
        codeStart: at,
        token,
        end: at + token.length,
        lead: chunk.slice(m.index, at),
      });
    }
  }
  return matches;
}

const STATION_LOOKBACK = 200;

/** Whether a digit code near a station reads as a pickup code (not a year, date or number). */
export function digitCodeNearStation(code: string, before: string): boolean {
  if (!/^\d{4,8}$/.test(code) || isYearNumber(code)) return false;
  if (/^(?:19|20)\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])$/.test(code)) return false;
  const window = before.slice(-28).trimEnd();
  if (NUMBER_LABEL_END_RE.test(window) || /(?:日期|時間|时间)[:：]?$/.test(window)) return false;
  // The station that makes a bare number a pickup code is named shortly before it; reading only
  // that stretch keeps a paste of many such lines linear.
  const near = before.slice(-STATION_LOOKBACK);
  // Every station kind, store name and station label ends in one of these characters.
  if (!/[站柜櫃店市点點箱部易活機机]/.test(near)) return false;
  const station = parcelStationOf(near, parcelSourceOf(near));
  return (station !== undefined && !isStationKindOnly(station)) || labelledStationOf(near) !== undefined;
}

/** A listed token that reads as a date, phone number, year or quantity. */
function notACode(chunk: string, start: number, token: string): boolean {
  const clean = token.replace(/[ \t]/g, '');
  if (looksLikeDateCode(clean) || looksLikePhoneNumber(clean) || isYearNumber(clean)) return true;
  return unitAfter(chunk, start + token.length);
}

const SEPARATOR_RE = /^(?:、|,|，|和|及|与|與|&|(?<![A-Za-z])and(?![A-Za-z]))/i;

/** The labelled codes of a chunk, in the order found, one per key. */
export function labelledParcelCodes(chunk: string): string[] {
  const codes: string[] = [];
  const keys = new Set<string>();
  const several = SEVERAL_ITEMS_RE.test(chunk);
  const cloud = CLOUD_RE.test(chunk);
  let namesStation: boolean | undefined;
  const chunkNamesStation = () =>
    (namesStation ??= parcelStationOf(chunk, parcelSourceOf(chunk)) !== undefined);
  const take = (token: string): boolean => {
    const code = checkParcelCode(token);
    if (!code) return false;
    const key = parcelCodeKey(code);
    if (!keys.has(key)) {
      keys.add(key);
      codes.push(code);
    }
    return true;
  };
  const replaceLast = (code: string) => {
    const last = codes.pop()!;
    keys.delete(parcelCodeKey(last));
    take(code);
  };

  for (const match of findMatches(chunk)) {
    const { pattern, token } = match;
    let at = skipOne(chunk, match.end, CLOSING_MARKS);
    // 1. "取件码 123 45678": three and five digits are one code.
    if (pattern === 'P1' && /^\d{3}$/.test(token) && !several) {
      const five = /^[ \t]+(\d{5})(?![A-Za-z0-9_-])/.exec(chunk.slice(at, at + 40));
      if (five && !unitAfter(chunk, at + five[0].length)) {
        take(token + five[1]);
        continue;
      }
    }
    // 2.
    const code = checkParcelCode(token);
    if (!code) continue;
    // 3. a code line over a label line
    if (pattern === 'P4') {
      const before = chunk.slice(0, match.start);
      if (DISQUALIFIED_END_RE.test(before.slice(-28).trimEnd())) continue;
      const labelLineEnd = chunk.indexOf('\n', chunk.indexOf('\n', match.end) + 1);
      if (labelLineEnd >= 0) {
        const nextEnd = chunk.indexOf('\n', labelLineEnd + 1);
        const next = chunk.slice(labelLineEnd + 1, nextEnd < 0 ? chunk.length : nextEnd);
        const nextToken = readCodeToken(next.trimStart(), 0);
        if (nextToken && next.trim() === nextToken) continue;
      }
      if (cloud) continue;
      if (!wholeShelfCode(code) && !digitCodeNearStation(code, before)) continue;
    }
    // 4.
    if (pattern === 'P6' && !/快递|快遞|快件|包裹/.test(chunk)) continue;
    if (cloud && pattern === 'P1' && chunk.startsWith('提取', match.start)) continue;
    if (cloud && pattern === 'P3' && chunk.slice(match.start, match.end + 24).includes('提取')) continue;
    // 5. a code of letters needs a clear label before it
    if (
      !hasDigit(code) &&
      pattern !== 'P3' &&
      !/[:=]|[【[「『("“]/.test(match.lead) &&
      !CJK_RE.test(match.lead)
    )
      continue;
    // 6.
    if (pattern === 'P2') {
      if (!hasDigit(code)) continue;
      if (!/[-_]/.test(code) && (code.length > 10 || TRACKING_VOUCHER_RE.test(code))) continue;
      if (
        /(?:領取|领取|免费取|免費取|来取|來取|尽早取|盡早取|尽快取|儘快取|速取)$/.test(match.tail ?? '') &&
        !chunkNamesStation() &&
        !/包裹|快件|快递|快遞|郵件|邮件/.test(chunk)
      ) {
        continue;
      }
    }
    // 7. taken, then a list may follow
    take(code);
    const first = code;
    let collected = 1;
    for (;;) {
      const rest = chunk.slice(at, at + 64);
      const separator = SEPARATOR_RE.exec(rest);
      if (separator) {
        let next = skipSpaces(chunk, at + separator[0].length);
        next = skipOne(chunk, next, OPENING_MARKS);
        const listed = readCodeToken(chunk, next);
        if (!listed) break;
        if (!hasDigit(listed)) {
          const follow = chunk.slice(next + listed.length, next + listed.length + 8);
          const ok =
            /^[A-Z]{4,20}$/.test(listed) &&
            (follow === '' || /^[,，、。.;；]/.test(follow) || SEPARATOR_RE.test(follow));
          if (!ok) break;
        }
        // After a comma a date, a year, a phone number or a quantity ends the list as well.
        if (notACode(chunk, next, listed)) break;
        if (!take(listed)) break;
        collected += 1;
        at = skipOne(chunk, next + listed.length, CLOSING_MARKS);
        continue;
      }
      const spaced = /^[ \t]+/.exec(rest);
      if (!spaced) break;
      const next = at + spaced[0].length;
      const listed = readCodeToken(chunk, next);
      if (!listed) break;
      const clean = listed.replace(/[ \t]/g, '');
      if (notACode(chunk, next, listed)) break;
      if (
        pattern === 'P1' &&
        /^\d{5}$/.test(first) &&
        /^\d{3}$/.test(clean) &&
        codes.at(-1) === first &&
        !several
      ) {
        replaceLast(first + clean);
        break;
      }
      if (first.length < 4 || codeShape(clean) !== codeShape(first)) break;
      if (
        /^\d{4}$/.test(first) &&
        /^\d{4}$/.test(clean) &&
        collected === 1 &&
        codes.at(-1) === first &&
        LOCKER_RE.test(chunk) &&
        !several
      ) {
        replaceLast(first + clean);
        break;
      }
      if (!take(listed)) break;
      collected += 1;
      at = skipOne(chunk, next + listed.length, CLOSING_MARKS);
    }
  }
  return codes;
}

// --- loose codes -------------------------------------------------------------------------------

const WEB_OR_MAIL =
  /(?:https?:\/\/|www\.)\S{0,2000}|[A-Za-z0-9._%+-]{1,64}@[A-Za-z0-9.-]{1,255}\.[A-Za-z]{2,24}/gi;
const SHELF_CANDIDATE =
  /(?<![A-Za-z0-9_.:/@-])((?:[A-Za-z]{1,3}\d{0,3}|\d{1,3})(?:[ \t]{0,4}[-_][ \t]{0,4}\d{1,6}){1,3})(?![A-Za-z0-9_/@]|[ \t]{0,4}[-_]|[:.]\d)/g;
const BARE_CANDIDATE = /(?<![A-Za-z0-9_.:/@-])[A-Za-z0-9]{4,10}(?![A-Za-z0-9_/@-]|[ \t]{0,4}[-_]|[:.]\d)/g;
const CLOUD_CODE_BEFORE = /(?:提取码|提取碼)[:：为為是]?\s{0,2}$/;
const CLOUD_CODE_AFTER = /^[【[「『("“]?(?:提取码|提取碼)/;

/**
 * Whether the sentence around a position names a parcel. Candidates hold no sentence
 * punctuation, so a sentence runs from the last stop before the position to the next one; each
 * sentence is looked at once.
 */
function parcelSentences(text: string): (start: number) => boolean {
  const isStop = (c: string) => c === '.' || SENTENCE_PUNCTUATION.includes(c);
  const stops: number[] = [];
  for (let i = 0; i < text.length; i += 1) if (isStop(text[i])) stops.push(i);
  const known = new Map<number, boolean>();
  return (start) => {
    let lo = 0;
    let hi = stops.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (stops[mid] < start) lo = mid + 1;
      else hi = mid;
    }
    let found = known.get(lo);
    if (found === undefined) {
      const from = lo > 0 ? stops[lo - 1] + 1 : 0;
      const to = lo < stops.length ? stops[lo] : text.length;
      found = PARCEL_WORD_RE.test(text.slice(from, to));
      known.set(lo, found);
    }
    return found;
  };
}

export function looseParcelCodes(source: string, parcelContext: boolean): string[] {
  const text = source.replace(WEB_OR_MAIL, (found) => ' '.repeat(found.length));
  const cloud = CLOUD_RE.test(text);
  const guarded = (start: number, end: number, bare: boolean) => {
    const before = text.slice(Math.max(0, start - 16), start);
    const trimmed = before.trimEnd();
    if (trimmed.endsWith('*') || DISQUALIFIED_END_RE.test(before) || ADDRESS_UNIT_END_RE.test(trimmed))
      return true;
    if (bare && NUMBER_LABEL_END_RE.test(trimmed)) return true;
    return cloud && (CLOUD_CODE_BEFORE.test(before) || CLOUD_CODE_AFTER.test(text.slice(end, end + 8)));
  };

  const inParcelSentence = parcelSentences(text);
  const shelf: { code: string; key: string; start: number; end: number }[] = [];
  SHELF_CANDIDATE.lastIndex = 0;
  for (let m = SHELF_CANDIDATE.exec(text); m; m = SHELF_CANDIDATE.exec(text)) {
    const start = m.index;
    const end = start + m[0].length;
    const code = checkParcelCode(m[0]);
    if (!code || looksLikePhoneNumber(code) || looksLikeDateCode(code)) continue;
    if (guarded(start, end, false) || unitAfter(text, end)) continue;
    const parts = code.split(/[-_]/);
    const ok =
      parts.length >= 3 ||
      /[A-Za-z]/.test(parts[0]) ||
      (parcelContext && parts.length === 2 && parts[1].length >= 3);
    if (ok) shelf.push({ code, key: parcelCodeKey(code), start, end });
  }
  if (!parcelContext) return shelf.map((s) => s.code);

  const bare: string[] = [];
  const bareKeys = new Set<string>();
  BARE_CANDIDATE.lastIndex = 0;
  for (let m = BARE_CANDIDATE.exec(text); m; m = BARE_CANDIDATE.exec(text)) {
    const start = m.index;
    const end = start + m[0].length;
    if (shelf.some((s) => start < s.end && end > s.start)) continue;
    const code = checkParcelCode(m[0]);
    if (!code || guarded(start, end, true) || unitAfter(text, end)) continue;
    const key = parcelCodeKey(code);
    if (bareKeys.has(key) || shelf.some((s) => s.key.includes(key))) continue;
    if (!inParcelSentence(start)) continue;
    if (/^\d+$/.test(code)) {
      if (code.length > 8 || isYearNumber(code)) continue;
      const nextLine = /^[ \t]*\n([^\n]*)/.exec(text.slice(end, end + 200));
      if (nextLine && LABEL_LINE_RE.test(nextLine[1]) && !digitCodeNearStation(code, text.slice(0, start)))
        continue;
    } else if ((code.match(/\d/g)?.length ?? 0) < 2 || TRACKING_LOOSE_RE.test(code)) {
      continue;
    }
    bareKeys.add(key);
    bare.push(code);
  }
  return [...shelf.map((s) => s.code), ...(bare.length <= 3 ? bare : [])];
}

// --- the combined extractor --------------------------------------------------------------------

const BARS = /[丨｜|]/;

export function extractParcelCodes(chunk: string): string[] {
  const labelled = labelledParcelCodes(chunk);
  let looseText = chunk;
  const bar = chunk.slice(1).search(BARS);
  if (labelled.length > 0 && bar >= 0) {
    const head = chunk.slice(0, bar + 1);
    if (labelledParcelCodes(head).length > 0) looseText = head;
  }
  const loose = looseParcelCodes(looseText, PARCEL_WORD_RE.test(chunk));
  if (labelled.length === 0) return loose;
  if (loose.length === 0) return labelled;
  const result = [...labelled];
  const keys = labelled.map(parcelCodeKey);
  for (const code of loose) {
    const key = parcelCodeKey(code);
    if (keys.includes(key)) continue;
    if (/[-_]/.test(code) || !keys.some((k) => k.includes(key))) {
      result.push(code);
      keys.push(key);
    }
  }
  return result;
}
