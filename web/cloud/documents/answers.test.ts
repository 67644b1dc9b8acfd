// The document pass over the client's real request path, with the backend's
// answers scripted one by one: answers of the wrong shape fail the pass with
// their own message and nothing reaches the account.

import { describe, expect, it } from 'vitest';
import { createSyncContext } from '../syncContext';
import { json, manualClock, scriptedTransport, type Step } from '../testing/scriptedTransport';
import { testCore, USER_A } from '../testing/fixtures';
import { syncAccountDocuments } from './pass';
import type { VersionCache } from './remote';

const version = (collection: string, key: string, revision = 1) => ({
  user_id: USER_A,
  collection,
  record_key: key,
  revision,
  deleted_at: null,
  updated_at: '2026-01-01T00:00:00.000Z',
});

/** The six collection listings, in the order the pass asks for them. */
function listings(rows: Partial<Record<string, unknown>> = {}): Step[] {
  return ['preferences', 'zorvi', 'today-order', 'parcel-history', 'drafts', 'desktop'].map((collection) =>
    json(200, rows[collection] ?? []),
  );
}

async function run(...steps: Step[]) {
  const transport = scriptedTransport(...steps);
  const core = testCore({ transport, clock: manualClock(), user: USER_A });
  const context = createSyncContext(core, {
    userId: USER_A,
    epoch: core.epoch,
    cache: {} as VersionCache,
    inCycle: false,
  });
  const before = core.store.getSnapshot().data.accounts[`supabase:${USER_A}`];
  const outcome = await syncAccountDocuments({ ...context, full: true, now: Date.now }).catch(
    (error: unknown) => error,
  );
  const after = core.store.getSnapshot().data.accounts[`supabase:${USER_A}`];
  return { outcome, transport, before, after };
}

describe('account-document pass against scripted answers', () => {
  it.each([
    ['a listing that is not a list', listings({ zorvi: { rows: [] } }), 'Invalid account backup page'],
    [
      'a listing with keys out of order',
      listings({ zorvi: [version('zorvi', 'b'), version('zorvi', 'a')] }),
      'Unordered account backup page',
    ],
    [
      'a row of another collection',
      listings({ zorvi: [version('today-order', '2026-01-01')] }),
      'Invalid account backup document',
    ],
    [
      'a payload batch missing a row',
      [...listings({ zorvi: [version('zorvi', 'c1')] }), json(200, [])],
      'Incomplete account backup payload batch',
    ],
    [
      'a payload row older than its listing',
      [
        ...listings({ zorvi: [version('zorvi', 'c1', 3)] }),
        json(200, [{ ...version('zorvi', 'c1', 2), payload: {} }]),
      ],
      'Invalid account backup payload batch',
    ],
    [
      'a payload row whose deletion differs from its listing',
      [
        ...listings({ zorvi: [version('zorvi', 'c1')] }),
        json(200, [
          { ...version('zorvi', 'c1'), payload: { id: 'c1' }, deleted_at: '2026-01-01T00:00:00.000Z' },
        ]),
      ],
      'Invalid account backup payload batch',
    ],
  ])('%s fails the pass', async (_label, steps, message) => {
    const { outcome, after } = await run(...steps);
    expect(outcome).toBeInstanceOf(Error);
    expect((outcome as Error).message).toBe(message);
    expect(after.chats).toEqual([]);
  });

  it('asks for payloads in one batch of the listed keys, quoted', async () => {
    const keys = ['a,b', 'c"d', 'e(f)'];
    const { transport } = await run(
      ...listings({ preferences: keys.map((key) => version('preferences', key)) }),
      json(
        200,
        keys.map((key) => ({ ...version('preferences', key), payload: 1 })),
      ),
      json(200, []),
    );
    const batch = transport.calls[6].url;
    expect(decodeURIComponent(batch.slice(batch.indexOf('record_key=in.') + 'record_key=in.'.length))).toBe(
      '("a,b","c\\"d","e(f)")&limit=3',
    );
  });
});
