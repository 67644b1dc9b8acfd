import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../testing/timeZones';
import { formatWall, instantFromWall, parseWall, wallFromFields } from './wallClock';

// The reader as it was written with a regular expression and a round trip through the writer.
const REFERENCE_FORM = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}):(\d{2}))?$/;
function referenceParse(text: string): number | null {
  const match = REFERENCE_FORM.exec(text);
  if (!match) return null;
  const fields = match.slice(1).map((part) => Number(part ?? 0));
  const wall = wallFromFields(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
  if (!Number.isFinite(wall)) return null;
  return formatWall(wall, text.length === 10) === text ? wall : null;
}

describe('wall clock texts', () => {
  it('are read as the round-tripping reader reads them', () => {
    const two = (max: number) => fc.integer({ min: 0, max }).map((n) => String(n).padStart(2, '0'));
    const text = fc
      .tuple(
        fc.constantFrom('2025', '2024', '0000', '0004', '0100', '1900', '2000', '9999', '20x5'),
        two(13),
        two(32),
        fc.option(fc.tuple(two(25), two(61), two(61))),
        fc.constantFrom('', 'Z', ' ', ':00'),
      )
      .map(([y, m, d, time, tail]) => `${y}-${m}-${d}${time ? `T${time.join(':')}` : ''}${tail}`);
    fc.assert(
      fc.property(text, (value) => {
        expect(parseWall(value)).toBe(referenceParse(value));
      }),
      { numRuns: 3000 },
    );
    for (const value of [
      '0000-02-29',
      '1900-02-29',
      '2000-02-29',
      '2025-01-01T24:00:00',
      '2025-01-01 10:00:00',
      'abcd-ef-gh',
    ])
      expect(parseWall(value), value).toBe(referenceParse(value));
    expect(parseWall(20250101)).toBeNull();
  });
});

// The field setters as the conversions were first written: every year as it is, through a date
// at local or UTC midnight first.
function referenceWall(
  year: number,
  month: number,
  day: number,
  hour: number,
  minute: number,
  second: number,
) {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, 0);
  return date.getTime();
}
function referenceDeviceInstant(wall: number): number {
  const date = new Date(wall);
  const local = new Date(2000, 0, 1);
  local.setFullYear(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate());
  local.setHours(date.getUTCHours(), date.getUTCMinutes(), date.getUTCSeconds(), 0);
  return local.getTime();
}

describeInTimeZones('wall clocks and device instants', () => {
  it('are made from fields as the setters make them, in every year and across zone changes', () => {
    // Days of New York's changes, the day Kiritimati skipped, the years Date.UTC reads otherwise.
    const day = fc.oneof(
      fc.constantFrom([2025, 3, 9], [2025, 11, 2], [1994, 12, 31], [1995, 1, 1], [2011, 12, 30]),
      fc.tuple(
        fc.integer({ min: 0, max: 9999 }),
        fc.integer({ min: 1, max: 12 }),
        fc.integer({ min: 1, max: 31 }),
      ),
    );
    const time = fc.tuple(
      fc.integer({ min: 0, max: 23 }),
      fc.integer({ min: 0, max: 59 }),
      fc.integer({ min: 0, max: 59 }),
    );
    fc.assert(
      fc.property(day, time, ([year, month, date], [hour, minute, second]) => {
        const wall = wallFromFields(year, month, date, hour, minute, second);
        expect(wall).toBe(referenceWall(year, month, date, hour, minute, second));
        const reference = referenceDeviceInstant(wall);
        expect(instantFromWall(wall, { kind: 'device' }, true)).toBe(reference);
        // Without the move out of a gap, a wall time that does not exist has no instant.
        const exact = instantFromWall(wall, { kind: 'device' });
        const local = new Date(reference);
        const seen = referenceWall(
          local.getFullYear(),
          local.getMonth() + 1,
          local.getDate(),
          local.getHours(),
          local.getMinutes(),
          local.getSeconds(),
        );
        expect(exact).toBe(seen === wall ? reference : null);
      }),
      { numRuns: 2000 },
    );
  });
});
