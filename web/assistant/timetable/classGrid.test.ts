import { describe, expect, it } from 'vitest';
import { PhotoGridEvidenceError, applyClassGridEvidence, isRoomConfirmed, weekdayNames } from './classGrid';

type Fields = Record<string, unknown>;
const header = (weekday: number, dateText: string, left: number, extra: Fields = {}) => ({
  weekday,
  dateText,
  box: [left, 100, left + 100, 140],
  ...extra,
});
const WEEK = [header(1, '9/1', 100), header(2, '9/2', 250), header(3, '9/3', 400)];
const card = (title: string, left: number, weekday: number | null, room: Fields, extra: Fields = {}) => ({
  title,
  taskType: 'schedule',
  category: '學校',
  photoGridCard: true,
  photoBox: [left, 200, left + 80, 280],
  photoWeekday: weekday,
  photoPeriod: '1-2',
  photoDetails: 'Dr. Lin',
  photoRoom: room,
  scheduledStart: '2026-09-01T08:00:00',
  recurrenceEnabled: true,
  recurrenceFrequency: 'weekly',
  recurringDays: [1],
  ...extra,
});
function reply(columns: unknown[], tasks: unknown[], extra: Fields = {}): string {
  return JSON.stringify({
    photoGrid: {
      columns,
      unconfirmedColumnNote: 'weekday and date need confirmation',
      unconfirmedRoomNote: 'room needs confirmation:',
    },
    tasks,
    suggestedCategories: [],
    fullText: 'Calculus 35-701\nPhysics 135-7012\nChemistry B-2',
    layout: 'three columns',
    ...extra,
  });
}
const cards = (content: string) => JSON.parse(applyClassGridEvidence(content, 'en')).tasks as Fields[];

describe('class timetable fixture', () => {
  const footnote = {
    title: 'Bring lab coat',
    taskType: 'schedule',
    category: '學校',
    photoGridCard: false,
    date: '2026-09-02',
  };
  const fixture = reply(WEEK, [
    card('Calculus', 110, 1, { text: '35-701', complete: true }),
    card('Physics', 260, 2, { text: '135-701', complete: true }),
    card('Chemistry', 410, 3, { text: 'B-', complete: false }, { photoDetails: 'Room B- (cut off)' }),
    card('Biology', 260, 3, { text: '', complete: false }, { photoDetails: '' }),
    footnote,
  ]);

  it('places each card under its column with its weekday, date, details and room', () => {
    const [calculus, physics, chemistry, biology, note] = cards(fixture);
    expect(calculus).toMatchObject({
      photoWeekday: 1,
      note: 'Monday 9/1\nDr. Lin',
      location: '35-701',
      taskType: 'schedule',
      taskCategory: 'schedule',
      template: 'class',
      estimatedMinutes: 0,
      recurrenceEnabled: false,
      recurringDays: [],
      shoppingItems: [],
      scheduledStart: null,
      recurrenceFrequency: null,
      date: null,
      photoPeriod: '1-2',
      title: 'Calculus',
    });
    expect(physics).toMatchObject({
      photoWeekday: 2,
      note: 'Tuesday 9/2\nDr. Lin\nroom needs confirmation: 135-701',
      location: null,
    });
    expect(chemistry).toMatchObject({
      photoWeekday: 3,
      note: 'Wednesday 9/3\nRoom B- (cut off)',
      location: null,
    });
    expect(biology).toMatchObject({
      photoWeekday: null,
      note: 'weekday and date need confirmation',
      location: null,
    });
    expect(note).toEqual(footnote);
  });

  it('keeps the rest of the reply and answers compact JSON', () => {
    const output = applyClassGridEvidence('```json\n' + fixture + '\n```', 'en');
    const parsed = JSON.parse(output);
    expect(output).toBe(JSON.stringify(parsed));
    expect(parsed).toMatchObject({ fullText: expect.stringContaining('35-701'), layout: 'three columns' });
    expect(parsed.photoGrid.columns).toHaveLength(3);
  });

  it('names the weekday in the locale', () => {
    const note = (locale: string) =>
      (JSON.parse(applyClassGridEvidence(fixture, locale)).tasks[0] as Fields).note as string;
    expect(note('zh-TW').split('\n')[0]).toBe('星期一 9/1');
    expect(note('zh').split('\n')[0]).toBe('星期一 9/1');
    expect(note('ja').split('\n')[0]).toBe('月曜日 9/1');
    expect(note('not a locale!').split('\n')[0]).toBe('Monday 9/1');
    expect(weekdayNames('de')[0]).toBe('Sonntag');
  });
});

