import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../../testing';
import { CalendarImportError } from './calendarError';
import { importCalendarIcs, type CalendarImportOptions } from './calendarImport';

const NOW = '2024-06-01T00:00:00.000Z';

const calendar = (...lines: string[]) =>
  ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Test//EN', ...lines, 'END:VCALENDAR', ''].join('\r\n');

let uidCounter = 0;
/** One VEVENT; a UID and a SUMMARY are added unless the lines carry their own (or "-" drops them). */
function vevent(...lines: string[]): string[] {
  const out = ['BEGIN:VEVENT'];
  if (!lines.some((line) => /^UID[:;]/.test(line) || line === '-UID'))
    out.push(`UID:event-${(uidCounter += 1)}`);
  if (!lines.some((line) => /^SUMMARY[:;]/.test(line) || line === '-SUMMARY')) out.push('SUMMARY:Meeting');
  out.push(...lines.filter((line) => !line.startsWith('-')), 'END:VEVENT');
  return out;
}

function run(text: string, options: Partial<CalendarImportOptions> = {}) {
  let id = 0;
  return importCalendarIcs(text, {
    timeZone: 'Asia/Taipei',
    now: NOW,
    id: () => `task-${(id += 1)}`,
    ...options,
  });
}

/** The one task of a file with one event. */
function single(lines: string[], options: Partial<CalendarImportOptions> = {}) {
  const result = run(calendar(...vevent(...lines)), options);
  expect(result.skipped).toEqual([]);
  expect(result.tasks).toHaveLength(1);
  return { task: result.tasks[0], adjusted: result.adjusted };
}

function failure(run: () => unknown) {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(CalendarImportError);
    const { code, detail, fatal } = error as CalendarImportError;
    return { code, detail, fatal };
  }
  throw new Error('expected a failure');
}

/** The reason an event alone in a file is refused with (the import throws the first skip). */
function refusal(lines: string[], options: Partial<CalendarImportOptions> = {}) {
  const { code, detail } = failure(() => run(calendar(...vevent(...lines)), options));
  return `${code}: ${detail}`;
}

describe('events to tasks', () => {
  it('turns a timed event into a schedule task in the target zone', () => {
    const { task } = single([
      'DTSTART:20240501T013000Z',
      'DTEND:20240501T030000Z',
      'SUMMARY: Team sync ',
      'DESCRIPTION:Agenda\\nItem one\\, two',
      'LOCATION:Room 1',
    ]);
    expect(task).toMatchObject({
      id: 'task-1',
      title: 'Team sync',
      note: 'Agenda\nItem one, two',
      location: 'Room 1',
      taskType: 'schedule',
      taskCategory: 'schedule',
      scheduledStart: '2024-05-01T09:30:00',
      startTime: '2024-05-01T09:30:00',
      scheduledEnd: '2024-05-01T11:00:00',
      endTime: '2024-05-01T11:00:00',
      calendarAllDay: false,
      estimatedMinutes: 90,
      isCompleted: false,
      completedDates: [],
      notificationNotifyAtEnd: false,
      createdAt: NOW,
      updatedAt: NOW,
      category: '',
      priority: 50,
    });
    expect(task.recurrenceFrequency).toBeUndefined();
  });

  it.each([
    // lines, start, end, minutes, all-day
    [['DTSTART;VALUE=DATE:20240501', 'DTEND;VALUE=DATE:20240502'], '2024-05-01', '2024-05-01', 0, true],
    [['DTSTART;VALUE=DATE:20240501', 'DTEND;VALUE=DATE:20240504'], '2024-05-01', '2024-05-03', 0, true],
    [['DTSTART:20240501'], '2024-05-01', '2024-05-01', 0, true],
    [['DTSTART;VALUE=DATE:20240501', 'DURATION:P1W'], '2024-05-01', '2024-05-07', 0, true],
    [['DTSTART:20240501T090000', 'DURATION:PT90M'], '2024-05-01T09:00:00', '2024-05-01T10:30:00', 90, false],
    [['DTSTART:20240501T090000'], '2024-05-01T09:00:00', '2024-05-01T09:00:00', 0, false],
    [
      ['DTSTART;TZID=Tokyo Standard Time:20240501T090000', 'DURATION:P1D'],
      '2024-05-01T08:00:00',
      '2024-05-02T08:00:00',
      1440,
      false,
    ],
  ])('reads %j', (lines, start, end, minutes, allDay) => {
    const { task } = single(lines);
    expect([task.scheduledStart, task.scheduledEnd, task.estimatedMinutes, task.calendarAllDay]).toEqual([
      start,
      end,
      minutes,
      allDay,
    ]);
  });

  it('keeps the clock time across a daylight-saving change for a one-day duration', () => {
    const { task } = single(['DTSTART:20240309T090000', 'DURATION:P1D'], { timeZone: 'America/New_York' });
    expect([task.scheduledEnd, task.estimatedMinutes]).toEqual(['2024-03-10T09:00:00', 1380]);
  });

  it.each([
    [['-SUMMARY', 'DTSTART:20240501T090000'], 'invalid-event: Event has no title.'],
    [['SUMMARY:  ', 'DTSTART:20240501T090000'], 'invalid-event: Event has no title.'],
    [['SUMMARY:x'], 'invalid-event: Event has no DTSTART.'],
    [['DTSTART:20240501T090000', 'DESCRIPTION:a', 'DESCRIPTION:b'], 'invalid-event: Repeated DESCRIPTION.'],
    [
      ['DTSTART:20240501T090000', 'DTEND:20240501T100000', 'DURATION:PT1H'],
      'invalid-event: DTEND and DURATION cannot both be present.',
    ],
    [
      ['DTSTART:20240501T090000', 'DTEND:20240501T090000'],
      'invalid-event: Event end must follow its start and have the same value type.',
    ],
    [
      ['DTSTART:20240501T090000', 'DTEND;VALUE=DATE:20240502'],
      'invalid-event: Event end must follow its start and have the same value type.',
    ],
    [
      ['DTSTART;VALUE=DATE:20240501', 'DURATION:PT1H'],
      'invalid-event: All-day duration must use days or weeks.',
    ],
    [['DTSTART;VALUE=DATE:20240501', 'DURATION:P0D'], 'invalid-event: Event duration must be positive.'],
    [['DTSTART:20240501T090000', 'DURATION:PT0S'], 'invalid-event: Event duration must be positive.'],
    [['DTSTART:20240501T090000', 'DURATION:P7DT1M'], 'too-large: Timed event exceeds seven days.'],
    [
      ['DTSTART:20240501T090000', 'STATUS:cancelled'],
      'invalid-event: Cancelled standalone event is not a new task.',
    ],
    [
      ['DTSTART:20240501T090000', `SUMMARY:${'x'.repeat(501)}`],
      'invalid-event: Event cannot be represented by a Quillora task.',
    ],
    [['-UID', 'DTSTART:20240501T090000'], 'invalid-event: Event needs a valid UID.'],
    [[`UID:${'u'.repeat(1001)}`, 'DTSTART:20240501T090000'], 'invalid-event: Event needs a valid UID.'],
    [['DTSTART;TZID=Mars/Olympus:20240501T090000'], 'unsupported-timezone: Unknown time zone Mars/Olympus.'],
    [
      ['DTSTART:20240501T090000', 'BEGIN:X-CHILD', 'END:X-CHILD'],
      'invalid-event: Unsupported event component.',
    ],
  ])('refuses %j', (lines, reason) => {
    expect(refusal(lines)).toBe(reason);
  });

  it('accepts a 1000-character UID and a week-long timed event', () => {
    expect(
      single([`UID:${'u'.repeat(1000)}`, 'DTSTART:20240501T090000', 'DURATION:P7D']).task.estimatedMinutes,
    ).toBe(10_080);
  });
});

