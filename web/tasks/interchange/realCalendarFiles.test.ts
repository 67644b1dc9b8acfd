// Calendar files that other projects wrote, read in place from Debian packages the test set-up
// installs (python3-icalendar, golang-github-arran4-golang-ical-dev), and our export read back by
// python3-icalendar, a second independent reader.

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { buildTask } from '../../testing';
import { exportCalendarIcs } from './calendarExport';
import { CalendarImportError } from './calendarError';
import { importCalendarIcs } from './calendarImport';

const PYTHON_SAMPLES = '/usr/lib/python3/dist-packages/icalendar/tests';
const GO_SAMPLES = '/usr/share/gocode/src/github.com/arran4/golang-ical/testdata';
const NOW = '2024-06-01T00:00:00.000Z';

type Outcome =
  { tasks: [title: string, start: string, end: string][]; skipped?: string[] } | { error: string };

const samples: [string, Outcome][] = [
  [
    `${PYTHON_SAMPLES}/america_new_york.ics`,
    { error: 'invalid-calendar: Only iCalendar version 2.0 is supported.' },
  ],
  [`${PYTHON_SAMPLES}/time.ics`, { error: 'invalid-calendar: Only iCalendar version 2.0 is supported.' }],
  [
    `${PYTHON_SAMPLES}/encoding.ics`,
    { tasks: [['Non-ASCII Test: ÄÖÜ äöü €', '2010-10-10T18:00:00', '2010-10-10T20:00:00']] },
  ],
  // A weekly Friday/Saturday series at noon in New York falls on Saturdays and Sundays in Taipei.
  [
    `${PYTHON_SAMPLES}/issue_112_missing_tzinfo_on_exdate.ics`,
    { error: 'unsupported-recurrence: DTSTART does not match its recurrence rule.' },
  ],
  [
    `${PYTHON_SAMPLES}/issue_53_parsing_failure.ics`,
    {
      tasks: [
        ['DevOps DC Meetup', '2012-07-13T06:30:00', '2012-07-13T09:30:00'],
        ['DevOps DC Meetup', '2012-09-12T06:30:00', '2012-09-12T09:30:00'],
        ['DevOps DC Meetup', '2012-11-14T07:30:00', '2012-11-14T10:30:00'],
      ],
    },
  ],
  // "VERSION", a blank line, then " :2.0": the continuation joins the blank line.
  [`${PYTHON_SAMPLES}/multiple.ics`, { error: 'invalid-calendar: Invalid content line.' }],
  [`${PYTHON_SAMPLES}/pacific_fiji.ics`, { error: 'invalid-event: Repeated DTSTART.' }],
  [`${PYTHON_SAMPLES}/recurrence.ics`, { error: 'invalid-event: Event needs a valid UID.' }],
  [`${PYTHON_SAMPLES}/timezone_rdate.ics`, { error: 'invalid-calendar: Invalid content line.' }],
  [
    `${PYTHON_SAMPLES}/timezone_same_start.ics`,
    { tasks: [['Test 4', '2017-02-25T04:00:00', '2017-02-25T04:30:00']] },
  ],
  [
    `${PYTHON_SAMPLES}/timezone_same_start_and_offset.ics`,
    { error: 'invalid-calendar: Components do not match.' },
  ],
  [
    `${PYTHON_SAMPLES}/timezoned.ics`,
    { tasks: [['artsprint 2012', '2012-02-13T17:00:00', '2012-02-18T01:00:00']] },
  ],
  [
    `${PYTHON_SAMPLES}/x_location.ics`,
    {
      error:
        'unsupported-timezone: Recurring events in another time zone cannot preserve their clock time in Quillora.',
    },
  ],
  [
    `${GO_SAMPLES}/issue52/issue52_working.ics`,
    { tasks: [['xxxxxxxxxxxxxxxx xxxxxxxx', '2022-03-02T01:00:00', '2022-03-02T02:30:00']] },
  ],
  [
    `${GO_SAMPLES}/issue52/issue52_notworking.ics`,
    { tasks: [['xxxxxxxxxxxxxxxx xxxxxxxx', '2022-03-02T01:00:00', '2022-03-02T02:30:00']] },
  ],
  [
    `${GO_SAMPLES}/rfc5545sec4/input1.ics`,
    { tasks: [['Networld+Interop Conference', '1996-09-18T22:30:00', '1996-09-21T06:00:00']] },
  ],
  // Its zone definition starts in October 1998; the event is in March 1998.
  [
    `${GO_SAMPLES}/rfc5545sec4/input2.ics`,
    { error: 'unsupported-timezone: VTIMEZONE does not match IANA over the imported date range.' },
  ],
  [`${GO_SAMPLES}/rfc5545sec4/input3.ics`, { error: 'invalid-event: VTODO is not an event.' }],
  [`${GO_SAMPLES}/rfc5545sec4/input4.ics`, { error: 'invalid-event: VJOURNAL is not an event.' }],
  [`${GO_SAMPLES}/rfc5545sec4/input5.ics`, { error: 'invalid-event: VJOURNAL is not an event.' }],
  [`${GO_SAMPLES}/rfc5545sec4/input6.ics`, { error: 'invalid-event: VFREEBUSY is not an event.' }],
  [
    `${GO_SAMPLES}/timeparsing.ics`,
    {
      tasks: [
        ['Form 3', '2021-12-07T21:00:00', '2021-12-07T22:00:00'],
        ['Form #2', '2022-01-23T01:00:00', '2022-01-23T04:00:00'],
        ['Form #1', '1998-01-18T23:00:00', '1998-01-19T23:00:00'],
        ["Unknown local date, with 'VALUE'", '2021-06-27', '2021-06-27'],
      ],
      skipped: ['Unknown UTC date: Invalid DTSTART.'],
    },
  ],
];

