import { afterEach, describe, expect, it } from 'vitest';
import { cancelRequests } from '../core';
import { DesktopCloudError } from '../errors';
import { quotedList, withQuery } from '../query';
import { base, probeEndpoints, request, rpc, type RequestOptions } from '../request';
import type { AuthSession } from '../types';
import {
  DEAD_ORIGIN,
  PASSWORD,
  backend,
  backendCore,
  clearFaults,
  injectFault,
  signIn,
  signUp,
  uniqueEmail,
  type Fault,
} from './harness';

async function failure(promise: Promise<unknown>): Promise<DesktopCloudError> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof DesktopCloudError) return error;
    throw error;
  }
  throw new Error('expected a failure');
}

interface TaskRow {
  id: string;
  title: string;
  updated_at: string;
}

const RETURN_ROWS = { Prefer: 'return=representation' };

afterEach(clearFaults);

describe('request wrapper against the backend', () => {
  it('signs up, reads its own user and refuses a wrong password as auth', async () => {
    const core = backendCore();
    const { email, session } = await signUp(core, 'who');
    expect(await request(core, '/auth/v1/user')).toMatchObject({ id: session.user.id, email });

    const wrong = await failure(
      request(core, '/auth/v1/token?grant_type=password', {
        method: 'POST',
        body: { email, password: 'not the password' },
        anonymous: true,
      }),
    );
    expect([wrong.code, wrong.status]).toEqual(['auth', 400]);
    const again = await failure(
      request(core, '/auth/v1/signup', {
        method: 'POST',
        body: { email, password: PASSWORD },
        anonymous: true,
      }),
    );
    expect([again.code, again.status]).toEqual(['invalid', 422]);
    const granted = await request<AuthSession>(core, '/auth/v1/token?grant_type=password', {
      method: 'POST',
      body: { email, password: PASSWORD },
      anonymous: true,
    });
    expect(granted.user.id).toBe(session.user.id);
  });

  it('reads and guards rows whose ids and stamps need encoding, through the one query helper', async () => {
    const core = backendCore();
    const { session } = await signUp(core, 'rows');
    const userId = session.user.id;
    const ids = ['a&user_id=eq.x', 'b,c', 'call(1)', '100%', 'q"uote\\', 'plus+sign', 'sp ace', '__proto__'];
    const created = await request<TaskRow[]>(core, '/rest/v1/tasks', {
      method: 'POST',
      body: ids.map((id) => ({ user_id: userId, id, title: `title of ${id}` })),
      headers: RETURN_ROWS,
    });
    expect(created.map((row) => row.id).sort()).toEqual([...ids].sort());

    for (const row of created) {
      const [one] = await request<TaskRow[]>(
        core,
        withQuery('/rest/v1/tasks', [
          ['select', 'id,title,updated_at'],
          ['id', `eq.${row.id}`],
          ['user_id', `eq.${userId}`],
        ]),
      );
      expect(one).toEqual({ id: row.id, title: `title of ${row.id}`, updated_at: row.updated_at });
    }
    const listed = await request<TaskRow[]>(
      core,
      withQuery('/rest/v1/tasks', [
        ['select', 'id'],
        ['id', `in.${quotedList(ids)}`],
        ['order', 'id.asc'],
      ]),
    );
    expect(listed.map((row) => row.id)).toEqual([...ids].sort((a, b) => (a < b ? -1 : 1)));

    // A guarded change: the stamp as the backend wrote it (with its "+00:00") matches exactly one row.
    const target = created.find((row) => row.id === 'plus+sign')!;
    expect(target.updated_at).toContain('+');
    const guarded = (stamp: string) =>
      request<TaskRow[]>(
        core,
        withQuery('/rest/v1/tasks', [
          ['id', `eq.${target.id}`],
          ['user_id', `eq.${userId}`],
          ['updated_at', `eq.${stamp}`],
        ]),
        {
          method: 'PATCH',
          body: { title: 'changed', updated_at: '2030-01-01T00:00:00.000Z' },
          headers: RETURN_ROWS,
        },
      );
    expect(await guarded(target.updated_at)).toHaveLength(1);
    expect(await guarded(target.updated_at)).toEqual([]);
  });

  it.each<{ name: string; path: string; options?: RequestOptions; code: string; status: number }>([
    {
      name: 'a duplicate key',
      path: '/rest/v1/tasks',
      options: { method: 'POST', body: { id: 'dup', title: 'x' } },
      code: 'conflict',
      status: 409,
    },
    { name: 'an unknown table', path: '/rest/v1/no_such_table?select=*', code: 'server', status: 404 },
    { name: 'a malformed filter', path: '/rest/v1/tasks?id=zz.1', code: 'invalid', status: 400 },
    { name: 'an unknown column', path: '/rest/v1/tasks?select=nope', code: 'invalid', status: 400 },
    {
      name: 'an unknown procedure',
      path: '/rest/v1/rpc/no_such_procedure',
      options: { method: 'POST', body: {} },
      code: 'server',
      status: 404,
    },
  ])('maps $name to $code', async ({ path, options, code, status }) => {
    const core = backendCore();
    const { session } = await signUp(core, 'errors');
    if (code === 'conflict') {
      await request(core, '/rest/v1/tasks', {
        method: 'POST',
        body: { user_id: session.user.id, id: 'dup', title: 'x' },
      });
    }
    const error = await failure(request(core, path, options));
    expect([error.code, error.status]).toEqual([code, status]);
  });

  it('refuses a forged token as auth', async () => {
    const core = backendCore();
    const { session } = await signUp(core, 'forged');
    const [head, body] = session.access_token.split('.');
    core.session = { ...session, access_token: `${head}.${body}.${'A'.repeat(43)}` };
    const error = await failure(request(core, '/rest/v1/tasks?select=id'));
    expect([error.code, error.status]).toEqual(['auth', 401]);
  });

  it('maps an e-mail change to an address in use as emailTaken, and a second change within a minute as rateLimit', async () => {
    const other = backendCore();
    const taken = (await signUp(other, 'taken')).email;
    const core = backendCore();
    await signUp(core, 'mover');
    const change = (email: string) =>
      request(
        core,
        withQuery('/auth/v1/user', [['redirect_to', 'https://quillora.example/email-confirmed']]),
        {
          method: 'PUT',
          body: { email },
        },
      );
    const inUse = await failure(change(taken));
    expect([inUse.code, inUse.status]).toEqual(['emailTaken', 422]);
    await change(uniqueEmail('new'));
    const tooSoon = await failure(change(uniqueEmail('newer')));
    expect([tooSoon.code, tooSoon.status]).toEqual(['rateLimit', 429]);
  });

  it('carries the storage failure of an object path', async () => {
    const core = backendCore();
    const { session } = await signUp(core, 'storage');
    const missing = await failure(
      request(core, `/storage/v1/object/quillora-attachments/${session.user.id}/none.jpg`, { binary: true }),
    );
    expect(missing.code).toBe('server');
    expect(missing.storage?.statusCode).toBe('404');
    const elsewhere = await failure(
      request(core, '/storage/v1/object/quillora-attachments/7c9e6679-7425-40de-944b-e07fc1f90ae7/x.jpg', {
        method: 'POST',
        rawBody: new Uint8Array([1, 2, 3]),
        headers: { 'Content-Type': 'image/jpeg' },
      }),
    );
    expect(elsewhere.storage?.message).not.toBe('');
  });

  it('calls a procedure of the signed-in user', async () => {
    const core = backendCore();
    await signUp(core, 'rpc');
    const error = await failure(rpc(core, 'no_such_procedure', {}));
    expect([error.code, error.status]).toEqual(['server', 404]);
  });
});

