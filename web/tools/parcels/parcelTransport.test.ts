import { describe, expect, it } from 'vitest';
// The transport is tested on the real cloud client core over a scripted connection.
import {
  cancelRequests,
  ensure,
  subscribe,
  userId,
  request,
  USER_A,
  testCore,
  hang,
  json,
  manualClock,
  scriptedTransport,
  settle,
  type CloudCore,
} from '../../cloud/testing';
import { isParcelErrorCode } from './parcelErrors';
import { PARCEL_RPC_TIMEOUT_MS, parcelTransport, type ParcelCloud } from './parcelTransport';

function clientOf(core: CloudCore): ParcelCloud {
  return {
    getSnapshot: () => core.state,
    subscribe: (listener) => subscribe(core, listener),
    userId: () => userId(core),
    ensure: (epoch, owner) => ensure(core, epoch, owner),
    request: (path, options) => request(core, path, options),
    core,
  };
}

async function failure(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => null,
    (error: unknown) => error,
  );
}

describe('the parcel transport', () => {
  it('posts the procedure with its body and answers the parsed JSON', async () => {
    const transport = scriptedTransport(json(200, { consentVersion: 1 }));
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    const call = parcelTransport(clientOf(core));
    await expect(call('get_parcel_sharing_snapshot', { p_after: null })).resolves.toEqual({
      consentVersion: 1,
    });
    expect(transport.calls[0].url).toBe('https://backend.test/rest/v1/rpc/get_parcel_sharing_snapshot');
    expect(transport.calls[0].method).toBe('POST');
    expect(transport.calls[0].body).toBe('{"p_after":null}');
  });

  it('gives up after 8 seconds with timeout', async () => {
    const clock = manualClock();
    const core = testCore({ transport: scriptedTransport(hang), clock, user: USER_A });
    const pending = failure(
      parcelTransport(clientOf(core))('retire_shared_parcel', { p_source_task_id: 't' }),
    );
    await settle();
    clock.advance(PARCEL_RPC_TIMEOUT_MS - 1);
    await settle();
    clock.advance(1);
    expect(isParcelErrorCode(await pending, 'timeout')).toBe(true);
  });

  it('needs the signed-in user to own the workspace, and drops an answer after an account change', async () => {
    const signedOut = testCore({ transport: scriptedTransport(), clock: manualClock() });
    expect(
      isParcelErrorCode(await failure((async () => parcelTransport(clientOf(signedOut)))()), 'auth'),
    ).toBe(true);

    const transport = scriptedTransport(hang);
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    const pending = failure(parcelTransport(clientOf(core))('publish_shared_parcel', {}));
    await settle();
    cancelRequests(core);
    expect(isParcelErrorCode(await pending, 'accountChanged')).toBe(true);
  });
});
