// The import checked against ical.js, an independent reader: the days of every series it keeps
// must be the days ical.js expands from the same rule; and whatever the text, the import either
// returns or throws its own error.

import fc from 'fast-check';
import ICAL from 'ical.js';
import { describe, expect, it } from 'vitest';
import { occurrencesInRange } from '../../model/occurrences';
import { describeInTimeZones } from '../../testing';
import { CalendarImportError } from './calendarError';
import { importCalendarIcs } from './calendarImport';

const NOW = '2024-06-01T00:00:00.000Z';

const wrap = (...lines: string[]) =>
  ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Test//EN', ...lines, 'END:VCALENDAR', ''].join('\r\n');

const event = (start: string, rule: string, extra: string[] = []) =>
  wrap(
    'BEGIN:VEVENT',
    'UID:rfc',
    'SUMMARY:Example',
    `DTSTART:${start}`,
    `RRULE:${rule}`,
    ...extra,
    'END:VEVENT',
  );

/** Days ical.js expands from the file, up to and including `last`. */
function oracleDays(text: string, last: string): string[] {
  const vevent = new ICAL.Component(ICAL.parse(text)).getFirstSubcomponent('vevent')!;
  const expansion = new ICAL.Event(vevent).iterator();
  const days: string[] = [];
  for (let next = expansion.next(); next && days.length < 2000; next = expansion.next()) {
    const day = next.toString().slice(0, 10);
    if (day > last) break;
    days.push(day);
  }
  return days;
}

// Recurrence examples of RFC 5545 (section 3.8.5.3), in their zone America/New_York. The ones a task
// can hold are imported; the others are refused with the reason shown.
const rfcExamples: [string, string, string, string[], string | null][] = [
  ['daily for 10 occurrences', '19970902T090000', 'FREQ=DAILY;COUNT=10', [], null],
  ['daily until December 24, 1997', '19970902T090000', 'FREQ=DAILY;UNTIL=19971224T000000Z', [], null],
  [
    'every other day',
    '19970902T090000',
    'FREQ=DAILY;INTERVAL=2',
    [],
    'This recurrence cannot be represented exactly.',
  ],
  [
    'every 10 days, 5 occurrences',
    '19970902T090000',
    'FREQ=DAILY;INTERVAL=10;COUNT=5',
    [],
    'This recurrence cannot be represented exactly.',
  ],
  [
    'every day in January, for 3 years',
    '19980101T090000',
    'FREQ=YEARLY;UNTIL=20000131T140000Z;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA',
    [],
    'Yearly weekday filters are unsupported.',
  ],
  ['weekly for 10 occurrences', '19970902T090000', 'FREQ=WEEKLY;COUNT=10', [], null],
  ['weekly until December 24, 1997', '19970902T090000', 'FREQ=WEEKLY;UNTIL=19971224T000000Z', [], null],
  [
    'weekly on Tuesday and Thursday for five weeks',
    '19970902T090000',
    'FREQ=WEEKLY;UNTIL=19971007T000000Z;WKST=SU;BYDAY=TU,TH',
    [],
    null,
  ],
  [
    'weekly on Tuesday and Thursday, COUNT form',
    '19970902T090000',
    'FREQ=WEEKLY;COUNT=10;WKST=SU;BYDAY=TU,TH',
    [],
    null,
  ],
  [
    'every other week on Monday, Wednesday and Friday',
    '19970901T090000',
    'FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR',
    [],
    'This recurrence cannot be represented exactly.',
  ],
  [
    'monthly on the first Friday',
    '19970905T090000',
    'FREQ=MONTHLY;COUNT=10;BYDAY=1FR',
    [],
    'Monthly weekday/month filters are unsupported.',
  ],
  [
    'monthly on the second-to-last day',
    '19970928T090000',
    'FREQ=MONTHLY;BYMONTHDAY=-2;COUNT=6',
    [],
    'Unsupported recurrence day.',
  ],
  [
    'monthly on the 2nd and 15th',
    '19970902T090000',
    'FREQ=MONTHLY;COUNT=10;BYMONTHDAY=2,15',
    [],
    'Unsupported recurrence day.',
  ],
  ['monthly on the 10th, 6 occurrences', '19970910T090000', 'FREQ=MONTHLY;COUNT=6;BYMONTHDAY=10', [], null],
  ['monthly on the 31st, skipping short months', '19970131T090000', 'FREQ=MONTHLY;COUNT=7', [], null],
  [
    'yearly in June and July',
    '19970610T090000',
    'FREQ=YEARLY;COUNT=10;BYMONTH=6,7',
    [],
    'Unsupported recurrence day.',
  ],
  [
    'every 20th Monday of the year',
    '19970519T090000',
    'FREQ=YEARLY;BYDAY=20MO',
    [],
    'Yearly weekday filters are unsupported.',
  ],
  [
    'every Friday the 13th',
    '19970902T090000',
    'FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13',
    [],
    'Monthly weekday/month filters are unsupported.',
  ],
  [
    'the third instance of Tuesday to Thursday',
    '19970904T090000',
    'FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3',
    [],
    'This recurrence cannot be represented exactly.',
  ],
  [
    'every 3 hours',
    '19970902T090000',
    'FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T170000Z',
    [],
    'This recurrence cannot be represented exactly.',
  ],
  [
    'weekly with exceptions',
    '19970902T090000',
    'FREQ=WEEKLY;COUNT=6',
    ['EXDATE:19970909T090000,19970923T090000'],
    null,
  ],
];