describe('failover across three backend instances', () => {
  const [first, second, third] = backend.origins;

  it('moves a read of the user past a gateway failure and avoids the failed instance afterwards', async () => {
    const core = backendCore({ relays: backend.origins });
    const { session } = await signUp(core, 'failover');
    await injectFault(first, {
      kind: 'status',
      method: 'GET',
      path: '/auth/v1/user',
      status: 503,
      with_ref: false,
    });
    expect(await request(core, '/auth/v1/user')).toMatchObject({ id: session.user.id });
    expect(core.endpointFailedUntil.has(first)).toBe(true);
    expect(base(core)).toBe(second);
    // A token refresh is never retried elsewhere.
    await injectFault(second, {
      kind: 'status',
      method: 'POST',
      path: '/auth/v1/token',
      status: 503,
      with_ref: false,
    });
    const refresh = await failure(
      request(core, '/auth/v1/token?grant_type=refresh_token', {
        method: 'POST',
        body: { refresh_token: session.refresh_token },
        anonymous: true,
      }),
    );
    expect([refresh.code, refresh.status]).toEqual(['server', 503]);
    expect(base(core)).toBe(third);
  });

  it('signs in on the third instance when the first two drop the connection', async () => {
    const core = backendCore({ relays: backend.origins });
    const { email, session } = await signUp(core, 'drops');
    for (const origin of [first, second]) {
      await injectFault(origin, { kind: 'drop_before', method: 'POST', path: '/auth/v1/token' });
    }
    const granted = await request<AuthSession>(core, '/auth/v1/token?grant_type=password', {
      method: 'POST',
      body: { email, password: PASSWORD },
      anonymous: true,
    });
    expect(granted.user.id).toBe(session.user.id);
    expect(base(core)).toBe(third);
  });

  it('retries a slow instance on the next one with a fresh timer, and skips a refused connection', async () => {
    const core = backendCore({ relays: [DEAD_ORIGIN, first, second] });
    signIn(core, (await signUp(backendCore(), 'slow')).session);
    await injectFault(first, { kind: 'delay', method: 'GET', path: '/auth/v1/user', delay_ms: 1_500 });
    const user = await request<{ id: string }>(core, '/auth/v1/user', { timeout: 700 });
    expect(user.id).toBe(core.session!.user.id);
    expect([...core.endpointFailedUntil.keys()].sort()).toEqual([DEAD_ORIGIN, first].sort());
    expect(base(core)).toBe(second);
  });

  it('probes every instance once and penalises only the unreachable one', async () => {
    const core = backendCore({ relays: [DEAD_ORIGIN, ...backend.origins] });
    await probeEndpoints(core);
    expect([...core.endpointFailedUntil.keys()]).toEqual([DEAD_ORIGIN]);
    expect(base(core)).toBe(first);
  });
});

