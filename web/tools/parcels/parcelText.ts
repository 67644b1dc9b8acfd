// Text preparation and code checks of the parcel parser.

import { LABEL, SPOKEN_DIGITS, STOP_WORDS } from './parcelWords';

export const MESSAGE_LIMIT = 4_000;

/** CR LF, lone CR and U+2028 become LF; U+2029 becomes a blank line. */
export function normalizeLineBreaks(text: string): string {
  return text.replace(/\r\n?|\u2028/g, '\n').replace(/\u2029/g, '\n\n');
}

const ALNUM = '[A-Za-z0-9\\uFF21-\\uFF3A\\uFF41-\\uFF5A\\uFF10-\\uFF19]';
const JOINER = '[-_\\uFF0D\\uFF3F\\u2010\\u2011]';
const SPACES = '[ \\t\\u3000]{0,16}';
const SPLIT_AFTER_JOINER = new RegExp(`(${ALNUM}${JOINER})${SPACES}\\n${SPACES}(?=${ALNUM})`, 'g');
const SPLIT_BEFORE_JOINER = new RegExp(`(${ALNUM})${SPACES}\\n${SPACES}(?=${JOINER}${SPACES}${ALNUM})`, 'g');

/** Joins a code that a line break split at its joiner ("A1-" / "23", or "A1" / "-23"). */
export function rejoinSplitCodeLines(text: string): string {
  return text.replace(SPLIT_AFTER_JOINER, '$1').replace(SPLIT_BEFORE_JOINER, '$1');
}

const DIGIT_LABEL = new RegExp(
  '(?:取件|取货|取貨|提货|提貨|自提)\\s{0,4}(?:码|碼|号|號)\\s{0,4}(?:是|为|為)?\\s{0,4}[:：]?\\s{0,4}',
  'g',
);
const SPACED_DIGITS = /^\d(?:[ \t]\d){3,}(?!\d)/;
const SPOKEN_RUN = new RegExp(`^[${Object.keys(SPOKEN_DIGITS).join('')}]{4,10}`);

/** After a digit-code label, "1 2 3 4" becomes "1234" and spoken digits become digits. */
export function joinSpokenDigits(text: string): string {
  let out = '';
  let last = 0;
  DIGIT_LABEL.lastIndex = 0;
  for (let match = DIGIT_LABEL.exec(text); match; match = DIGIT_LABEL.exec(text)) {
    const end = match.index + match[0].length;
    if (end < last) continue;
    const rest = text.slice(end, end + 64);
    const spaced = SPACED_DIGITS.exec(rest);
    const spoken = spaced ? null : SPOKEN_RUN.exec(rest);
    if (!spaced && !spoken) continue;
    const found = (spaced ?? spoken)![0];
    const digits = spaced ? found.replace(/[ \t]/g, '') : Array.from(found, (c) => SPOKEN_DIGITS[c]).join('');
    out += text.slice(last, end) + digits;
    last = end + found.length;
    DIGIT_LABEL.lastIndex = last;
    if (match[0].length === 0) DIGIT_LABEL.lastIndex += 1;
  }
  return out + text.slice(last);
}

/** NFKC, every dash as "-", zero-width characters removed, spoken digits joined. */
export function normalizeParcelText(text: string): string {
  const folded = text
    .normalize('NFKC')
    .replace(/[\uFF0D\u2014\u2013\u2212\u2010\u2011\u2012]/g, '-')
    .replace(/\u200B|\u200C|\u200D|\uFEFF/g, '');
  return joinSpokenDigits(folded);
}

/** The comparison key of a code: normalised, without whitespace, "-" and "_", upper case. */
export function parcelCodeKey(code: string): string {
  return normalizeParcelText(String(code))
    .replace(/[\s_-]/g, '')
    .toUpperCase();
}

const CODE_SHAPE = /^[A-Za-z0-9]+(?:[-_][A-Za-z0-9]+)*$/;
const MOBILE = /^1[3-9]\d{9}$/;

/** The cleaned code, or undefined when the token cannot be a pickup code. */
export function checkParcelCode(token: string): string | undefined {
  const code = token.replace(/[ \t]/g, '');
  if (code.length < 3 || code.length > 20 || !CODE_SHAPE.test(code)) return undefined;
  if (STOP_WORDS.has(code.toLowerCase())) return undefined;
  const hasDigit = /\d/.test(code);
  if (!hasDigit && code.length < 4) return undefined;
  if (MOBILE.test(code)) return undefined;
  if (/^\d+$/.test(code) && code.length < 4) return undefined;
  return code;
}