describe('header dates and geometry', () => {
  const placed = (columns: unknown[], box = [260, 200, 340, 280], weekday: number | null = 2) =>
    cards(reply(columns, [card('Class', 0, weekday, { text: '', complete: false }, { photoBox: box })]))[0];

  it.each([
    ['Mon 9/1, Tue 9/2, Wed 9/3', WEEK, 260, 2],
    ['no dates at all', [header(1, '', 100), header(2, '', 250), header(3, '', 400)], 260, 2],
    ['Tue 12/30 and Thu 1/1 across the year end', [header(2, '12/30', 100), header(4, '1/1', 250)], 260, 4],
    ['Sun 2/29 with Mon 3/1 in a leap year', [header(0, '2/29', 100), header(1, '3-1', 250)], 260, 1],
    ['a gap for an unreadable header', [header(1, '9月1日', 100), header(3, '9月3日', 400)], 410, 3],
  ])('%s fit one week', (_name, columns, left, weekday) => {
    expect(placed(columns as unknown[], [left, 200, left + 80, 280], weekday).photoWeekday).toBe(weekday);
  });

  it.each([
    ['Mon 9/1 with Wed 9/2', [header(1, '9/1', 100), header(3, '9/2', 250)]],
    ['dates more than six days apart', [header(1, '9/1', 100), header(2, '9/9', 250)]],
    ['the same date twice', [header(1, '9/1', 100), header(2, '9/1', 250)]],
    ['two columns of one weekday', [header(1, '', 100), header(1, '', 250)]],
    ['a weekday that is no integer', [header(1.5, '', 100), header(2, '', 250)]],
    ['a weekday given as text', [{ ...header(1, '', 100), weekday: '1' }, header(2, '', 250)]],
    [
      'a column without a usable box',
      [header(1, '', 100), { ...header(2, '', 250), box: [300, 100, 250, 140] }],
    ],
    ['overlapping headers', [header(1, '', 100), header(2, '', 180)]],
    [
      'a header far below the others',
      [header(1, '', 100), header(2, '', 250), header(3, '', 400, { box: [400, 300, 500, 340] })],
    ],
    [
      'a header of a very different height',
      [header(1, '', 100), header(2, '', 250), header(3, '', 400, { box: [400, 60, 500, 180] })],
    ],
    ['no columns', []],
  ])('%s: inconsistent, so the card gets no column', (_name, columns) => {
    expect(placed(columns as unknown[])).toMatchObject({
      photoWeekday: null,
      note: 'weekday and date need confirmation\nDr. Lin',
    });
  });

  it.each([
    ['above the lowest header bottom', [260, 60, 340, 120]],
    ['wider than 1.2 columns', [240, 200, 430, 280]],
    ['across two columns', [180, 200, 270, 280]],
    ['in the gutter outside every column', [0, 200, 60, 280]],
    ['without a box', null],
  ])('a card %s gets no column', (_name, box) => {
    expect(placed(WEEK, box as number[])).toMatchObject({
      photoWeekday: null,
      note: 'weekday and date need confirmation\nDr. Lin',
    });
  });

  it('a card whose weekday disagrees with the column under its box is unconfirmed', () => {
    expect(placed(WEEK, [260, 200, 340, 280], 3)).toMatchObject({
      photoWeekday: null,
      note: 'weekday and date need confirmation\nDr. Lin',
    });
  });

  it('spacing follows the weekday steps when a column is missing', () => {
    const columns = [header(1, '', 100), header(2, '', 250), header(4, '', 550)];
    expect(placed(columns, [510, 200, 590, 280], 4).photoWeekday).toBe(4);
    expect(placed(columns, [410, 200, 470, 280], 3).photoWeekday).toBe(null);
  });
});

