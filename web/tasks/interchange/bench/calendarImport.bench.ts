// Importing a calendar of 2000 events (the most the import takes), a quarter of them repeating,
// beside ical.js reading and expanding the same file. Run: npx vitest bench --run tasks/interchange
// (from web/). Figures are printed, never asserted.

import ICAL from 'ical.js';
import { bench, describe } from 'vitest';
import { importCalendarIcs } from '../calendarImport';

const NOW = '2024-06-01T00:00:00.000Z';
const ZONE = 'Europe/Berlin';

const berlin = [
  'BEGIN:VTIMEZONE',
  'TZID:Europe/Berlin',
  'BEGIN:DAYLIGHT',
  'TZOFFSETFROM:+0100',
  'TZOFFSETTO:+0200',
  'DTSTART:19810329T020000',
  'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU',
  'END:DAYLIGHT',
  'BEGIN:STANDARD',
  'TZOFFSETFROM:+0200',
  'TZOFFSETTO:+0100',
  'DTSTART:19961027T030000',
  'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU',
  'END:STANDARD',
  'END:VTIMEZONE',
];

function calendarFile(): string {
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Bench//EN', ...berlin];
  const rules = [
    'FREQ=DAILY;COUNT=30',
    'FREQ=WEEKLY;BYDAY=MO,WE,FR',
    'FREQ=MONTHLY;UNTIL=20261231T230000Z',
    'FREQ=YEARLY',
  ];
  for (let i = 0; i < 2000; i += 1) {
    const month = String((i % 12) + 1).padStart(2, '0');
    const day = String((i % 28) + 1).padStart(2, '0');
    const hour = String(8 + (i % 10)).padStart(2, '0');
    const start = `2024${month}${day}T${hour}0000`;
    lines.push(
      'BEGIN:VEVENT',
      `UID:bench-${i}@example.com`,
      'DTSTAMP:20240101T000000Z',
      `SUMMARY:Event ${i}\\, with text`,
    );
    lines.push(`DESCRIPTION:Line one\\nline two of event ${i}`, 'LOCATION:Room 4');
    if (i % 3 === 0) lines.push(`DTSTART;TZID=Europe/Berlin:${start}`, 'DURATION:PT45M');
    else if (i % 3 === 1) lines.push(`DTSTART:${start}Z`, `DTEND:2024${month}${day}T${hour}3000Z`);
    else lines.push(`DTSTART;VALUE=DATE:2024${month}${day}`);
    if (i % 4 === 0) {
      const rule = rules[(i / 4) % rules.length];
      lines.push(`RRULE:${rule.startsWith('FREQ=WEEKLY') ? 'FREQ=WEEKLY' : rule}`);
    }
    if (i % 5 === 0) lines.push('BEGIN:VALARM', 'ACTION:DISPLAY', 'TRIGGER:-PT15M', 'END:VALARM');
    lines.push('END:VEVENT');
  }
  lines.push('END:VCALENDAR');
  return lines.join('\r\n') + '\r\n';
}

const text = calendarFile();
const sample = importCalendarIcs(text, { timeZone: ZONE, now: NOW });
console.log(
  `imported ${sample.tasks.length}, skipped ${sample.skipped.length}, adjusted ${sample.adjusted.length}`,
);

describe('calendar file of 2000 events, 500 repeating', () => {
  bench(
    'importCalendarIcs',
    () => {
      importCalendarIcs(text, { timeZone: ZONE, now: NOW });
    },
    { iterations: 10 },
  );

  bench(
    'ical.js parse and expand one year',
    () => {
      const calendar = new ICAL.Component(ICAL.parse(text));
      const end = ICAL.Time.fromDateTimeString('2025-06-01T00:00:00');
      for (const vevent of calendar.getAllSubcomponents('vevent')) {
        const iterator = new ICAL.Event(vevent).iterator();
        for (let next = iterator.next(); next && next.compare(end) < 0; next = iterator.next());
      }
    },
    { iterations: 10 },
  );
});
