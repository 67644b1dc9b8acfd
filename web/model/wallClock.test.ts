import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { formatWall, parseWall, wallFromFields } from './wallClock';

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
