import fc from 'fast-check';
import ICAL from 'ical.js';
import { expect, it } from 'vitest';
import type { Task } from '../../model/task';
import { buildTask, describeInTimeZones } from '../../testing';
import { exportCalendarIcs } from './calendarExport';
import { importCalendarIcs } from './calendarImport';

/** 2024-05-01 12:00 local time: the window's first day is 2024-05-01 in every zone. */
const localNoon = () => new Date(2024, 4, 1, 12).getTime();
const utc = (local: string) =>
  new Date(local)
    .toISOString()
    .replace(/\.\d{3}Z$/, 'Z')
    .replace(/[-:]/g, '');

/** The content lines of the events of a file, unfolded. */
function events(text: string): string[][] {
  const lines = text.replace(/\r\n /g, '').split('\r\n');
  const result: string[][] = [];
  let current: string[] | null = null;
  for (const line of lines) {
    if (line === 'BEGIN:VEVENT') current = [];
    else if (line === 'END:VEVENT') {
      result.push(current!);
      current = null;
    } else if (current) current.push(line);
  }
  return result;
}

const timesOf = (event: string[]) =>
  event.filter((line) => /^(DTSTART|DTEND|TRIGGER)/.test(line) || line.startsWith('BEGIN:VALARM'));

describeInTimeZones('calendar export', () => {
  it('writes the frame and one event per dated one-off task', () => {
    const text = exportCalendarIcs(
      [
        buildTask({
          id: 't1',
          title: 'a,b;c\\d',
          note: 'line one\r\nline two\nthree',
          scheduledStart: '2024-05-01T09:00:00',
          scheduledEnd: '2024-05-01T10:30:00',
          updatedAt: '2024-04-01T01:02:03.456Z',
        }),
        buildTask({ id: 'undated', title: 'No time' }),
      ],
      localNoon(),
    );
    expect(
      text.startsWith(
        'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillora//Desktop//EN\r\nCALSCALE:GREGORIAN\r\n',
      ),
    ).toBe(true);
    expect(text.endsWith('END:VCALENDAR\r\n')).toBe(true);
    expect(events(text)).toEqual([
      [
        'UID:t1@tasks.quillora.app',
        'DTSTAMP:20240401T010203Z',
        'SUMMARY:a\\,b\\;c\\\\d',
        'DESCRIPTION:line one\\nline two\\nthree',
        'LOCATION:',
        `DTSTART:${utc('2024-05-01T09:00:00')}`,
        `DTEND:${utc('2024-05-01T10:30:00')}`,
      ],
    ]);
  });

  it.each<[string, Partial<Task>, string[]]>([
    [
      'a deadline day',
      { deadline: '2024-05-01' },
      ['DTSTART;VALUE=DATE:20240501', 'DTEND;VALUE=DATE:20240502'],
    ],
    [
      'an all-day span',
      { scheduledStart: '2024-05-01', scheduledEnd: '2024-05-03' },
      ['DTSTART;VALUE=DATE:20240501', 'DTEND;VALUE=DATE:20240504'],
    ],
    [
      'an all-day flag ending at midnight',
      { scheduledStart: '2024-05-01T09:00:00', scheduledEnd: '2024-05-02T00:00:00', calendarAllDay: true },
      ['DTSTART;VALUE=DATE:20240501', 'DTEND;VALUE=DATE:20240502'],
    ],
    [
      'no end and no estimate',
      { startTime: '2024-05-01T09:00:00', estimatedMinutes: 0 },
      ['DTSTART:@2024-05-01T09:00:00', 'DTEND:@2024-05-01T09:01:00'],
    ],
    [
      'an estimate',
      { startTime: '2024-05-01T09:00:00', estimatedMinutes: 45 },
      ['DTSTART:@2024-05-01T09:00:00', 'DTEND:@2024-05-01T09:45:00'],
    ],
    [
      'an end equal to the start',
      { scheduledStart: '2024-05-01T09:00:00', scheduledEnd: '2024-05-01T09:00:00' },
      ['DTSTART:@2024-05-01T09:00:00'],
    ],
    [
      'only a reminder',
      { reminderAt: '2024-05-01T08:00:00', estimatedMinutes: 10 },
      ['DTSTART:@2024-05-01T08:00:00', 'DTEND:@2024-05-01T08:10:00'],
    ],
    [
      'a reminder equal to the start',
      { scheduledStart: '2024-05-01T09:00:00', reminderAt: '2024-05-01T09:00:00', estimatedMinutes: 10 },
      ['DTSTART:@2024-05-01T09:00:00', 'DTEND:@2024-05-01T09:10:00'],
    ],
    [
      'an earlier reminder',
      { scheduledStart: '2024-05-01T09:00:00', reminderAt: '2024-05-01T08:45:00', estimatedMinutes: 10 },
      [
        'DTSTART:@2024-05-01T09:00:00',
        'DTEND:@2024-05-01T09:10:00',
        'BEGIN:VALARM',
        'TRIGGER;VALUE=DATE-TIME:@2024-05-01T08:45:00',
      ],
    ],
    [
      'an all-day task with a reminder the evening before',
      { scheduledStart: '2024-05-01', reminderAt: '2024-04-30T20:00:00' },
      [
        'DTSTART;VALUE=DATE:20240501',
        'DTEND;VALUE=DATE:20240502',
        'BEGIN:VALARM',
        'TRIGGER;VALUE=DATE-TIME:@2024-04-30T20:00:00',
      ],
    ],
    [
      'a day-only reminder',
      { scheduledStart: '2024-05-01T09:00:00', reminderAt: '2024-04-30', estimatedMinutes: 10 },
      ['DTSTART:@2024-05-01T09:00:00', 'DTEND:@2024-05-01T09:10:00'],
    ],
  ])('places %s', (_name, fields, times) => {
    // Local clock times (marked @) are converted inside the test, under the zone of the block.
    const [event] = events(exportCalendarIcs([buildTask({ title: 'T', ...fields })], localNoon()));
    expect(timesOf(event)).toEqual(
      times.map((line) => line.replace(/@(\S+)$/, (_m, local: string) => utc(local))),
    );
  });

  it('expands a series over the window, leaving out archived series and cancelled days', () => {
    const series = buildTask({
      id: 's',
      title: 'Daily',
      recurrenceFrequency: 'daily',
      recurrenceStartDate: '2024-01-01',
      scheduledStart: '2024-01-01T09:00:00',
      estimatedMinutes: 30,
      recurrenceState: { exceptions: { '2024-05-02': { cancelled: true } }, revisions: [] },
    });
    const untimed = buildTask({
      id: 'u',
      title: 'Untimed',
      recurrenceFrequency: 'weekly',
      recurringDays: [3],
      recurrenceStartDate: '2024-01-01',
    });
    const archived = { ...series, id: 'old', archivedAt: '2024-04-01T00:00:00.000Z' };
    const all = events(exportCalendarIcs([series, untimed, archived], localNoon()));
    const daily = all.filter((event) => event[0].startsWith('UID:s::'));
    expect(daily).toHaveLength(365);
    expect(daily[0][0]).toBe('UID:s::2024-05-01@tasks.quillora.app');
    expect(daily[1][0]).toBe('UID:s::2024-05-03@tasks.quillora.app');
    expect(daily.at(-1)![0]).toBe('UID:s::2025-05-01@tasks.quillora.app');
    expect(new Set(daily.map((event) => event[2]))).toEqual(new Set(['SUMMARY:Daily']));
    const weekly = all.filter((event) => event[0].startsWith('UID:u::'));
    expect(timesOf(weekly[0])).toEqual(['DTSTART;VALUE=DATE:20240501', 'DTEND;VALUE=DATE:20240502']);
    expect(all.some((event) => event[0].startsWith('UID:old'))).toBe(false);

    const oneOff = buildTask({ id: 'o', title: 'Once', deadline: '2030-01-01' });
    for (const days of [0, NaN, -5]) {
      expect(events(exportCalendarIcs([series, oneOff], localNoon(), days)).map((event) => event[0])).toEqual(
        ['UID:o@tasks.quillora.app'],
      );
    }
    expect(events(exportCalendarIcs([series], localNoon(), 1))).toHaveLength(1);
  });

  it('folds long lines at 73 octets without splitting a character', () => {
    const title = '日'.repeat(40);
    const text = exportCalendarIcs([buildTask({ title, deadline: '2024-05-01' })], localNoon());
    const physical = text.split('\r\n');
    for (const line of physical) expect(new TextEncoder().encode(line).length).toBeLessThanOrEqual(73);
    const at = physical.findIndex((line) => line.startsWith('SUMMARY:'));
    expect(physical[at + 1]).toMatch(/^ 日/);
    expect(physical[at] + physical[at + 1].slice(1)).toBe(`SUMMARY:${title}`);
    expect(text).not.toContain('\uFFFD');
  });

  it('is read by ical.js and by our import with the same titles, notes and times', () => {
    const word = fc.string({
      unit: fc.constantFrom('a', 'Z', ' ', ',', ';', '\\', ':', '"', '日', '😀', 'é', '\n', '\t'),
    });
    const task = fc.record({
      title: word.map((text) => `T${text}x`),
      note: word,
      location: word.map((text) => `L${text}`),
      day: fc.integer({ min: 0, max: 3000 }),
      startMinute: fc.integer({ min: 8 * 60, max: 20 * 60 }),
      minutes: fc.integer({ min: 1, max: 600 }),
      allDay: fc.boolean(),
    });
    fc.assert(
      fc.property(fc.array(task, { minLength: 1, maxLength: 5 }), (drawn) => {
        const tasks = drawn.map((shape, index) => {
          const day = new Date(Date.UTC(2020, 0, 1) + shape.day * 86_400_000).toISOString().slice(0, 10);
          const clock = `${String(Math.floor(shape.startMinute / 60)).padStart(2, '0')}:${String(shape.startMinute % 60).padStart(2, '0')}:00`;
          return buildTask({
            id: `id-${index}`,
            title: shape.title,
            note: shape.note,
            location: shape.location,
            scheduledStart: shape.allDay ? day : `${day}T${clock}`,
            estimatedMinutes: shape.minutes,
          });
        });
        const text = exportCalendarIcs(tasks, localNoon());
        const oracle = new ICAL.Component(ICAL.parse(text)).getAllSubcomponents('vevent').map((vevent) => {
          const event = new ICAL.Event(vevent);
          return {
            uid: event.uid,
            title: event.summary,
            note: event.description,
            location: event.location,
            start: event.startDate,
            end: event.endDate,
          };
        });
        const ours = importCalendarIcs(text, { now: localNoon() });
        expect(ours.skipped).toEqual([]);
        expect(oracle).toHaveLength(tasks.length);
        tasks.forEach((original, index) => {
          const imported = ours.tasks[index];
          const parsed = oracle[index];
          expect(parsed.uid).toBe(`${original.id}@tasks.quillora.app`);
          expect([parsed.title, parsed.note, parsed.location]).toEqual([
            original.title,
            original.note,
            original.location,
          ]);
          expect([imported.title, imported.note, imported.location]).toEqual([
            original.title.trim(),
            original.note,
            original.location,
          ]);
          expect(imported.scheduledStart).toBe(original.scheduledStart);
          if (original.scheduledStart!.length === 10) {
            expect(parsed.start.isDate).toBe(true);
            expect(parsed.start.toString()).toBe(original.scheduledStart);
            expect(imported.calendarAllDay).toBe(true);
          } else {
            expect(parsed.start.toJSDate().getTime()).toBe(new Date(original.scheduledStart!).getTime());
            expect(parsed.end.toJSDate().getTime() - parsed.start.toJSDate().getTime()).toBe(
              original.estimatedMinutes * 60_000,
            );
            expect(imported.estimatedMinutes).toBe(original.estimatedMinutes);
          }
        });
      }),
      { numRuns: 60 },
    );
  });
});