function isRealDate(year: number, month: number, day: number): boolean {
  if (year < 1900 || year > 2100 || month < 1 || month > 12 || day < 1) return false;
  return day <= new Date(Date.UTC(year, month, 0)).getUTCDate();
}

export function looksLikeDateCode(code: string): boolean {
  const parts = code.split(/[-_]/);
  if (!parts.every((part) => /^\d+$/.test(part))) return false;
  const n = parts.map(Number);
  if (parts.length === 3) {
    return isRealDate(n[2], n[0], n[1]) || isRealDate(n[2], n[1], n[0]) || isRealDate(n[0], n[1], n[2]);
  }
  if (parts.length === 2)
    return n[0] >= 1 && n[0] <= 12 && /^\d{4}$/.test(parts[1]) && n[1] >= 1900 && n[1] <= 2100;
  return false;
}

export function looksLikePhoneNumber(code: string): boolean {
  const digits = code.replace(/[-_\s]/g, '');
  return /^(?:1[3-9]\d{9}|[48]00\d{7}|0\d{9,11})$/.test(digits);
}

export function isYearNumber(text: string): boolean {
  return /^\d{4}$/.test(text) && Number(text) >= 1900 && Number(text) <= 2100;
}

const J = '[ \\t]{0,8}[-_][ \\t]{0,8}';
const WHOLE_SHELF = new RegExp(
  `^(?:[A-Za-z]{1,3}\\d{0,3}|\\d{1,3})${J}\\d{1,3}${J}(?:\\d{4,6}|\\d{1,2}${J}\\d{1,6})$`,
);

/** The text is one shelf code such as "A1-2-3456" or "8-2-3021". */
export function wholeShelfCode(text: string): string | undefined {
  const trimmed = text.trim();
  if (!WHOLE_SHELF.test(trimmed)) return undefined;
  const code = checkParcelCode(trimmed);
  return code && !looksLikeDateCode(code) ? code : undefined;
}

/** Letters, digits, "_" and "-" runs, spaces around joiners allowed; "" when none starts at i. */
export function readCodeToken(text: string, start: number): string {
  const isAlnum = (c: string | undefined) => c !== undefined && /[A-Za-z0-9]/.test(c);
  if (!isAlnum(text[start])) return '';
  let i = start;
  for (;;) {
    while (i < text.length && /[A-Za-z0-9_-]/.test(text[i])) i += 1;
    let j = i;
    while (j < text.length && (text[j] === ' ' || text[j] === '\t')) j += 1;
    if (j > i && (text[j] === '-' || text[j] === '_')) {
      i = j;
      continue;
    }
    // spaces after a joiner, then more of the code
    if ((text[i - 1] === '-' || text[i - 1] === '_') && j > i && isAlnum(text[j])) {
      i = j;
      continue;
    }
    return text.slice(start, i);
  }
}

const OPENING = '[【\\[「『("“]';
const CLOSING = '[】\\]」』)"”]';
const BARE = new RegExp(`^${OPENING}?\\s{0,4}([A-Za-z0-9][\\s\\S]*?)\\s{0,4}${CLOSING}?$`);

/** The whole text is one code (optionally in marks) with a digit, and no phone number, date or year. */
export function bareParcelCode(text: string): string | undefined {
  const trimmed = text.trim();
  if (trimmed.length > 80) return undefined;
  const inner = BARE.exec(trimmed)?.[1];
  if (!inner || readCodeToken(inner, 0) !== inner) return undefined;
  const code = checkParcelCode(inner);
  if (
    !code ||
    !/\d/.test(code) ||
    looksLikePhoneNumber(code) ||
    looksLikeDateCode(code) ||
    isYearNumber(code)
  ) {
    return undefined;
  }
  return code;
}

export function codeShape(code: string): string {
  return code.replace(/[A-Za-z]/g, 'A').replace(/\d/g, '9');
}

/** A pickup-code label at the start of the text, then the end or a separator, letter or digit. */
export const LABEL_LEAD_RE = new RegExp(`^(?:${LABEL})(?:$|[\\s:=\\-A-Za-z0-9])`, 'i');