describe('the whole file', () => {
  it('lists non-events and failed events in skipped and imports the rest in file order', () => {
    const result = run(
      calendar(
        ...vevent('UID:a', 'SUMMARY:First', 'DTSTART:20240501T090000'),
        'BEGIN:VTODO',
        'UID:todo-1',
        'SUMMARY: Buy milk ',
        'END:VTODO',
        ...vevent('UID:bad', 'SUMMARY:Broken', 'DTSTART:20240230'),
        ...vevent('UID:a', 'SUMMARY:Again', 'DTSTART:20240502T090000'),
        ...vevent('UID:b', 'SUMMARY:Second', 'DTSTART:20240503T090000'),
        'BEGIN:VJOURNAL',
        'END:VJOURNAL',
      ),
    );
    expect(result.tasks.map((task) => task.title)).toEqual(['First', 'Second']);
    expect(result.skipped).toEqual([
      { uid: 'todo-1', title: 'Buy milk', code: 'invalid-event', reason: 'VTODO is not an event.' },
      { code: 'invalid-event', reason: 'VJOURNAL is not an event.' },
      { uid: 'bad', title: 'Broken', code: 'invalid-event', reason: 'Invalid calendar date.' },
      { uid: 'a', title: 'Again', code: 'invalid-event', reason: 'Duplicate event UID.' },
    ]);
    expect(result.adjusted).toEqual([]);
  });

  it('throws the first skip when nothing is left, and empty-calendar for no events', () => {
    expect(failure(() => run(calendar(...vevent('DTSTART:20240230'))))).toEqual({
      code: 'invalid-event',
      detail: 'Invalid calendar date.',
      fatal: false,
    });
    expect(failure(() => run(calendar()))).toEqual({
      code: 'empty-calendar',
      detail: 'Calendar has no events.',
      fatal: false,
    });
    expect(failure(() => run(calendar('BEGIN:VTODO', 'END:VTODO')))).toEqual({
      code: 'invalid-event',
      detail: 'VTODO is not an event.',
      fatal: false,
    });
  });

  it('refuses 2001 events as a whole and imports 2000', () => {
    const events = (n: number) =>
      Array.from({ length: n }, (_, i) => vevent(`UID:e${i}`, 'DTSTART:20240501T090000')).flat();
    expect(run(calendar(...events(2000))).tasks).toHaveLength(2000);
    expect(failure(() => run(calendar(...events(2001))))).toEqual({
      code: 'too-large',
      detail: 'Calendar contains more than 2000 events.',
      fatal: true,
    });
  });

  it('refuses ids that repeat and an unknown computer zone, fatally', () => {
    const text = calendar(...vevent('DTSTART:20240501T090000'), ...vevent('DTSTART:20240502T090000'));
    expect(failure(() => importCalendarIcs(text, { timeZone: 'UTC', now: NOW, id: () => 'same' }))).toEqual({
      code: 'invalid-event',
      detail: 'Generated task IDs must be unique.',
      fatal: true,
    });
    expect(failure(() => run(text, { timeZone: 'Nowhere/Land' }))).toMatchObject({
      fatal: true,
      code: 'unsupported-timezone',
    });
  });

  it('lets the 33rd zone name fail its own event only', () => {
    const zones = Intl.supportedValuesOf('timeZone')
      .filter((zone) => zone.startsWith('America/'))
      .slice(0, 32);
    const result = run(calendar(...zones.flatMap((zone) => vevent(`DTSTART;TZID=${zone}:20240501T090000`))));
    // The target zone is one of the 32 names.
    expect(result.tasks).toHaveLength(31);
    expect(result.skipped).toEqual([
      expect.objectContaining({ code: 'too-large', reason: 'Too many time zones.' }),
    ]);
  });

  it('ends the import on a file built to exceed the work limit', () => {
    // Every series walks its COUNT day by day: 30 events of 40,000 days pass 1,000,000 units.
    const events = Array.from({ length: 30 }, () =>
      vevent('DTSTART;VALUE=DATE:20240501', 'RRULE:FREQ=DAILY;COUNT=10000', 'EXDATE;VALUE=DATE:20240502'),
    ).flat();
    const yearly = Array.from({ length: 30 }, () =>
      vevent('DTSTART;VALUE=DATE:20240229', 'RRULE:FREQ=YEARLY;COUNT=100'),
    ).flat();
    expect(failure(() => run(calendar(...yearly, ...events)))).toEqual({
      code: 'too-large',
      detail: 'Calendar needs more work than the import limit.',
      fatal: true,
    });
  });
});

