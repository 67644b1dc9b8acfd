// Reads the text of an iCalendar 2.0 file into a tree of components and properties under
// fixed limits, and reads text and duration values. Nothing here knows about tasks.

import { calendarError } from './calendarError';

export interface CalendarProperty {
  /** upper case */
  name: string;
  /** upper-case parameter name → value (quotes removed, caret escapes applied) */
  params: Map<string, string>;
  /** everything after the colon, unchanged */
  value: string;
}

export interface CalendarComponent {
  /** upper case */
  name: string;
  properties: CalendarProperty[];
  children: CalendarComponent[];
}

export const MAX_CALENDAR_OCTETS = 5_242_880;
const MAX_LINES = 100_000;
const MAX_LINE_LENGTH = 100_000;
const MAX_NESTING = 7;

const NAME = /^[A-Z0-9-]+$/;
const BEGIN_VALUE = /^[A-Za-z0-9-]+$/;

const invalid = (detail: string) => calendarError('invalid-calendar', detail);

/** The UTF-8 length of a text, without building its bytes. */
export function utf8Length(text: string): number {
  let octets = 0;
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) octets += 1;
    else if (unit < 0x800) octets += 2;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        octets += 4;
        i += 1;
      } else octets += 3;
    } else octets += 3;
  }
  return octets;
}

/** Splits at `separator` outside double quotes; null when a quote stays open. */
function splitOutsideQuotes(text: string, separator: string): string[] | null {
  const pieces: string[] = [];
  let quoted = false;
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    const char = text[i];
    if (char === '"') quoted = !quoted;
    else if (char === separator && !quoted) {
      pieces.push(text.slice(start, i));
      start = i + 1;
    }
  }
  if (quoted) return null;
  pieces.push(text.slice(start));
  return pieces;
}

function firstColonOutsideQuotes(line: string): number {
  let quoted = false;
  for (let i = 0; i < line.length; i += 1) {
    const char = line[i];
    if (char === '"') quoted = !quoted;
    else if (char === ':' && !quoted) return i;
  }
  return -1;
}

