// Date logic is tested under several device time zones. Node re-reads
// process.env.TZ whenever it is assigned, so each block below switches the
// zone of this test process before its tests run and restores it afterwards.
// Vitest runs a file's tests one after another, and every test file in its
// own process, so a switch never leaks into another file. Nothing that
// depends on the zone may be computed while the blocks are being collected:
// build dates inside the tests.

import { afterAll, beforeAll, describe } from 'vitest';

export const testTimeZones = ['UTC', 'America/New_York', 'Asia/Taipei', 'Pacific/Kiritimati'] as const;

export function describeInTimeZones(
  name: string,
  body: (zone: string) => void,
  zones: readonly string[] = testTimeZones,
): void {
  for (const zone of zones) {
    describe(`${name} [TZ=${zone}]`, () => {
      let previous: string | undefined;
      beforeAll(() => {
        previous = process.env.TZ;
        process.env.TZ = zone;
      });
      afterAll(() => {
        if (previous === undefined) delete process.env.TZ;
        else process.env.TZ = previous;
      });
      body(zone);
    });
  }
}