describe('malformed evidence fails the reading', () => {
  const ok = () => card('Class', 260, 2, { text: '', complete: false });
  const grid = (photoGrid: unknown, tasks: unknown = [ok()], extra: Fields = {}) =>
    JSON.stringify({ photoGrid, tasks, fullText: '', ...extra });
  const base = { columns: WEEK, unconfirmedColumnNote: 'confirm' };
  it.each([
    ['photoGrid that is not a record', grid([])],
    ['columns that are not a list', grid({ ...base, columns: {} })],
    [
      'eight columns',
      grid({ ...base, columns: Array.from({ length: 8 }, (_, i) => header(i % 7, '', i * 110)) }),
    ],
    ['no task list', grid(base, 'none')],
    ['a column that is not a record', grid({ ...base, columns: [null] })],
    ['a day-first date', grid({ ...base, columns: [header(1, '21/09', 100)] })],
    ['a dotted date', grid({ ...base, columns: [header(1, '9.1', 100)] })],
    ['February 30', grid({ ...base, columns: [header(1, '2/30', 100)] })],
    ['a date text of 33 code points', grid({ ...base, columns: [header(1, '9'.repeat(33), 100)] })],
    ['a missing date text', grid({ ...base, columns: [{ weekday: 1, box: [1, 1, 2, 2] }] })],
    ['no column note', grid({ columns: WEEK })],
    ['a blank column note', grid({ ...base, unconfirmedColumnNote: '  ' })],
    ['a column note of 201 code points', grid({ ...base, unconfirmedColumnNote: 'x'.repeat(201) })],
    ['a room note that is not text', grid({ ...base, unconfirmedRoomNote: 5 })],
    ['a task that is not a record', grid(base, [5])],
    ['a task without photoGridCard', grid(base, [{ title: 'x' }])],
    ['a grid card without photoBox', grid(base, [{ ...ok(), photoBox: undefined }])],
    ['photoDetails of 1201 code points', grid(base, [{ ...ok(), photoDetails: 'x'.repeat(1201) }])],
    ['photoRoom that is not a record', grid(base, [{ ...ok(), photoRoom: 'A1' }])],
    ['photoRoom without complete', grid(base, [{ ...ok(), photoRoom: { text: 'A1' } }])],
    [
      'a room text of 501 code points',
      grid(base, [{ ...ok(), photoRoom: { text: '😀'.repeat(501), complete: true } }]),
    ],
  ])('%s', (_name, content) => {
    let error: unknown;
    try {
      applyClassGridEvidence(content, 'en');
    } catch (thrown) {
      error = thrown;
    }
    expect(error).toBeInstanceOf(PhotoGridEvidenceError);
    expect(error).toMatchObject({ name: 'PhotoGridEvidenceError', reason: 'fields', message: 'fields' });
  });

  it('texts count code points: 500 emoji make a valid room', () => {
    const content = grid(base, [{ ...ok(), photoRoom: { text: '😀'.repeat(500), complete: true } }]);
    expect(() => applyClassGridEvidence(content, 'en')).not.toThrow();
  });

  it.each([
    ['not JSON', 'Sorry, no tasks.'],
    ['a list', '[1,2]'],
    ['no grid', JSON.stringify({ tasks: [{ title: 'x' }] })],
    ['a null grid', JSON.stringify({ photoGrid: null, tasks: 'whatever' })],
  ])('%s passes unchanged', (_name, content) => {
    expect(applyClassGridEvidence(content, 'en')).toBe(content);
  });
});

describe('room confirmation', () => {
  it.each([
    ['35-701', true, 'Room 35-701', true],
    ['35-701', true, 'Room 135-7012', false],
    ['35-701', true, 'Room 35-7012', false],
    ['35-701', true, 'Room 35-701-B', false],
    ['35-701', true, 'Room 35- 701', true],
    ['35-701', true, 'x.35-701', false],
    ['35-701', false, 'Room 35-701', false],
    ['35-', true, 'Room 35-', false],
    ['35?701', true, 'Room 35?701', false],
    ['A..1', true, 'A..1', false],
    ['３５－７０１', true, '35-701', true],
    ['Lab 2, B1', true, 'Lab 2 / B1 floor', true],
    ['Lab 2, B1', true, 'Lab 22, B1', false],
    ['', true, 'x', false],
    ['—', true, '', false],
    ['教室', true, '3F 教室', true],
    ['#', true, '', true],
  ])('%j complete %s in %j: %s', (room, complete, fullText, expected) => {
    expect(isRoomConfirmed(room, complete, fullText)).toBe(expected);
  });

  it('without a full text nothing is confirmed', () => {
    expect(isRoomConfirmed('A1', true, undefined)).toBe(false);
  });
});
