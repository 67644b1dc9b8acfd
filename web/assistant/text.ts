// Text helpers shared by the assistant's prompt builders: cuts that never split
// a surrogate pair, and the normal form used to compare texts.

const isHigh = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** The first `limit` UTF-16 units, one less when the cut would leave half a surrogate pair. */
export function headUnits(text: string, limit: number): string {
  if (limit <= 0) return '';
  if (text.length <= limit) return text;
  return isHigh(text.charCodeAt(limit - 1)) ? text.slice(0, limit - 1) : text.slice(0, limit);
}

/** The last `limit` UTF-16 units, one less when the cut would start inside a surrogate pair. */
export function tailUnits(text: string, limit: number): string {
  if (limit <= 0) return '';
  if (text.length <= limit) return text;
  const start = text.length - limit;
  return isLow(text.charCodeAt(start)) ? text.slice(start + 1) : text.slice(start);
}

/** The first `limit` code points. */
export function headCodePoints(text: string, limit: number): string {
  let units = 0;
  let points = 0;
  for (const char of text) {
    if (points === limit) break;
    units += char.length;
    points += 1;
  }
  return text.slice(0, units);
}

export function codePointLength(text: string): number {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

/** Replaces every unpaired surrogate with U+FFFD, so the text encodes as UTF-8 without loss. */
export function wellFormed(text: string): string {
  let out = '';
  let last = 0;
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (isHigh(code) && i + 1 < text.length && isLow(text.charCodeAt(i + 1))) {
      i += 1;
      continue;
    }
    if (isHigh(code) || isLow(code)) {
      out += text.slice(last, i) + '\uFFFD';
      last = i + 1;
    }
  }
  return last === 0 ? text : out + text.slice(last);
}

/** Compatibility form, trimmed and lower-cased: how assistant texts are compared. */
export function normalisedText(text: string): string {
  return text.normalize('NFKC').trim().toLowerCase();
}

export function isRecordValue(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * JSON text for a prompt: like JSON.stringify, but with unpaired surrogates in
 * string values replaced and U+2028 and U+2029 escaped, so no data value can
 * start a new line in what the model reads or carry half a character.
 */
export function promptJson(value: unknown): string {
  return JSON.stringify(value, (_key, item: unknown) =>
    typeof item === 'string' ? wellFormed(item) : item,
  ).replace(/[\u2028\u2029]/g, (char) => `\\u${char.charCodeAt(0).toString(16)}`);
}