describe('repetition', () => {
  it.each([
    [
      ['DTSTART;VALUE=DATE:20240501', 'RRULE:FREQ=DAILY;COUNT=3'],
      { recurrenceFrequency: 'daily', recurrenceEndDate: '2024-05-03' },
    ],
    [
      ['DTSTART;VALUE=DATE:20240506', 'RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=3'],
      { recurringDays: [1, 3], recurrenceEndDate: '2024-05-13' },
    ],
    [['DTSTART;VALUE=DATE:20240506', 'RRULE:FREQ=WEEKLY;BYDAY=WE,MO;WKST=SU'], { recurringDays: [3, 1] }],
    [['DTSTART;VALUE=DATE:20240501', 'RRULE:FREQ=WEEKLY'], { recurringDays: [3] }],
    [
      ['DTSTART;VALUE=DATE:20240131', 'RRULE:FREQ=MONTHLY;COUNT=3'],
      { monthlyDay: 31, recurrenceEndDate: '2024-05-31' },
    ],
    [
      ['DTSTART;VALUE=DATE:20240229', 'RRULE:FREQ=YEARLY;COUNT=2'],
      { yearlyMonth: 2, yearlyDay: 29, recurrenceEndDate: '2028-02-29' },
    ],
    [
      ['DTSTART;VALUE=DATE:20240501', 'RRULE:freq=yearly;bymonth=5;bymonthday=1;until=20300501'],
      { recurrenceEndDate: '2030-05-01' },
    ],
    [['DTSTART;VALUE=DATE:20240515', 'RRULE:FREQ=MONTHLY;BYMONTHDAY=15;INTERVAL=1'], { monthlyDay: 15 }],
  ])('reads %j', (lines, expected) => {
    const { task } = single(lines);
    expect(task).toMatchObject({
      taskCategory: 'recurring',
      recurrenceStartDate: lines[0].slice(-8).replace(/(\d{4})(\d{2})(\d{2})/, '$1-$2-$3'),
      ...expected,
    });
    expect(task.recurrenceState).toEqual({ exceptions: {}, revisions: [] });
  });

  it.each([
    [
      'RRULE:FREQ=WEEKLY;INTERVAL=2',
      'unsupported-recurrence: This recurrence cannot be represented exactly.',
    ],
    [
      'RRULE:FREQ=DAILY;COUNT=2;UNTIL=20240510',
      'unsupported-recurrence: This recurrence cannot be represented exactly.',
    ],
    ['RRULE:FREQ=DAILY;BYSETPOS=1', 'unsupported-recurrence: This recurrence cannot be represented exactly.'],
    ['RRULE:FREQ=DAILY;WKST=XX', 'unsupported-recurrence: This recurrence cannot be represented exactly.'],
    ['RRULE:FREQ=DAILY;FREQ=DAILY', 'unsupported-recurrence: Invalid recurrence rule.'],
    ['RRULE:FREQ=DAILY;COUNT=', 'unsupported-recurrence: Invalid recurrence rule.'],
    ['RRULE:FREQ=DAILY;;', 'unsupported-recurrence: Invalid recurrence rule.'],
    ['RRULE:FREQ=HOURLY', 'unsupported-recurrence: Unsupported recurrence frequency.'],
    ['RRULE:COUNT=2', 'unsupported-recurrence: Unsupported recurrence frequency.'],
    ['RRULE:FREQ=MONTHLY;BYMONTHDAY=-1', 'unsupported-recurrence: Unsupported recurrence day.'],
    ['RRULE:FREQ=MONTHLY;BYMONTHDAY=1,15', 'unsupported-recurrence: Unsupported recurrence day.'],
    ['RRULE:FREQ=MONTHLY;BYMONTHDAY=01', 'unsupported-recurrence: Unsupported recurrence day.'],
    ['RRULE:FREQ=YEARLY;BYMONTH=13', 'unsupported-recurrence: Unsupported recurrence day.'],
    ['RRULE:FREQ=DAILY;COUNT=0', 'unsupported-recurrence: Unsupported recurrence day.'],
    ['RRULE:FREQ=DAILY;COUNT=10001', 'unsupported-recurrence: Unsupported recurrence day.'],
    ['RRULE:FREQ=WEEKLY;BYDAY=1MO', 'unsupported-recurrence: Ordinal or repeated weekdays are unsupported.'],
    [
      'RRULE:FREQ=WEEKLY;BYDAY=WE,WE',
      'unsupported-recurrence: Ordinal or repeated weekdays are unsupported.',
    ],
    ['RRULE:FREQ=WEEKLY;BYMONTH=5', 'unsupported-recurrence: Weekly month filters are unsupported.'],
    ['RRULE:FREQ=MONTHLY;BYDAY=WE', 'unsupported-recurrence: Monthly weekday/month filters are unsupported.'],
    ['RRULE:FREQ=YEARLY;BYDAY=WE', 'unsupported-recurrence: Yearly weekday filters are unsupported.'],
    ['RRULE:FREQ=DAILY;BYDAY=WE', 'unsupported-recurrence: Daily filtered rules are unsupported.'],
    ['RRULE:FREQ=WEEKLY;BYDAY=TH', 'unsupported-recurrence: DTSTART does not match its recurrence rule.'],
    [
      'RRULE:FREQ=DAILY;UNTIL=20240501T000000Z',
      'unsupported-recurrence: UNTIL uses an incompatible date type.',
    ],
    ['RRULE:FREQ=DAILY;UNTIL=20240430', 'unsupported-recurrence: UNTIL precedes DTSTART.'],
    ['RDATE;VALUE=DATE:20240510', 'unsupported-recurrence: RDATE/EXRULE cannot be represented by Quillora.'],
    ['EXDATE;VALUE=DATE:20240510', 'unsupported-recurrence: EXDATE needs a recurring master.'],
  ])('refuses %s', (line, reason) => {
    const extra = line.startsWith('RDATE') || line.startsWith('EXDATE') ? [] : [];
    expect(refusal(['DTSTART;VALUE=DATE:20240501', line, ...extra])).toBe(reason);
  });

  it('reads UNTIL in the target zone against the start clock', () => {
    const until = (start: string) =>
      single([`DTSTART:${start}`, 'RRULE:FREQ=DAILY;UNTIL=20240510T080000Z'], { timeZone: 'Asia/Shanghai' })
        .task.recurrenceEndDate;
    expect(until('20240501T090000')).toBe('2024-05-10');
    expect(until('20240501T170000')).toBe('2024-05-09');
    expect(refusal(['DTSTART:20240501T090000Z', 'RRULE:FREQ=DAILY;UNTIL=20240510T080000'])).toBe(
      'unsupported-recurrence: UNTIL uses an incompatible date type.',
    );
  });

  it('turns EXDATE items into cancelled days and refuses one the series does not reach', () => {
    const { task } = single([
      'DTSTART:20240501T090000',
      'RRULE:FREQ=DAILY;COUNT=10',
      'EXDATE:20240502T090000,20240503T090000',
      'EXDATE:20240505T090000',
    ]);
    expect(task.recurrenceState!.exceptions).toEqual({
      '2024-05-02': { cancelled: true },
      '2024-05-03': { cancelled: true },
      '2024-05-05': { cancelled: true },
    });
    for (const exdate of ['EXDATE:20240520T090000', 'EXDATE:20240502T100000', 'EXDATE;VALUE=DATE:20240502']) {
      expect(refusal(['DTSTART:20240501T090000', 'RRULE:FREQ=DAILY;COUNT=10', exdate])).toBe(
        'unsupported-recurrence: EXDATE does not identify an original occurrence.',
      );
    }
    const many = Array.from({ length: 4001 }, () => '20240502');
    expect(
      refusal(['DTSTART;VALUE=DATE:20240501', 'RRULE:FREQ=DAILY', `EXDATE;VALUE=DATE:${many.join(',')}`]),
    ).toBe('too-large: Too many recurrence exceptions in one event.');
  });

  it('keeps a series in another zone only when it keeps the clock', () => {
    const text = calendar(
      ...vevent('UID:weekly', 'DTSTART;TZID=America/New_York:20240501T090000', 'RRULE:FREQ=WEEKLY'),
      ...vevent('UID:once', 'DTSTART;TZID=America/New_York:20240501T090000'),
      ...vevent('UID:tokyo', 'DTSTART;TZID=Tokyo Standard Time:20240501T100000', 'RRULE:FREQ=DAILY'),
      ...vevent('UID:alias', 'DTSTART;TZID=Taipei Standard Time:20240501T090000', 'RRULE:FREQ=DAILY'),
    );
    const result = run(text);
    expect(result.skipped).toEqual([
      {
        uid: 'weekly',
        title: 'Meeting',
        code: 'unsupported-timezone',
        reason: 'Recurring events in another time zone cannot preserve their clock time in Quillora.',
      },
      expect.objectContaining({ uid: 'tokyo', code: 'unsupported-timezone' }),
    ]);
    expect(result.tasks.map((task) => task.scheduledStart)).toEqual([
      '2024-05-01T21:00:00',
      '2024-05-01T09:00:00',
    ]);
    // Asia/Shanghai and Asia/Taipei have kept one offset and no changes for decades.
    expect(
      single(['DTSTART;TZID=Asia/Shanghai:20240501T090000', 'RRULE:FREQ=DAILY']).task.scheduledStart,
    ).toBe('2024-05-01T09:00:00');
  });

  it('refuses a series that starts or ends in a skipped hour of the target zone', () => {
    const options = { timeZone: 'America/New_York' };
    // 2:30 on Sundays: 10 March 2024 has no 2:30.
    expect(refusal(['DTSTART:20240303T023000', 'RRULE:FREQ=WEEKLY'], options)).toBe(
      'unsupported-timezone: A recurring start or end falls in a nonexistent daylight-saving time.',
    );
    expect(refusal(['DTSTART:20240302T013000', 'DTEND:20240303T023000', 'RRULE:FREQ=WEEKLY'], options)).toBe(
      'unsupported-timezone: A recurring start or end falls in a nonexistent daylight-saving time.',
    );
    // Before 1970 too: daylight saving began on 30 April 1967.
    expect(refusal(['DTSTART:19670423T023000', 'RRULE:FREQ=WEEKLY;COUNT=3'], options)).toBe(
      'unsupported-timezone: A recurring start or end falls in a nonexistent daylight-saving time.',
    );
    // Tuesdays never meet the change; a series ending before it is fine too.
    expect(single(['DTSTART:20240305T023000', 'RRULE:FREQ=WEEKLY'], options).task.recurringDays).toEqual([2]);
    expect(
      single(['DTSTART:20240303T023000', 'RRULE:FREQ=WEEKLY;COUNT=1'], options).task.recurrenceEndDate,
    ).toBe('2024-03-03');
  });
});