describeInTimeZones('RFC 5545 examples against ical.js', () => {
  it.each(rfcExamples)('%s', (_name, start, rule, extra, refusal) => {
    const text = event(start, rule, extra);
    if (refusal !== null) {
      let error: unknown;
      try {
        importCalendarIcs(text, { now: NOW, timeZone: 'America/New_York' });
      } catch (caught) {
        error = caught;
      }
      expect(error).toBeInstanceOf(CalendarImportError);
      expect((error as CalendarImportError).detail).toBe(refusal);
      return;
    }
    const { tasks } = importCalendarIcs(text, { now: NOW, timeZone: 'America/New_York' });
    const [task] = tasks;
    const last = task.recurrenceEndDate ?? '2000-12-31';
    const ours = occurrencesInRange(task, task.recurrenceStartDate!, last).map(
      (entry) => entry.occurrenceDay,
    );
    expect(ours).toEqual(oracleDays(text, last));
    expect(ours.length).toBeGreaterThan(1);
    for (const entry of occurrencesInRange(task, task.recurrenceStartDate!, last)) {
      expect(entry.task.scheduledStart?.slice(10)).toBe('T09:00:00');
    }
  });
});

describeInTimeZones('a yearly series on 29 February', () => {
  // ical.js moves this one to 1 March in common years; RFC 5545 skips the invalid dates.
  it('occurs in leap years only', () => {
    const { tasks } = importCalendarIcs(event('19960229T090000', 'FREQ=YEARLY;COUNT=4'), {
      now: NOW,
      timeZone: 'America/New_York',
    });
    const days = occurrencesInRange(tasks[0], '1996-01-01', '2010-12-31').map((entry) => entry.occurrenceDay);
    expect(days).toEqual(['1996-02-29', '2000-02-29', '2004-02-29', '2008-02-29']);
  });
});

describe('any calendar text', () => {
  const line = fc.oneof(
    fc.constantFrom(
      'BEGIN:VEVENT',
      'END:VEVENT',
      'BEGIN:VALARM',
      'END:VALARM',
      'BEGIN:VTIMEZONE',
      'END:VTIMEZONE',
      'BEGIN:STANDARD',
      'END:STANDARD',
      'UID:a',
      'UID:b',
      'SUMMARY:x',
      'DTSTART:20240501T090000',
      'DTSTART;VALUE=DATE:20240501',
      'DTSTART;TZID=America/New_York:20240310T023000',
      'DTEND:20240501T100000',
      'DURATION:P1D',
      'RRULE:FREQ=DAILY;COUNT=3',
      'RRULE:FREQ=WEEKLY;BYDAY=MO,WE',
      'RRULE:FREQ=YEARLY',
      'RECURRENCE-ID:20240502T090000',
      'EXDATE:20240502T090000',
      'STATUS:CANCELLED',
      'ACTION:DISPLAY',
      'TRIGGER:-PT15M',
      'TRIGGER;RELATED=END:PT0S',
      'TRIGGER;VALUE=DATE-TIME:20240501T010000Z',
      'TZID:America/New_York',
      'TZOFFSETFROM:-0500',
      'TZOFFSETTO:-0400',
      'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU',
      ' folded',
      '',
    ),
    fc.string({ maxLength: 30 }),
  );
  it('returns a result or throws a CalendarImportError', () => {
    fc.assert(
      fc.property(fc.array(line, { maxLength: 40 }), fc.boolean(), (lines, framed) => {
        const text = framed ? wrap(...lines) : lines.join('\r\n');
        try {
          const result = importCalendarIcs(text, { timeZone: 'America/New_York', now: NOW });
          expect(result.tasks.length).toBeGreaterThan(0);
        } catch (error) {
          expect(error).toBeInstanceOf(CalendarImportError);
        }
      }),
      { numRuns: 500 },
    );
  });
});
