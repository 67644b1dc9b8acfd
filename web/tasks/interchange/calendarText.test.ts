import { describe, expect, it } from 'vitest';
import { CalendarImportError } from './calendarError';
import {
  readCalendarText,
  readDuration,
  readTextValue,
  singleProperty,
  type CalendarProperty,
} from './calendarText';

const calendar = (...lines: string[]) =>
  ['BEGIN:VCALENDAR', 'VERSION:2.0', ...lines, 'END:VCALENDAR'].join('\r\n');

function failure(run: () => unknown): { code: string; detail: string; fatal: boolean } {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(CalendarImportError);
    const { code, detail, fatal } = error as CalendarImportError;
    return { code, detail, fatal };
  }
  throw new Error('expected a failure');
}

const property = (value: string, params: Record<string, string> = {}): CalendarProperty => ({
  name: 'SUMMARY',
  params: new Map(Object.entries(params)),
  value,
});

describe('content lines and components', () => {
  it('reads a byte-order mark, CRLF, lone CR and lines folded with a space or a tab', () => {
    const text =
      '\uFEFFBEGIN:VCALENDAR\r\nVERSION:2.0\rBEGIN:VEVENT\nSUMMARY:Lo\r\n ng\r\n\ttitle\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n';
    const root = readCalendarText(text);
    expect(root.name).toBe('VCALENDAR');
    expect(root.children[0].name).toBe('VEVENT');
    expect(singleProperty(root.children[0], 'SUMMARY')?.value).toBe('Longtitle');
  });

  it('splits a line at the first colon after a quoted parameter and reads caret escapes', () => {
    const root = readCalendarText(
      calendar(
        'BEGIN:VEVENT',
        'dtstart;tzid="Zone:With;Colon";X-NOTE=a^nb^\'c^^:20240501T090000',
        'END:VEVENT',
      ),
    );
    const start = root.children[0].properties[0];
    expect(start.name).toBe('DTSTART');
    expect(start.params.get('TZID')).toBe('Zone:With;Colon');
    expect(start.params.get('X-NOTE')).toBe('a\nb"c^');
    expect(start.value).toBe('20240501T090000');
  });

  it('nests components in file order, names upper-cased', () => {
    const root = readCalendarText(
      calendar(
        'begin:vevent',
        'BEGIN:VALARM',
        'ACTION:DISPLAY',
        'END:VALARM',
        'end:VEVENT',
        'BEGIN:VTODO',
        'END:VTODO',
      ),
    );
    expect(root.children.map((child) => child.name)).toEqual(['VEVENT', 'VTODO']);
    expect(root.children[0].children[0].name).toBe('VALARM');
  });

  it.each([
    ['a NUL character', calendar('X-A:a\u0000b'), 'invalid-calendar', 'Calendar contains a null byte.'],
    [
      'a continuation first',
      ' BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR',
      'invalid-calendar',
      'Invalid folded line.',
    ],
    ['a line without colon', calendar('SUMMARY'), 'invalid-calendar', 'Invalid content line.'],
    ['a colon first', calendar(':value'), 'invalid-calendar', 'Invalid content line.'],
    ['an open quote', calendar('X-A;P="a:b'), 'invalid-calendar', 'Invalid content line.'],
    ['a bad property name', calendar('X_A:b'), 'invalid-calendar', 'Invalid property name.'],
    ['a parameter without =', calendar('X-A;P:b'), 'invalid-calendar', 'Invalid property parameter.'],
    ['a parameter with = first', calendar('X-A;=P:b'), 'invalid-calendar', 'Invalid property parameter.'],
    ['a repeated parameter', calendar('X-A;P=1;p=2:b'), 'invalid-calendar', 'Repeated or invalid parameter.'],
    ['a bad parameter name', calendar('X-A;P Q=1:b'), 'invalid-calendar', 'Repeated or invalid parameter.'],
    [
      'BEGIN with a parameter',
      calendar('BEGIN;X=1:VEVENT', 'END:VEVENT'),
      'invalid-calendar',
      'Invalid component.',
    ],
    [
      'BEGIN with a bad name',
      calendar('BEGIN:V EVENT', 'END:V EVENT'),
      'invalid-calendar',
      'Invalid component.',
    ],
    ['END without BEGIN', calendar('END:VEVENT'), 'invalid-calendar', 'Components do not match.'],
    [
      'END of another component',
      calendar('BEGIN:VEVENT', 'END:VTODO'),
      'invalid-calendar',
      'Components do not match.',
    ],
    [
      'an open component',
      'BEGIN:VCALENDAR\r\nVERSION:2.0',
      'invalid-calendar',
      'Expected one complete VCALENDAR.',
    ],
    [
      'two calendars',
      calendar() + '\r\n' + calendar(),
      'invalid-calendar',
      'Expected one complete VCALENDAR.',
    ],
    ['a property outside', 'X-A:b\r\n' + calendar(), 'invalid-calendar', 'Expected one complete VCALENDAR.'],
    ['another root', 'BEGIN:VEVENT\r\nEND:VEVENT', 'invalid-calendar', 'Expected one complete VCALENDAR.'],
    ['an empty file', '', 'invalid-calendar', 'Expected one complete VCALENDAR.'],
    [
      'version 1.0',
      'BEGIN:VCALENDAR\r\nVERSION:1.0\r\nEND:VCALENDAR',
      'invalid-calendar',
      'Only iCalendar version 2.0 is supported.',
    ],
    [
      'no version',
      'BEGIN:VCALENDAR\r\nEND:VCALENDAR',
      'invalid-calendar',
      'Only iCalendar version 2.0 is supported.',
    ],
    ['a repeated version', calendar('VERSION:2.0'), 'invalid-event', 'Repeated VERSION.'],
    [
      'a cancellation',
      calendar('METHOD:cancel'),
      'invalid-event',
      'Cancellation messages cannot be imported as new tasks.',
    ],
    [
      'a CR-only file without version',
      'BEGIN:VCALENDAR\rEND:VCALENDAR\r',
      'invalid-calendar',
      'Only iCalendar version 2.0 is supported.',
    ],
  ])('refuses %s', (_name, text, code, detail) => {
    expect(failure(() => readCalendarText(text))).toEqual({ code, detail, fatal: false });
  });

  it('allows seven levels of components and refuses the eighth', () => {
    const nest = (depth: number) => {
      const names = Array.from({ length: depth }, (_, i) => `X-L${i}`);
      return calendar(...names.map((n) => `BEGIN:${n}`), ...names.reverse().map((n) => `END:${n}`));
    };
    expect(() => readCalendarText(nest(6))).not.toThrow();
    expect(failure(() => readCalendarText(nest(7))).detail).toBe('Invalid component.');
  });

  it('measures the size limits in UTF-8 octets, lines and unfolded characters', () => {
    // Lines of two-octet characters, padded with ASCII to an exact UTF-8 length.
    const filler = (octets: number) => {
      const lines = Array.from({ length: 65 }, () => `X-A:${'é'.repeat(40_000)}`);
      const text = calendar(...lines, 'X-B:');
      const size = new TextEncoder().encode(text).length;
      return calendar(...lines, `X-B:${'a'.repeat(octets - size)}`);
    };
    expect(() => readCalendarText(filler(5_242_880))).not.toThrow();
    expect(failure(() => readCalendarText(filler(5_242_881)))).toMatchObject({
      code: 'too-large',
      detail: 'Calendar file exceeds 5 MB.',
    });
    const lines = Array.from({ length: 100_000 - 3 }, () => 'X-A:b');
    expect(() => readCalendarText(calendar(...lines))).not.toThrow();
    expect(() => readCalendarText(`${calendar(...lines)}\r\n`)).not.toThrow();
    expect(failure(() => readCalendarText(calendar(...lines, 'X-A:b'))).detail).toBe(
      'Too many content lines.',
    );
    const folded = ['X-A:', ...Array.from({ length: 1000 }, () => ' ' + 'a'.repeat(100))];
    expect(failure(() => readCalendarText(calendar(...folded))).detail).toBe(
      'A calendar field is too large.',
    );
    expect(() => readCalendarText(calendar('X-A:' + 'a'.repeat(99_990)))).not.toThrow();
  });

  it('refuses a repeated single-valued property when it is read, and ignores repeats of others', () => {
    const root = readCalendarText(
      calendar('BEGIN:VEVENT', 'ATTENDEE:a', 'ATTENDEE:b', 'SUMMARY:x', 'SUMMARY:y', 'END:VEVENT'),
    );
    expect(failure(() => singleProperty(root.children[0], 'SUMMARY'))).toEqual({
      code: 'invalid-event',
      detail: 'Repeated SUMMARY.',
      fatal: false,
    });
    expect(singleProperty(root.children[0], 'LOCATION')).toBeUndefined();
  });
});

