// Choosing the locale of a fixed line, and recognising the program's own
// failure, count and retry lines in any language, including earlier wording.

import {
  earlierReplyLines,
  furtherNotDoneLines,
  replyLineLocales,
  replyLines,
  retryPatterns,
  retryWordTexts,
  type ReplyLineRow,
} from './tables';

const rowByLocale = new Map<string, ReplyLineRow>(replyLines);

export function replyLineLocale(locale: string): string {
  const lower = typeof locale === 'string' ? locale.toLowerCase() : '';
  const exact = replyLineLocales.find((code) => code.toLowerCase() === lower);
  if (exact) return exact;
  if (lower.startsWith('zh')) {
    return /^zh-(?:cn|sg|hans)/.test(lower) ? 'zh-CN' : 'zh-TW';
  }
  const base = lower.split('-')[0];
  return replyLineLocales.find((code) => code.toLowerCase().split('-')[0] === base) ?? 'en';
}

export function replyRow(locale: string): ReplyLineRow {
  return rowByLocale.get(replyLineLocale(locale))!;
}

/** Trimmed, curly single quotes straightened, closing full stops and exclamation marks removed. */
export function lineNormalForm(text: string): string {
  return text
    .trim()
    .replace(/[’‘]/g, "'")
    .replace(/[。.！!]+$/u, '');
}

// Built once: normal form -> locale for the not-done and hint lines, and the
// prefix and suffix of every count line.
const notDoneLines = new Map<string, string>();
const hintLines = new Map<string, string>();
const countLines: Array<readonly [prefix: string, suffix: string]> = [];

function addCount(line: string) {
  const at = line.indexOf('{count}');
  if (at < 0) return;
  countLines.push([line.slice(0, at).trim(), line.slice(at + '{count}'.length).trim()]);
}

for (const [locale, [notDone, partly, notUnderstood]] of earlierReplyLines) {
  for (const line of [notDone, notUnderstood]) {
    const form = lineNormalForm(line);
    if (!notDoneLines.has(form)) notDoneLines.set(form, locale);
  }
  addCount(partly);
}
for (const [line, locale] of furtherNotDoneLines) {
  const form = lineNormalForm(line);
  if (!notDoneLines.has(form)) notDoneLines.set(form, locale);
}
for (const [locale, [hint, count, notUnderstood]] of replyLines) {
  for (const line of [hint, notUnderstood]) {
    const form = lineNormalForm(line);
    if (!hintLines.has(form)) hintLines.set(form, locale);
  }
  addCount(count);
}

const UNSUCCESSFUL = [
  /^(?:(?:這|这)次)?(?:沒有|没有|沒|没)(?:(?:改|做|處理|处理|執行|执行)?成功|做到|處理到|处理到|執行|执行)(?:[,.。]\s*[請请](?:換|换)(?:個|个)[說说]法再[說说]一次)?[.!。！]?$/,
  /^(?:it didn['’]t (?:work|succeed)(?: this time)?|i couldn['’]t (?:do that|complete (?:that|the request))(?: this time)?|that didn['’]t go through|no changes went through)\.?\s*(?:could you say it another way\?)?$/i,
];

const asText = (value: unknown): string => (typeof value === 'string' ? value : '');

export function isUnsuccessfulLine(text: string): boolean {
  const form = asText(text).normalize('NFKC').trim().replace(/\s+/g, ' ');
  return UNSUCCESSFUL.some((pattern) => pattern.test(form));
}

export function isNotDoneLine(text: string): boolean {
  return notDoneLines.has(lineNormalForm(asText(text)));
}

export function failureLineLocale(text: string): string | undefined {
  const form = lineNormalForm(asText(text));
  return hintLines.get(form) ?? notDoneLines.get(form);
}

export function isFailureLine(text: string): boolean {
  return failureLineLocale(text) !== undefined || isUnsuccessfulLine(text);
}

export function isStatusLine(line: string): boolean {
  const text = asText(line).trim();
  if (text === '') return false;
  if (isFailureLine(text)) return true;
  return countLines.some(([prefix, suffix]) => {
    if (text.length < prefix.length + suffix.length) return false;
    if (!text.startsWith(prefix) || !text.endsWith(suffix)) return false;
    return /^\s*\d+\s*$/.test(text.slice(prefix.length, text.length - suffix.length));
  });
}

export function isFailureReply(message: unknown): boolean {
  if (typeof message !== 'object' || message === null) return false;
  const { role, content } = message as { role?: unknown; content?: unknown };
  return role === 'assistant' && isFailureLine(asText(content));
}

/** NFKC, trimmed, closing 。 . ! ? ~ removed, trimmed again, lower case. */
export function retryKey(text: string): string {
  return asText(text)
    .normalize('NFKC')
    .trim()
    .replace(/[。.!?~]+$/u, '')
    .trim()
    .toLowerCase();
}

const retryWords = new Set(retryWordTexts.map(retryKey));

export function isRetryPhrase(text: string, retryLabel?: string): boolean {
  const key = retryKey(text);
  if (key === '') return false;
  if (retryWords.has(key)) return true;
  if (typeof retryLabel === 'string' && retryKey(retryLabel) !== '' && key === retryKey(retryLabel))
    return true;
  return retryPatterns.some((pattern) => pattern.test(key));
}