/** Parameter values use RFC 6868 caret escapes. */
function unescapeParameter(value: string): string {
  return value
    .replace(/\^[nN]/g, '\n')
    .replace(/\^'/g, '"')
    .replace(/\^\^/g, '^');
}

function readContentLine(line: string): CalendarProperty {
  if (line.length > MAX_LINE_LENGTH) throw calendarError('too-large', 'A calendar field is too large.');
  const colon = firstColonOutsideQuotes(line);
  if (colon <= 0) throw invalid('Invalid content line.');
  const pieces = splitOutsideQuotes(line.slice(0, colon), ';');
  if (!pieces) throw invalid('Unclosed quoted parameter.');
  const name = pieces[0].toUpperCase();
  if (!NAME.test(name)) throw invalid('Invalid property name.');
  const params = new Map<string, string>();
  for (const piece of pieces.slice(1)) {
    const equals = piece.indexOf('=');
    if (equals <= 0) throw invalid('Invalid property parameter.');
    const paramName = piece.slice(0, equals).toUpperCase();
    if (!NAME.test(paramName) || params.has(paramName)) throw invalid('Repeated or invalid parameter.');
    let value = piece.slice(equals + 1);
    if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.slice(1, -1);
    params.set(paramName, unescapeParameter(value));
  }
  return { name, params, value: line.slice(colon + 1) };
}

function logicalLines(text: string): string[] {
  if (utf8Length(text) > MAX_CALENDAR_OCTETS) throw calendarError('too-large', 'Calendar file exceeds 5 MB.');
  if (text.includes('\u0000')) throw invalid('Calendar contains a null byte.');
  const body = text.startsWith('\uFEFF') ? text.slice(1) : text;
  const physical = body.replace(/\r\n?/g, '\n').split('\n');
  // The line end of the last line opens no further line.
  if (physical.at(-1) === '') physical.pop();
  if (physical.length > MAX_LINES) throw calendarError('too-large', 'Too many content lines.');
  const lines: string[] = [];
  // Folded pieces are collected and joined once, so a long folded value costs linear time.
  let pieces: string[] | null = null;
  let length = 0;
  const flush = () => {
    if (pieces && length > 0) lines.push(pieces.join(''));
  };
  for (const line of physical) {
    if (line.startsWith(' ') || line.startsWith('\t')) {
      if (!pieces) throw invalid('Invalid folded line.');
      pieces.push(line.slice(1));
      length += line.length - 1;
      if (length > MAX_LINE_LENGTH) throw calendarError('too-large', 'A calendar field is too large.');
      continue;
    }
    flush();
    pieces = [line];
    length = line.length;
  }
  flush();
  return lines;
}

/** The VCALENDAR component of a file's text; every failure ends the import. */
export function readCalendarText(text: string): CalendarComponent {
  const root: CalendarComponent = { name: '', properties: [], children: [] };
  const open: CalendarComponent[] = [root];
  for (const line of logicalLines(text)) {
    const property = readContentLine(line);
    const current = open[open.length - 1];
    if (property.name === 'BEGIN') {
      if (property.params.size > 0 || !BEGIN_VALUE.test(property.value) || open.length - 1 >= MAX_NESTING) {
        throw invalid('Invalid component.');
      }
      const component: CalendarComponent = {
        name: property.value.toUpperCase(),
        properties: [],
        children: [],
      };
      current.children.push(component);
      open.push(component);
    } else if (property.name === 'END') {
      if (open.length === 1 || current.name !== property.value.toUpperCase()) {
        throw invalid('Components do not match.');
      }
      open.pop();
    } else {
      current.properties.push(property);
    }
  }
  if (open.length !== 1 || root.properties.length > 0 || root.children.length !== 1) {
    throw invalid('Expected one complete VCALENDAR.');
  }
  const calendar = root.children[0];
  if (calendar.name !== 'VCALENDAR') throw invalid('Expected one complete VCALENDAR.');
  if (singleProperty(calendar, 'VERSION')?.value !== '2.0') {
    throw invalid('Only iCalendar version 2.0 is supported.');
  }
  if (singleProperty(calendar, 'METHOD')?.value.toUpperCase() === 'CANCEL') {
    throw calendarError('invalid-event', 'Cancellation messages cannot be imported as new tasks.');
  }
  return calendar;
}

/** The property of that name, none when absent; a second one is refused. */
export function singleProperty(component: CalendarComponent, name: string): CalendarProperty | undefined {
  let found: CalendarProperty | undefined;
  for (const property of component.properties) {
    if (property.name !== name) continue;
    if (found) throw calendarError('invalid-event', `Repeated ${name}.`);
    found = property;
  }
  return found;
}

export function properties(component: CalendarComponent, name: string): CalendarProperty[] {
  return component.properties.filter((property) => property.name === name);
}

const TEXT_ESCAPES: Record<string, string> = { n: '\n', N: '\n', ',': ',', ';': ';', '\\': '\\' };

/** The unescaped text of a property ("" for none). */
export function readTextValue(property: CalendarProperty | undefined): string {
  if (!property) return '';
  const charset = property.params.get('CHARSET');
  if (property.params.has('ENCODING') || (charset !== undefined && charset.toUpperCase() !== 'UTF-8')) {
    throw calendarError('invalid-event', 'Unsupported text encoding.');
  }
  const raw = property.value;
  let text = '';
  for (let i = 0; i < raw.length; i += 1) {
    const char = raw[i];
    const escaped = char === '\\' && i + 1 < raw.length ? TEXT_ESCAPES[raw[i + 1]] : undefined;
    if (escaped !== undefined) {
      text += escaped;
      i += 1;
    } else text += char;
  }
  return text;
}

export interface CalendarDuration {
  days: number;
  seconds: number;
  /** whether a time part ("T…") was written */
  hasTime: boolean;
  negative: boolean;
}

const DURATION = /^P(?:(\d+)W|(?:(\d+)D)?(?:T(?=\d)(?:(\d+)H)?(?:(\d+)M)?(?:(\d+)S)?)?)$/;
const MAX_DURATION_DAYS = 3660;
const MAX_DURATION_SECONDS = 316_224_000;

/** Days and seconds of a duration; the trigger form accepts and reports a leading sign. */
export function readDuration(text: string, triggerForm = false): CalendarDuration {
  let body = text;
  let negative = false;
  if (triggerForm && (body.startsWith('+') || body.startsWith('-'))) {
    negative = body.startsWith('-');
    body = body.slice(1);
  }
  const match = DURATION.exec(body);
  if (!match || match.slice(1).every((part) => part === undefined)) {
    throw calendarError('invalid-event', 'Unsupported duration.');
  }
  const number = (part: string | undefined) => (part === undefined ? 0 : Number(part));
  const days = number(match[1]) * 7 + number(match[2]);
  const seconds = number(match[3]) * 3600 + number(match[4]) * 60 + number(match[5]);
  if (days > MAX_DURATION_DAYS || seconds > MAX_DURATION_SECONDS) {
    throw calendarError('too-large', 'Event duration is too long.');
  }
  const hasTime = match[3] !== undefined || match[4] !== undefined || match[5] !== undefined;
  return { days, seconds, hasTime, negative };
}
