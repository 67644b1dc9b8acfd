// The check a photo reading runs on a year-unresolved class timetable: the
// model returns the weekday headers' boxes and each class card's own box,
// period and room instead of dates. The evidence is verified, each card placed
// under the one column its box lies in, and the weekday, period and room
// written into its note; what cannot be confirmed is marked as such.

import { withChineseScript } from '../../model/lunar';
import { codePointLength, isRecordValue } from '../text';
import { lazyRegExp } from '../intent/patterns';
import { dateTimeFormat } from '../../model/intl';

export class PhotoGridEvidenceError extends Error {
  readonly reason = 'fields';
  constructor() {
    super('fields');
    this.name = 'PhotoGridEvidenceError';
  }
}

type Box = readonly [left: number, top: number, right: number, bottom: number];

interface Column {
  weekday: number;
  dateText: string;
  box?: Box;
}

interface PlacedColumn {
  weekday: number;
  dateText: string;
  box: Box;
  centre: number;
  from: number;
  to: number;
}

interface Grid {
  columns: PlacedColumn[];
  spacing: number;
  headerBottom: number;
}

const fail = (): never => {
  throw new PhotoGridEvidenceError();
};

/** A text of at most `max` code points (non-blank unless allowed), trimmed; anything else fails. */
function evidenceText(value: unknown, max: number, blankAllowed: boolean): string {
  if (typeof value !== 'string' || codePointLength(value) > max) return fail();
  const trimmed = value.trim();
  if (!blankAllowed && trimmed === '') return fail();
  return trimmed;
}

const MONTH_DAYS = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
const DATE_FORMS = [/^(\d{1,2})\/(\d{1,2})$/, /^(\d{1,2})-(\d{1,2})$/, /^(\d{1,2})月(\d{1,2})日$/];

function monthDay(text: string): { month: number; day: number } | undefined {
  for (const form of DATE_FORMS) {
    const match = form.exec(text);
    if (match) return { month: Number(match[1]), day: Number(match[2]) };
  }
  return undefined;
}

function checkedDateText(value: unknown): string {
  const text = evidenceText(value, 32, true);
  if (text === '') return text;
  const date = monthDay(text);
  if (!date || date.month < 1 || date.month > 12 || date.day < 1 || date.day > MONTH_DAYS[date.month - 1]) {
    return fail();
  }
  return text;
}

function readBox(value: unknown): Box | undefined {
  if (!Array.isArray(value) || value.length !== 4) return undefined;
  if (!value.every((n) => typeof n === 'number' && Number.isFinite(n))) return undefined;
  const [left, top, right, bottom] = value as number[];
  const inRange = (n: number, max: number) => n >= 0 && n <= max;
  if (!inRange(left, 1000) || !inRange(right, 1000) || !inRange(top, 10000) || !inRange(bottom, 10000)) {
    return undefined;
  }
  return left < right && top < bottom ? [left, top, right, bottom] : undefined;
}