describe('changed occurrences', () => {
  const series = [
    'UID:s',
    'SUMMARY:Standup',
    'DTSTART:20240501T090000',
    'DTEND:20240501T093000',
    'RRULE:FREQ=DAILY;COUNT=5',
    'LOCATION:Room',
  ];

  it('cancels or changes single days, replacing an EXDATE of the same day', () => {
    const result = run(
      calendar(
        ...vevent(
          'UID:s',
          'RECURRENCE-ID:20240503T090000',
          'DTSTART:20240503T140000',
          'DTEND:20240503T150000',
          '-SUMMARY',
        ),
        ...vevent(...series, 'EXDATE:20240503T090000'),
        ...vevent('UID:s', 'RECURRENCE-ID:20240502T090000', 'STATUS:CANCELLED', 'DTSTART:20240502T090000'),
      ),
    );
    expect(result.skipped).toEqual([]);
    const [task] = result.tasks;
    expect(task.recurrenceState!.exceptions['2024-05-02']).toEqual({ cancelled: true });
    const changed = task.recurrenceState!.exceptions['2024-05-03'].task!;
    expect(changed).toMatchObject({
      title: 'Standup',
      location: 'Room',
      scheduledStart: '2024-05-03T14:00:00',
      scheduledEnd: '2024-05-03T15:00:00',
      estimatedMinutes: 60,
      taskCategory: 'recurring',
      recurrenceFrequency: 'daily',
    });
    expect(changed).not.toHaveProperty('recurrenceState');
  });

  it.each([
    [
      ['RECURRENCE-ID:20240503T100000', 'DTSTART:20240503T140000'],
      'Override does not identify one original occurrence.',
    ],
    [
      ['RECURRENCE-ID:20240510T090000', 'DTSTART:20240510T140000'],
      'Override does not identify one original occurrence.',
    ],
    [
      ['RECURRENCE-ID;VALUE=DATE:20240503', 'DTSTART:20240503T140000'],
      'Override does not identify one original occurrence.',
    ],
    [
      ['RECURRENCE-ID;RANGE=THISANDFUTURE:20240503T090000', 'DTSTART:20240503T140000'],
      'Unsupported recurrence override.',
    ],
    [
      ['RECURRENCE-ID:20240503T090000', 'DTSTART:20240503T140000', 'RRULE:FREQ=DAILY'],
      'Unsupported recurrence override.',
    ],
    [
      ['RECURRENCE-ID:20240503T090000', 'DTSTART:20240503T140000', 'DURATION:P8D'],
      'Timed event exceeds seven days.',
    ],
  ])('takes the whole series out for %j', (lines, reason) => {
    const result = run(
      calendar(
        ...vevent(...series),
        ...vevent('UID:s', ...lines),
        ...vevent('UID:other', 'DTSTART:20240501T090000'),
      ),
    );
    expect(result.tasks.map((task) => task.title)).toEqual(['Meeting']);
    expect(result.skipped).toEqual([expect.objectContaining({ uid: 's', title: 'Standup', reason })]);
  });

  it('refuses a day changed twice, a one-off master, and reports orphans once', () => {
    const twice = run(
      calendar(
        ...vevent(...series),
        ...vevent('UID:s', 'RECURRENCE-ID:20240503T090000', 'DTSTART:20240503T140000'),
        ...vevent('UID:s', 'RECURRENCE-ID:20240503T090000', 'DTSTART:20240503T150000'),
        ...vevent('UID:s', 'RECURRENCE-ID:20240504T090000', 'DTSTART:20240504T150000'),
        ...vevent('UID:one', 'DTSTART:20240501T090000'),
        ...vevent('UID:one', 'RECURRENCE-ID:20240501T090000', 'DTSTART:20240501T100000'),
        ...vevent('UID:orphan', 'SUMMARY:Lost', 'RECURRENCE-ID:20240501T090000', 'DTSTART:20240501T100000'),
        ...vevent('UID:failed', 'DTSTART:20240230'),
        ...vevent('UID:failed', 'RECURRENCE-ID:20240501T090000', 'DTSTART:20240501T100000'),
        ...vevent('UID:keep', 'DTSTART:20240501T090000'),
      ),
    );
    expect(twice.tasks.map((task) => task.id)).toEqual(['task-3']);
    expect(twice.skipped.map((issue) => [issue.uid, issue.reason])).toEqual([
      ['failed', 'Invalid calendar date.'],
      ['s', 'Override does not identify one original occurrence.'],
      ['one', 'Unsupported recurrence override.'],
      ['orphan', 'A changed occurrence has no series in this file.'],
    ]);
    expect(twice.skipped[3]).toMatchObject({ title: 'Lost', code: 'unsupported-recurrence' });
  });

  it('moves an all-day series reminder to a changed all-day occurrence', () => {
    const result = run(
      calendar(
        ...vevent(
          'UID:d',
          'DTSTART;VALUE=DATE:20240501',
          'RRULE:FREQ=DAILY',
          'BEGIN:VALARM',
          'ACTION:DISPLAY',
          'TRIGGER:-PT15H',
          'END:VALARM',
        ),
        ...vevent('UID:d', 'RECURRENCE-ID;VALUE=DATE:20240510', 'DTSTART;VALUE=DATE:20240512'),
      ),
    );
    expect(result.tasks[0].reminderAt).toBe('2024-04-30T09:00:00');
    expect(result.tasks[0].recurrenceState!.exceptions['2024-05-10'].task).toMatchObject({
      scheduledStart: '2024-05-12',
      reminderAt: '2024-05-11T09:00:00',
    });
  });
});

