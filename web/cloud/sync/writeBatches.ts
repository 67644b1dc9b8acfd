// Splitting a write of many rows into requests the backend accepts: it
// refuses a write of more than 10,000 rows and a body of more than 16 MB.
// Batches stay well below both, so one slow batch never meets the server's
// statement timeout either.

/** Rows per write request. */
export const WRITE_BATCH_ROWS = 1_000;
/** JSON text per write request. */
export const WRITE_BATCH_BYTES = 4 * 1024 * 1024;

export interface BatchLimits {
  rows: number;
  bytes: number;
}

/**
 * The rows in order, cut into batches of at most `limits.rows` rows and
 * `limits.bytes` characters of JSON text (a single larger row goes alone).
 */
export function writeBatches<T>(
  rows: readonly T[],
  limits: BatchLimits = { rows: WRITE_BATCH_ROWS, bytes: WRITE_BATCH_BYTES },
): T[][] {
  const batches: T[][] = [];
  let current: T[] = [];
  let size = 2;
  for (const row of rows) {
    const length = JSON.stringify(row).length + 1;
    if (current.length > 0 && (current.length >= limits.rows || size + length > limits.bytes)) {
      batches.push(current);
      current = [];
      size = 2;
    }
    current.push(row);
    size += length;
  }
  if (current.length > 0) batches.push(current);
  return batches;
}

/**
 * Sends every batch of `rows` through `send` in order and answers the rows
 * the backend answered, all batches together. A failing batch stops the
 * rest: batches already sent stay written (each is an upsert the next
 * attempt repeats harmlessly).
 */
export async function sendInBatches<T>(
  rows: readonly T[],
  send: (batch: T[]) => Promise<unknown>,
  limits?: BatchLimits,
): Promise<unknown[]> {
  const stored: unknown[] = [];
  for (const batch of writeBatches(rows, limits)) {
    const answer = await send(batch);
    if (Array.isArray(answer)) for (const row of answer) stored.push(row);
  }
  return stored;
}