const lowerMedian = (values: readonly number[]) =>
  [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const centreX = (box: Box) => (box[0] + box[2]) / 2;
const centreY = (box: Box) => (box[1] + box[3]) / 2;
const weekdayStep = (from: number, to: number) => (((to - from) % 7) + 7) % 7;

function utcDay(year: number, month: number, day: number): number | undefined {
  const time = Date.UTC(year, month - 1, day);
  const date = new Date(time);
  if (date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return undefined;
  return time / 86_400_000;
}

function datesFitOneWeek(columns: readonly Column[]): boolean {
  const dated = columns.filter((column) => column.dateText !== '');
  if (dated.length < 2) return true;
  return [2000, 2001].some((base) => {
    let year = base;
    let first: number | undefined;
    let previous: { day: number; weekday: number } | undefined;
    for (const column of dated) {
      const { month, day } = monthDay(column.dateText)!;
      let value = utcDay(year, month, day);
      if (value !== undefined && previous !== undefined && value < previous.day) {
        year += 1;
        value = utcDay(year, month, day);
      }
      if (value === undefined) return false;
      first ??= value;
      if (value - first > 6) return false;
      if (previous !== undefined) {
        const step = value - previous.day;
        if (step === 0 || step % 7 !== weekdayStep(previous.weekday, column.weekday)) return false;
      }
      previous = { day: value, weekday: column.weekday };
    }
    return true;
  });
}

function buildGrid(columns: readonly Column[]): Grid | undefined {
  if (columns.length === 0 || columns.some((column) => column.box === undefined)) return undefined;
  const weekdays = columns.map((column) => column.weekday);
  if (weekdays.some((day) => !Number.isInteger(day) || day < 0 || day > 6)) return undefined;
  if (new Set(weekdays).size !== weekdays.length) return undefined;
  const sorted = [...columns].sort((a, b) => centreX(a.box!) - centreX(b.box!));
  if (!datesFitOneWeek(sorted)) return undefined;

  const boxes = sorted.map((column) => column.box!);
  const heights = boxes.map((box) => box[3] - box[1]);
  const medianCentre = lowerMedian(boxes.map(centreY));
  const medianHeight = lowerMedian(heights);
  for (let i = 0; i < boxes.length; i += 1) {
    if (Math.abs(centreY(boxes[i]) - medianCentre) > medianHeight / 2) return undefined;
    if (heights[i] < medianHeight / 2 || heights[i] > medianHeight * 2) return undefined;
    if (i > 0 && boxes[i][0] < boxes[i - 1][2]) return undefined;
  }

  const centres = boxes.map(centreX);
  let spacing: number;
  if (sorted.length < 3) {
    spacing = lowerMedian(boxes.map((box) => box[2] - box[0]));
  } else {
    const gaps = centres.slice(1).map((centre, i) => centre - centres[i]);
    spacing = Math.min(
      lowerMedian(gaps),
      ...gaps.map((gap, i) => gap / weekdayStep(sorted[i].weekday, sorted[i + 1].weekday)),
    );
  }
  if (!(spacing > 0) || !Number.isFinite(spacing)) return undefined;

  const placed = sorted.map((column, i) => {
    const centre = centres[i];
    const from = Math.max(0, centre - spacing / 2, i > 0 ? (centres[i - 1] + centre) / 2 : -Infinity);
    const to = Math.min(
      1000,
      centre + spacing / 2,
      i + 1 < centres.length ? (centre + centres[i + 1]) / 2 : Infinity,
    );
    return { weekday: column.weekday, dateText: column.dateText, box: column.box!, centre, from, to };
  });
  return { columns: placed, spacing, headerBottom: Math.max(...boxes.map((box) => box[3])) };
}

function cardColumn(grid: Grid | undefined, box: Box | undefined): PlacedColumn | undefined {
  if (!grid || !box) return undefined;
  const width = box[2] - box[0];
  if (centreY(box) <= grid.headerBottom || width > 1.2 * grid.spacing) return undefined;
  const margin = 0.08 * grid.spacing;
  const centre = centreX(box);
  const matches = grid.columns.filter((column) => {
    if (centre < column.from + margin || centre > column.to - margin) return false;
    const covered = Math.min(box[2], column.to) - Math.max(box[0], column.from);
    return covered >= 0.6 * width;
  });
  return matches.length === 1 ? matches[0] : undefined;
}

// --- weekday names and rooms -------------------------------------------------------------------

function nameLocale(locale: string): string {
  const code = typeof locale === 'string' ? locale.replace(/_/g, '-') : '';
  const lower = code.toLowerCase();
  let chosen = code;
  if (lower === 'zh') chosen = 'zh-TW';
  else if (lower === 'yue' || lower.startsWith('yue-')) chosen = 'zh-HK';
  if (chosen.toLowerCase().startsWith('zh')) chosen = withChineseScript(chosen);
  try {
    return Intl.DateTimeFormat.supportedLocalesOf([chosen]).length > 0 ? chosen : 'en';
  } catch {
    return 'en';
  }
}

export function weekdayNames(locale: string): string[] {
  const format = dateTimeFormat(nameLocale(locale), { weekday: 'long', timeZone: 'UTC' });
  return Array.from({ length: 7 }, (_, n) => format.format(new Date(Date.UTC(2023, 0, 1 + n))));
}

const DASHES = '\\-‐‑‒–—―−﹣－';
const JOINER = `[${DASHES}_.]`;
const ROOM_CODE = lazyRegExp(`[\\p{L}\\p{N}]+(?:${JOINER}[\\p{L}\\p{N}]+)*`, 'gu');
const ENDS_OPEN = lazyRegExp(`[${DASHES}_]$`);
const UNSURE = /[?？…⋯]|\.\./;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;
const JOINER_CHAR = lazyRegExp(JOINER);

function printedAsWhole(code: string, fullText: string): boolean {
  for (let at = fullText.indexOf(code); at >= 0; at = fullText.indexOf(code, at + 1)) {
    const before = fullText[at - 1] ?? '';
    const after = fullText.slice(at + code.length, at + code.length + 2);
    if (before !== '' && (LETTER_OR_DIGIT.test(before) || JOINER_CHAR.test(before))) continue;
    const next = [...after][0] ?? '';
    if (next !== '' && LETTER_OR_DIGIT.test(next)) continue;
    if (next !== '' && JOINER_CHAR.test(next) && LETTER_OR_DIGIT.test([...after][1] ?? '')) continue;
    return true;
  }
  return false;
}

/** Whether a room was read whole and is printed in the photo's full text as a whole code. */
export function isRoomConfirmed(text: string, complete: boolean, fullText: unknown): boolean {
  if (!complete || text === '' || ENDS_OPEN.test(text) || UNSURE.test(text)) return false;
  if (typeof fullText !== 'string') return false;
  const printed = fullText.normalize('NFKC').replace(new RegExp(`([${DASHES}_])[ \\t]+`, 'g'), '$1');
  const codes = text.normalize('NFKC').match(ROOM_CODE) ?? [];
  return codes.every((code) => printedAsWhole(code, printed));
}

// --- the check ----------------------------------------------------------------------------------

const CLEARED_FIELDS = [
  'structure',
  'goal',
  'periodTarget',
  'timeframe',
  'habitMetric',
  'planningRequest',
  'date',
  'scheduledStart',
  'startTime',
  'endTime',
  'scheduledEnd',
  'deadline',
  'reminderAt',
  'reminderLeadMinutes',
  'notificationNotifyAtEnd',
  'recurrenceRule',
  'recurrenceFrequency',
  'monthlyDay',
  'yearlyMonth',
  'yearlyDay',
  'recurrenceStartDate',
  'recurrenceEndDate',
] as const;

function parseReply(content: string): unknown {
  const body = content
    .trim()
    .replace(/^```(?:json)?/i, '')
    .replace(/```$/, '')
    .trim();
  try {
    return JSON.parse(body);
  } catch {
    return undefined;
  }
}

function readColumn(value: unknown): Column {
  if (!isRecordValue(value)) return fail();
  return {
    weekday: typeof value.weekday === 'number' ? value.weekday : Number.NaN,
    dateText: checkedDateText(value.dateText),
    box: readBox(value.box),
  };
}

/**
 * The reply, rewritten when it carries class-grid evidence; unchanged when it
 * is not JSON or has no grid. Malformed evidence fails with PhotoGridEvidenceError.
 */
export function applyClassGridEvidence(content: string, locale: string): string {
  const reply = parseReply(typeof content === 'string' ? content : '');
  if (!isRecordValue(reply) || reply.photoGrid === undefined || reply.photoGrid === null) return content;
  const photoGrid = reply.photoGrid;
  if (!isRecordValue(photoGrid) || !Array.isArray(photoGrid.columns) || photoGrid.columns.length > 7) fail();
  if (!Array.isArray(reply.tasks)) fail();
  const evidence = photoGrid as Record<string, unknown> & { columns: unknown[] };
  const columnNote = evidenceText(evidence.unconfirmedColumnNote, 200, false);
  const roomNote =
    evidence.unconfirmedRoomNote === undefined || evidence.unconfirmedRoomNote === null
      ? ''
      : evidenceText(evidence.unconfirmedRoomNote, 200, true);
  const grid = buildGrid(evidence.columns.map(readColumn));
  const names = weekdayNames(locale);

  const tasks = (reply.tasks as unknown[]).map((task) => {
    if (!isRecordValue(task) || typeof task.photoGridCard !== 'boolean') return fail();
    if (!task.photoGridCard) return task;
    if (!Object.prototype.hasOwnProperty.call(task, 'photoBox')) fail();
    const details = evidenceText(task.photoDetails, 1200, true);
    const room = task.photoRoom;
    if (!isRecordValue(room) || typeof room.complete !== 'boolean') return fail();
    const roomText = evidenceText(room.text, 500, true);

    const confirmed = isRoomConfirmed(roomText, room.complete, reply.fullText);
    const roomLine = roomNote === '' ? roomText : `${roomNote} ${roomText}`;
    const addRoom =
      !confirmed &&
      roomText !== '' &&
      !details.includes(roomLine) &&
      !(room.complete === false && details.includes(roomText));
    const noteDetails = [details, addRoom ? roomLine : ''].filter((part) => part !== '').join('\n');

    const column = cardColumn(grid, readBox(task.photoBox));
    const agreeing = column !== undefined && task.photoWeekday === column.weekday ? column : undefined;
    const heading = agreeing
      ? `${names[agreeing.weekday]} ${agreeing.dateText !== '' ? agreeing.dateText : columnNote}`
      : columnNote;

    const card: Record<string, unknown> = {
      ...task,
      photoWeekday: agreeing ? agreeing.weekday : null,
      note: noteDetails === '' ? heading : `${heading}\n${noteDetails}`,
      location: confirmed ? roomText : null,
      taskType: 'schedule',
      taskCategory: 'schedule',
      template: 'class',
      shoppingItems: [],
      recurringDays: [],
      estimatedMinutes: 0,
      recurrenceEnabled: false,
    };
    for (const field of CLEARED_FIELDS) card[field] = null;
    return card;
  });
  return JSON.stringify({ ...reply, tasks });
}