describe('text values', () => {
  it.each([
    ['a\\,b\\;c\\\\d', 'a,b;c\\d'],
    ['one\\ntwo\\Nthree', 'one\ntwo\nthree'],
    ['\\x stays', '\\x stays'],
    ['trailing\\', 'trailing\\'],
    ['\\\\n', '\\n'],
  ])('unescapes %s', (raw, text) => {
    expect(readTextValue(property(raw))).toBe(text);
  });

  it('reads nothing as empty and ignores other parameters, but refuses encodings', () => {
    expect(readTextValue(undefined)).toBe('');
    expect(readTextValue(property('Hi', { LANGUAGE: 'en', CHARSET: 'utf-8' }))).toBe('Hi');
    for (const params of [{ ENCODING: 'QUOTED-PRINTABLE' }, { CHARSET: 'ISO-8859-1' }] as Record<
      string,
      string
    >[]) {
      expect(failure(() => readTextValue(property('x', params)))).toEqual({
        code: 'invalid-event',
        detail: 'Unsupported text encoding.',
        fatal: false,
      });
    }
  });
});

describe('durations', () => {
  it.each([
    ['P2W', false, { days: 14, seconds: 0, negative: false }],
    ['PT90M', false, { days: 0, seconds: 5400, negative: false }],
    ['P1DT2H3M4S', false, { days: 1, seconds: 7384, negative: false }],
    ['P0D', false, { days: 0, seconds: 0, negative: false }],
    ['-PT5M', true, { days: 0, seconds: 300, negative: true }],
    ['+P1D', true, { days: 1, seconds: 0, negative: false }],
    ['P3660D', false, { days: 3660, seconds: 0, negative: false }],
    ['PT316224000S', false, { days: 0, seconds: 316_224_000, negative: false }],
  ])('reads %s', (text, trigger, expected) => {
    expect(readDuration(text, trigger)).toMatchObject(expected);
  });

  it.each([['PT'], ['P'], ['P1W2D'], ['-PT5M'], ['P1DT'], ['PT1H2S3M'], ['p1d'], ['P1.5D'], ['P-1D'], ['']])(
    'refuses %s',
    (text) => {
      expect(failure(() => readDuration(text))).toEqual({
        code: 'invalid-event',
        detail: 'Unsupported duration.',
        fatal: false,
      });
    },
  );

  it.each([['P3661D'], ['P523W'], ['PT316224001S'], ['P99999999999999999999D']])(
    'refuses %s as too long',
    (text) => {
      expect(failure(() => readDuration(text))).toMatchObject({
        code: 'too-large',
        detail: 'Event duration is too long.',
      });
    },
  );
});
