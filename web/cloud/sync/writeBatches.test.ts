import { describe, expect, it } from 'vitest';
import { sendInBatches, writeBatches } from './writeBatches';

const rows = (n: number, size = 1) => Array.from({ length: n }, (_, i) => ({ i, text: 'x'.repeat(size) }));
const sizes = (batches: unknown[][]) => batches.map((batch) => batch.length);

describe('write batches', () => {
  it.each([
    ['none', rows(0), { rows: 3, bytes: 1e6 }, []],
    ['fewer than a batch', rows(2), { rows: 3, bytes: 1e6 }, [2]],
    ['exactly a batch', rows(3), { rows: 3, bytes: 1e6 }, [3]],
    ['one over', rows(4), { rows: 3, bytes: 1e6 }, [3, 1]],
    // Each row is about 120 characters of JSON: two fit in 300.
    ['cut by size before count', rows(5, 100), { rows: 10, bytes: 300 }, [2, 2, 1]],
    ['a row larger than the size limit goes alone', rows(2, 1_000), { rows: 10, bytes: 300 }, [1, 1]],
  ])('%s', (_name, input, limits, expected) => {
    const batches = writeBatches(input, limits);
    expect(sizes(batches)).toEqual(expected);
    expect(batches.flat()).toEqual(input);
    for (const batch of batches)
      if (batch.length > 1) expect(JSON.stringify(batch).length).toBeLessThanOrEqual(limits.bytes);
  });

  it('answers the rows of every batch in order, and stops at the first batch that fails', async () => {
    const sent: number[] = [];
    const stored = await sendInBatches(rows(5), async (batch) => (sent.push(batch.length), batch), {
      rows: 2,
      bytes: 1e6,
    });
    expect([sent, stored.length]).toEqual([[2, 2, 1], 5]);
    let calls = 0;
    const failing = sendInBatches(
      rows(5),
      async () => {
        calls += 1;
        if (calls === 2) throw new Error('refused');
        return [];
      },
      { rows: 2, bytes: 1e6 },
    );
    await expect(failing).rejects.toThrow('refused');
    expect(calls).toBe(2);
  });
});