describe('error table through the test switch', () => {
  const origin = backend.origins[0];
  const rows: {
    name: string;
    fault: Fault;
    path?: string;
    options?: RequestOptions;
    code: string;
    status: number;
    penalised: boolean;
  }[] = [
    {
      name: 'a connection dropped before the answer',
      fault: { kind: 'drop_before' },
      code: 'network',
      status: 0,
      penalised: true,
    },
    {
      name: 'a 502 from a gateway',
      fault: { kind: 'status', status: 502, with_ref: false },
      code: 'server',
      status: 502,
      penalised: true,
    },
    {
      name: 'a 503 from a gateway',
      fault: { kind: 'status', status: 503, with_ref: false },
      code: 'server',
      status: 503,
      penalised: true,
    },
    {
      name: 'a 504 from a gateway',
      fault: { kind: 'status', status: 504, with_ref: false },
      code: 'server',
      status: 504,
      penalised: true,
    },
    {
      name: 'a 503 of the backend itself',
      fault: { kind: 'status', status: 503 },
      code: 'server',
      status: 503,
      penalised: false,
    },
    {
      name: 'a forced 401',
      fault: { kind: 'status', status: 401 },
      code: 'auth',
      status: 401,
      penalised: false,
    },
    {
      name: 'a forced 409',
      fault: { kind: 'status', status: 409 },
      code: 'conflict',
      status: 409,
      penalised: false,
    },
    {
      name: 'a forced 429',
      fault: { kind: 'status', status: 429 },
      code: 'server',
      status: 429,
      penalised: false,
    },
    {
      name: 'a forced 500',
      fault: { kind: 'status', status: 500 },
      code: 'server',
      status: 500,
      penalised: false,
    },
    {
      name: 'an OK answer that is not JSON',
      fault: { kind: 'non_json' },
      code: 'format',
      status: 200,
      penalised: false,
    },
    {
      name: 'an error answer that is not JSON',
      fault: { kind: 'non_json', status: 500 },
      code: 'server',
      status: 500,
      penalised: false,
    },
    {
      name: 'a removed table',
      fault: { kind: 'removed_table', table: 'mood_entries' },
      path: '/rest/v1/mood_entries?select=*',
      code: 'server',
      status: 404,
      penalised: false,
    },
    {
      name: 'a 429 on an e-mail change',
      fault: { kind: 'status', status: 429, method: 'PUT', path: '/auth/v1/user' },
      path: '/auth/v1/user?redirect_to=https%3A%2F%2Fquillora.example%2F',
      options: { method: 'PUT', body: { email: 'x@example.test' } },
      code: 'rateLimit',
      status: 429,
      penalised: false,
    },
    {
      name: 'a full quota',
      fault: { kind: 'full_quota' },
      path: 'upload',
      options: { method: 'POST', rawBody: new Uint8Array([1]), headers: { 'Content-Type': 'image/jpeg' } },
      code: 'server',
      status: 403,
      penalised: false,
    },
  ];

  it.each(rows)('$name gives $code', async ({ fault, path, options, code, status, penalised }) => {
    const core = backendCore();
    const { session } = await signUp(core, 'faults');
    const target =
      path === 'upload'
        ? `/storage/v1/object/quillora-attachments/${session.user.id}/a.jpg`
        : (path ?? '/rest/v1/tasks?select=id');
    await injectFault(origin, { path: target.split('?')[0], ...fault });
    const error = await failure(request(core, target, options));
    expect([error.code, error.status]).toEqual([code, status]);
    expect(core.endpointFailedUntil.has(origin)).toBe(penalised);
    if (path === 'upload') expect(error.storage?.error).not.toBe('');
  });

  it('reports a write whose answer was dropped as network, though the backend applied it', async () => {
    const core = backendCore();
    const { session } = await signUp(core, 'after');
    await injectFault(origin, { kind: 'drop_after', method: 'POST', path: '/rest/v1/tasks' });
    const error = await failure(
      request(core, '/rest/v1/tasks', {
        method: 'POST',
        body: { user_id: session.user.id, id: 'kept', title: 'k' },
      }),
    );
    expect(error.code).toBe('network');
    expect(await request(core, '/rest/v1/tasks?select=id')).toEqual([{ id: 'kept' }]);
  });

  it('answers the empty list of a guarded write that matched nothing, for the caller to count', async () => {
    const core = backendCore();
    const { session } = await signUp(core, 'zero');
    await request(core, '/rest/v1/tasks', {
      method: 'POST',
      body: { user_id: session.user.id, id: 'z', title: 'z' },
    });
    await injectFault(origin, { kind: 'zero_rows', method: 'PATCH', path: '/rest/v1/tasks' });
    expect(
      await request(core, '/rest/v1/tasks?id=eq.z', {
        method: 'PATCH',
        body: { title: 'y' },
        headers: RETURN_ROWS,
      }),
    ).toEqual([]);
  });

  it('tells its own time-out from a caller abort and from a sign-out, on a slow answer', async () => {
    const core = backendCore();
    const { session } = await signUp(core, 'slow');
    const slow = () =>
      injectFault(origin, { kind: 'delay', method: 'GET', path: '/rest/v1/tasks', delay_ms: 1_200 });

    await slow();
    const own = await failure(request(core, '/rest/v1/tasks?select=id', { timeout: 300 }));
    expect(own.code).toBe('timeout');
    expect(core.endpointFailedUntil.has(origin)).toBe(true);
    core.endpointFailedUntil.clear();

    await slow();
    const caller = new AbortController();
    const aborted = failure(request(core, '/rest/v1/tasks?select=id', { signal: caller.signal }));
    setTimeout(() => caller.abort(), 200);
    expect((await aborted).code).toBe('accountChanged');
    expect(core.endpointFailedUntil.size).toBe(0);

    await slow();
    const pending = failure(request(core, '/rest/v1/tasks?select=id'));
    setTimeout(() => {
      cancelRequests(core);
      core.session = null;
      core.store.update((doc) => ({ ...doc, owner: 'guest' }));
    }, 200);
    expect((await pending).code).toBe('accountChanged');
    expect(core.store.getSnapshot().data.accounts.guest.tasks).toEqual([]);
    expect(session.user.id).toBeTruthy();
  });
});