describe('alarms', () => {
  const alarm = (...lines: string[]) => ['BEGIN:VALARM', ...lines, 'END:VALARM'];
  const timed = ['DTSTART:20240501T090000', 'DTEND:20240501T100000'];

  it.each([
    [[...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER:-PT15M')], { notificationLeadMinutes: 15 }, []],
    [[...timed, ...alarm('ACTION:audio', 'TRIGGER;RELATED=START:PT0S')], { notificationLeadMinutes: 0 }, []],
    [
      [...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER:PT15M')],
      { notificationLeadMinutes: undefined },
      ['Alarm requires a whole-minute lead time.'],
    ],
    [
      [...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER:-PT30S')],
      {},
      ['Alarm requires a whole-minute lead time.'],
    ],
    [
      [...timed, ...alarm('ACTION:EMAIL', 'TRIGGER:-PT15M')],
      {},
      ['Email and other non-display alarms are not imported.'],
    ],
    [
      [...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER:-PT15M', 'REPEAT:2', 'DURATION:PT5M')],
      { notificationLeadMinutes: 15 },
      ['Alarm repetitions are not imported.'],
    ],
    [[...timed, ...alarm('ACTION:DISPLAY')], {}, ['Unsupported calendar alarm.']],
    [[...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER;VALUE=PERIOD:x')], {}, ['Unsupported calendar alarm.']],
    [
      [...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER:-PT15M'), ...alarm('ACTION:DISPLAY', 'TRIGGER:-PT5M')],
      { notificationLeadMinutes: 15 },
      ['Only the first reminder before the start is imported.'],
    ],
    [
      [...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER;RELATED=END:PT0S')],
      { notificationNotifyAtEnd: true },
      [],
    ],
    [
      [
        ...timed,
        ...alarm('ACTION:DISPLAY', 'TRIGGER;RELATED=END:PT0S'),
        ...alarm('ACTION:DISPLAY', 'TRIGGER;RELATED=END:PT0S'),
      ],
      { notificationNotifyAtEnd: true },
      ['Unsupported end alarm.'],
    ],
    [
      ['DTSTART:20240501T090000', ...alarm('ACTION:DISPLAY', 'TRIGGER;RELATED=END:PT0S')],
      { notificationNotifyAtEnd: false },
      ['Unsupported end alarm.'],
    ],
    [
      [...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER;RELATED=END:-PT5M')],
      {},
      ['Only the first reminder before the start is imported.'],
    ],
    [[...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER:-P1DT1H')], { notificationLeadMinutes: 1500 }, []],
    [
      [...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER:-P8D')],
      {},
      ['Reminders more than seven days ahead are not imported.'],
    ],
    [
      [...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER;VALUE=DATE-TIME:20240501T010000Z')],
      { reminderAt: '2024-05-01T09:00:00', notificationLeadMinutes: 0 },
      [],
    ],
    [
      [...timed, ...alarm('ACTION:DISPLAY', 'TRIGGER;VALUE=DATE-TIME:20240501T010000')],
      {},
      ['Only one absolute UTC alarm on a single event is imported.'],
    ],
    [
      [...timed, 'RRULE:FREQ=DAILY', ...alarm('ACTION:DISPLAY', 'TRIGGER;VALUE=DATE-TIME:20240501T010000Z')],
      { reminderAt: undefined },
      ['Only one absolute UTC alarm on a single event is imported.'],
    ],
    [
      ['DTSTART;VALUE=DATE:20240501', ...alarm('ACTION:DISPLAY', 'TRIGGER:-PT15H')],
      { reminderAt: '2024-04-30T09:00:00' },
      [],
    ],
    [
      ['DTSTART;VALUE=DATE:20240501', ...alarm('ACTION:DISPLAY', 'TRIGGER:PT9H')],
      { reminderAt: '2024-05-01T09:00:00' },
      [],
    ],
    [
      ['DTSTART;VALUE=DATE:20240501', ...alarm('ACTION:DISPLAY', 'TRIGGER:PT24H')],
      { reminderAt: undefined },
      ['Only the first all-day reminder within seven days before the day is imported.'],
    ],
    [
      ['DTSTART;VALUE=DATE:20240501', ...alarm('ACTION:DISPLAY', 'TRIGGER:-P7DT1M')],
      {},
      ['Only the first all-day reminder within seven days before the day is imported.'],
    ],
    [
      [
        ...timed,
        ...alarm('ACTION:DISPLAY', 'TRIGGER:-PT15M'),
        ...alarm('ACTION:EMAIL', 'TRIGGER:-PT1M'),
        ...alarm('ACTION:PROCEDURE'),
      ],
      {},
      ['Email and other non-display alarms are not imported.'],
    ],
  ])('reads %j', (lines, expected, notes) => {
    const result = run(calendar(...vevent('UID:a', 'SUMMARY:A', ...lines)));
    for (const [key, value] of Object.entries(expected)) expect(result.tasks[0][key], key).toEqual(value);
    expect(result.adjusted).toEqual(
      notes.length > 0 ? [{ uid: 'a', title: 'A', code: 'invalid-event', reason: notes.join(' ') }] : [],
    );
  });

  it('counts a day-based lead in real minutes on a single event and refuses it on a series across daylight saving', () => {
    const options = { timeZone: 'America/New_York' };
    const single1 = run(
      calendar(...vevent('DTSTART:20240310T090000', ...alarm('ACTION:DISPLAY', 'TRIGGER:-P1D'))),
      options,
    );
    expect(single1.tasks[0].notificationLeadMinutes).toBe(1380);
    const series = run(
      calendar(
        ...vevent(
          'UID:s',
          'DTSTART:20240310T090000',
          'RRULE:FREQ=DAILY',
          ...alarm('ACTION:DISPLAY', 'TRIGGER:-P1D'),
        ),
      ),
      options,
    );
    expect(series.tasks[0].notificationLeadMinutes).toBeUndefined();
    expect(series.adjusted[0].reason).toBe(
      'A day-based reminder on a series across daylight saving is not imported.',
    );
    const steady = run(
      calendar(
        ...vevent('DTSTART:20240310T090000', 'RRULE:FREQ=DAILY', ...alarm('ACTION:DISPLAY', 'TRIGGER:-P1D')),
      ),
    );
    expect(steady.tasks[0].notificationLeadMinutes).toBe(1440);
  });
});

describe('time-zone definitions', () => {
  const newYork = [
    'BEGIN:VTIMEZONE',
    'TZID:America/New_York',
    'BEGIN:DAYLIGHT',
    'TZOFFSETFROM:-0500',
    'TZOFFSETTO:-0400',
    'DTSTART:20070311T020000',
    'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU',
    'END:DAYLIGHT',
    'BEGIN:STANDARD',
    'TZOFFSETFROM:-0400',
    'TZOFFSETTO:-0500',
    'DTSTART:20071104T020000',
    'RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU',
    'END:STANDARD',
    'END:VTIMEZONE',
  ];
  const event = (uid: string, zone = 'America/New_York') =>
    vevent(`UID:${uid}`, `DTSTART;TZID=${zone}:20240501T090000`);

  it('accepts a definition that matches the database', () => {
    const result = run(calendar(...newYork, ...event('a')));
    expect(result.tasks[0].scheduledStart).toBe('2024-05-01T21:00:00');
  });

  it.each([
    [
      (lines: string[]) => lines.map((line) => line.replace('BYDAY=2SU', 'BYDAY=1SU')),
      'VTIMEZONE differs from the system IANA time zone.',
    ],
    [
      (lines: string[]) => lines.map((line) => line.replace('TZOFFSETTO:-0400', 'TZOFFSETTO:-0430')),
      'VTIMEZONE differs from the system IANA time zone.',
    ],
    [
      (lines: string[]) => lines.slice(0, 8).concat('END:VTIMEZONE'),
      'VTIMEZONE does not match IANA over the imported date range.',
    ],
    [
      (lines: string[]) => lines.map((line) => line.replace('TZOFFSETFROM:-0500', 'TZOFFSETFROM:-05')),
      'Invalid VTIMEZONE offset.',
    ],
    [
      (lines: string[]) =>
        lines.map((line) => line.replace('DTSTART:20070311T020000', 'DTSTART:20070311T020000Z')),
      'Invalid VTIMEZONE observation.',
    ],
    [
      (lines: string[]) => lines.map((line) => line.replace('BYDAY=2SU', 'BYDAY=2SU;INTERVAL=2')),
      'Unsupported observance rule.',
    ],
    [
      (lines: string[]) => lines.map((line) => line.replace('BYMONTH=3;', 'BYMONTH=3,4;')),
      'Unsupported observance month.',
    ],
    [
      (lines: string[]) => lines.map((line) => line.replace('BYDAY=2SU', 'BYDAY=6SU')),
      'Unsupported observance weekday.',
    ],
    [
      (lines: string[]) => lines.map((line) => line.replace('BYDAY=2SU', 'BYDAY=2SU;UNTIL=20300101')),
      'Observance UNTIL must use UTC.',
    ],
    [
      (lines: string[]) =>
        lines.map((line) =>
          line.replace('BEGIN:STANDARD', 'BEGIN:X-OTHER').replace('END:STANDARD', 'END:X-OTHER'),
        ),
      'Unsupported VTIMEZONE component.',
    ],
    [
      (lines: string[]) => [...lines.slice(0, 6), 'RDATE:20080309T020000', ...lines.slice(6)],
      'Custom timezone recurrence is unsupported.',
    ],
    [(lines: string[]) => [...lines, ...lines], 'Repeated VTIMEZONE identifier.'],
  ])('skips the events of a definition that fails (%#)', (change, reason) => {
    const result = run(calendar(...change(newYork), ...event('a'), ...event('b', 'Asia/Tokyo')));
    expect(result.tasks.map((task) => task.scheduledStart)).toEqual(['2024-05-01T08:00:00']);
    expect(result.skipped).toEqual([{ uid: 'a', title: 'Meeting', code: 'unsupported-timezone', reason }]);
  });

  it('names an unknown zone of a definition that an event uses', () => {
    const mars = newYork.map((line) => line.replace('TZID:America/New_York', 'TZID:Mars/Olympus'));
    const result = run(calendar(...mars, ...event('a', 'Mars/Olympus'), ...event('b', 'Asia/Tokyo')));
    expect(result.skipped).toEqual([
      expect.objectContaining({ uid: 'a', reason: 'Unknown time zone Mars/Olympus.' }),
    ]);
  });

  it('matches a Windows zone definition with a fixed offset', () => {
    const tokyo = [
      'BEGIN:VTIMEZONE',
      'TZID:Tokyo Standard Time',
      'BEGIN:STANDARD',
      'DTSTART:16010101T000000',
      'TZOFFSETFROM:+0900',
      'TZOFFSETTO:+0900',
      'END:STANDARD',
      'END:VTIMEZONE',
    ];
    const result = run(calendar(...tokyo, ...event('a', 'Tokyo Standard Time')));
    expect(result.tasks[0].scheduledStart).toBe('2024-05-01T08:00:00');
  });
});

describeInTimeZones('calendar import in the computer zone', (zone) => {
  it('writes floating and zoned times as clock times of the computer zone', () => {
    const result = importCalendarIcs(
      calendar(
        ...vevent('DTSTART:20240501T090000'),
        ...vevent('DTSTART:20240501T090000Z'),
        ...vevent('DTSTART;VALUE=DATE:20240501'),
      ),
      { now: NOW },
    );
    const [floating, utc, day] = result.tasks;
    expect(floating.scheduledStart).toBe('2024-05-01T09:00:00');
    expect(new Date(utc.scheduledStart!).toISOString()).toBe('2024-05-01T09:00:00.000Z');
    expect(day.scheduledStart).toBe('2024-05-01');
    expect(zone).toBeTruthy();
  });
});