describe('calendar files from Debian packages, imported in Asia/Taipei', () => {
  it.each(samples)('%s', (path, expected) => {
    expect(existsSync(path), `${path} (installed by scripts/install-deps.sh)`).toBe(true);
    const text = readFileSync(path, 'utf8');
    const run = () => importCalendarIcs(text, { timeZone: 'Asia/Taipei', now: NOW });
    if ('error' in expected) {
      let error: unknown;
      try {
        run();
      } catch (caught) {
        error = caught;
      }
      expect(error).toBeInstanceOf(CalendarImportError);
      const { code, detail } = error as CalendarImportError;
      expect(`${code}: ${detail}`).toBe(expected.error);
      return;
    }
    const result = run();
    expect(result.tasks.map((task) => [task.title, task.scheduledStart, task.scheduledEnd])).toEqual(
      expected.tasks,
    );
    expect(result.skipped.map((issue) => `${issue.title}: ${issue.reason}`)).toEqual(expected.skipped ?? []);
  });
});

describe('our export read by python3-icalendar', () => {
  const reader = `
import json, sys
from icalendar import Calendar
calendar = Calendar.from_ical(sys.stdin.buffer.read())
out = []
for event in calendar.walk('VEVENT'):
    alarms = [str(a.decoded('TRIGGER').isoformat()) for a in event.walk('VALARM')]
    out.append({
        'uid': str(event['UID']), 'summary': str(event['SUMMARY']), 'description': str(event['DESCRIPTION']),
        'location': str(event['LOCATION']), 'start': event.decoded('DTSTART').isoformat(),
        'end': event.decoded('DTEND').isoformat() if 'DTEND' in event else None, 'alarms': alarms,
    })
print(json.dumps(out))
`;

  it('reads titles, notes, places, times and alarms as written', () => {
    const tasks = [
      buildTask({
        id: 'a;b',
        title: '會議, room; 3\\4',
        note: 'line one\nline two 😀',
        location: 'Taipei 101',
        scheduledStart: '2024-05-01T09:00:00',
        scheduledEnd: '2024-05-01T10:30:00',
        reminderAt: '2024-05-01T08:45:00',
      }),
      buildTask({
        id: 'day',
        title: '日'.repeat(40),
        scheduledStart: '2024-05-02',
        scheduledEnd: '2024-05-03',
      }),
    ];
    const text = exportCalendarIcs(tasks, new Date(2024, 4, 1, 12));
    const events = JSON.parse(
      execFileSync('/usr/bin/python3', ['-c', reader], { input: text, encoding: 'utf8' }),
    );
    const iso = (local: string) => new Date(local).toISOString().replace('.000Z', '+00:00');
    expect(events).toEqual([
      {
        uid: 'a;b@tasks.quillora.app',
        summary: '會議, room; 3\\4',
        description: 'line one\nline two 😀',
        location: 'Taipei 101',
        start: iso('2024-05-01T09:00:00'),
        end: iso('2024-05-01T10:30:00'),
        alarms: [iso('2024-05-01T08:45:00')],
      },
      {
        uid: 'day@tasks.quillora.app',
        summary: '日'.repeat(40),
        description: '',
        location: '',
        start: '2024-05-02',
        end: '2024-05-04',
        alarms: [],
      },
    ]);
  });
});
