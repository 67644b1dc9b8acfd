import { describe, expect, it } from 'vitest';
import { cancelRequests } from './core';
import { DesktopCloudError } from './errors';
import { abortAiRequests } from './lifecycle';
import { base, markEndpoint, probeEndpoints, request } from './request';
import { updateRemote } from './remote';
import { BACKEND, RELAYS, USER_A, USER_B, sessionFor, testConfig, testCore } from './testing/fixtures';
import {
  dropped,
  droppedInBody,
  hang,
  json,
  late,
  manualClock,
  scriptedTransport,
  settle,
  text,
  type Step,
} from './testing/scriptedTransport';
import { ownerOf } from './config';
import type { RequestOptions } from './request';

async function failure(promise: Promise<unknown>): Promise<DesktopCloudError> {
  try {
    await promise;
  } catch (error) {
    if (error instanceof DesktopCloudError) return error;
    throw error;
  }
  throw new Error('expected a failure');
}

describe('request: what is sent and answered', () => {
  it('sends the key, the token, JSON and the version, with the caller overriding a default', async () => {
    const transport = scriptedTransport(json(200, [{ id: 'a' }]));
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    const rows = await request(core, '/rest/v1/tasks?select=id', {
      method: 'post',
      body: { title: 'x' },
      headers: { Prefer: 'return=representation', 'content-type': 'application/vnd.test' },
    });
    expect(rows).toEqual([{ id: 'a' }]);
    const [call] = transport.calls;
    expect(call.url).toBe(`${BACKEND}/rest/v1/tasks?select=id`);
    expect(call.method).toBe('POST');
    expect(call.body).toBe('{"title":"x"}');
    expect(Object.fromEntries(call.headers)).toEqual({
      apikey: 'anon-key',
      authorization: `Bearer token-${USER_A}`,
      'content-type': 'application/vnd.test',
      prefer: 'return=representation',
      'x-quillora-version': 'desktop-1.1.2',
    });
  });

  it('authenticates anonymous calls with the anonymous key, even for a guest', async () => {
    const transport = scriptedTransport(json(200, { ok: true }));
    const core = testCore({ transport, clock: manualClock() });
    await request(core, '/auth/v1/recover', { method: 'POST', body: { email: 'a@b.c' }, anonymous: true });
    expect(transport.calls[0].headers.get('authorization')).toBe('Bearer anon-key');
  });

  it('answers null for an empty OK body and a blob for a binary read', async () => {
    const transport = scriptedTransport(text(204, ''), text(200, 'not json at all'));
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    expect(await request(core, '/rest/v1/tasks?id=eq.1', { method: 'DELETE' })).toBeNull();
    const blob = await request<Blob>(core, '/storage/v1/object/b/x', { binary: true });
    expect(await blob.text()).toBe('not json at all');
  });

  it('sends raw bytes as they are, in place of a JSON body', async () => {
    const transport = scriptedTransport(json(200, { Key: 'b/x' }));
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    await request(core, '/storage/v1/object/b/x', {
      method: 'POST',
      rawBody: 'raw-bytes',
      body: { ignored: 1 },
    });
    expect(transport.calls[0].body).toBe('raw-bytes');
  });
});

describe('request: the error table', () => {
  const PASSWORD = '/auth/v1/token?grant_type=password';
  const EMAIL_CHANGE = '/auth/v1/user?redirect_to=https%3A%2F%2Fquillora.example%2Femail-confirmed';
  const rows: {
    name: string;
    answer: Step;
    path?: string;
    options?: RequestOptions;
    code: string;
    status: number;
  }[] = [
    { name: 'OK with a non-JSON body', answer: text(200, '<html>ok</html>'), code: 'format', status: 200 },
    { name: 'error with a non-JSON body', answer: text(500, 'Internal error'), code: 'server', status: 500 },
    { name: 'error with a JSON list body', answer: json(400, ['x']), code: 'invalid', status: 400 },
    { name: '401', answer: json(401, { message: 'JWT expired' }), code: 'auth', status: 401 },
    {
      name: '400 invalid_credentials on the password grant',
      answer: json(400, { error: 'invalid_grant', error_code: 'invalid_credentials' }),
      path: PASSWORD,
      options: { method: 'POST', body: { email: 'a@b.c', password: 'x' }, anonymous: true },
      code: 'auth',
      status: 400,
    },
    {
      name: '400 invalid_credentials anywhere else',
      answer: json(400, { code: 'invalid_credentials' }),
      path: '/auth/v1/verify',
      options: { method: 'POST', body: { token: '1' }, anonymous: true },
      code: 'invalid',
      status: 400,
    },
    {
      name: '400 invalid_credentials on a GET of the password grant path',
      answer: json(400, { error_code: 'invalid_credentials' }),
      path: PASSWORD,
      code: 'invalid',
      status: 400,
    },
    {
      name: '409',
      answer: json(409, { code: '23505', message: 'duplicate key' }),
      code: 'conflict',
      status: 409,
    },
    { name: '422', answer: json(422, { msg: 'weak password' }), code: 'invalid', status: 422 },
    {
      name: '429 outside an e-mail change',
      answer: json(429, { message: 'slow down' }),
      code: 'server',
      status: 429,
    },
    {
      name: '429 on an e-mail change',
      answer: json(429, { message: 'slow down' }),
      path: EMAIL_CHANGE,
      options: { method: 'PUT', body: { email: 'new@b.c' } },
      code: 'rateLimit',
      status: 429,
    },
    {
      name: 'email_exists on an e-mail change',
      answer: json(422, { error_code: 'email_exists' }),
      path: EMAIL_CHANGE,
      options: { method: 'PUT', body: { email: 'new@b.c' } },
      code: 'emailTaken',
      status: 422,
    },
    {
      name: 'user_already_exists (as code) on an e-mail change',
      answer: json(400, { code: 'user_already_exists' }),
      path: EMAIL_CHANGE,
      options: { method: 'PUT', body: { email: 'new@b.c' } },
      code: 'emailTaken',
      status: 400,
    },
    {
      name: 'email_exists on a password change is no e-mail change',
      answer: json(422, { error_code: 'email_exists' }),
      path: '/auth/v1/user',
      options: { method: 'PUT', body: { password: 'long-enough' } },
      code: 'invalid',
      status: 422,
    },
    { name: '403', answer: json(403, { message: 'denied' }), code: 'server', status: 403 },
    { name: '404', answer: json(404, { message: 'no table' }), code: 'server', status: 404 },
    {
      name: '503 with the project header',
      answer: json(503, { message: 'busy' }, { 'sb-project-ref': 'p' }),
      code: 'server',
      status: 503,
    },
    { name: '502 from a gateway', answer: text(502, 'Bad Gateway'), code: 'server', status: 502 },
    {
      name: '504 from a gateway with JSON',
      answer: json(504, { message: 'upstream' }),
      code: 'server',
      status: 504,
    },
  ];

  it.each(rows)('$name gives $code', async ({ answer, path, options, code, status }) => {
    const transport = scriptedTransport(answer);
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    const error = await failure(request(core, path ?? '/rest/v1/tasks?select=*', options));
    expect({ code: error.code, status: error.status, message: error.message, name: error.name }).toEqual({
      code,
      status,
      message: code,
      name: 'DesktopCloudError',
    });
    expect(error.storage).toBeUndefined();
    expect(error).toBeInstanceOf(Error);
  });

  it('carries what an object-storage failure said, as strings', async () => {
    const transport = scriptedTransport(
      json(400, {
        statusCode: 413,
        error: 'Payload too large',
        message: 'The object exceeded the maximum size',
      }),
      json(404, { message: 'Object not found' }),
    );
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    const big = await failure(
      request(core, '/storage/v1/object/quillora-attachments/x', { method: 'POST', rawBody: 'b' }),
    );
    expect([big.code, big.status, big.storage]).toEqual([
      'invalid',
      400,
      { statusCode: '413', error: 'Payload too large', message: 'The object exceeded the maximum size' },
    ]);
    const missing = await failure(request(core, '/storage/v1/object/info/avatars/x'));
    expect(missing.storage).toEqual({ statusCode: '', error: '', message: 'Object not found' });
  });

  it('penalises an origin for a gateway failure or a dropped connection, and clears it on any other answer', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(
      text(503, 'Service Unavailable'),
      json(503, {}, { 'sb-project-ref': 'p' }),
      dropped,
      json(404, {}),
    );
    const core = testCore({ transport, clock, user: USER_A });
    await failure(request(core, '/rest/v1/a'));
    expect(core.endpointFailedUntil.get(BACKEND)).toBe(clock.now() + 300_000);
    await failure(request(core, '/rest/v1/a'));
    expect(core.endpointFailedUntil.has(BACKEND)).toBe(false);
    expect((await failure(request(core, '/rest/v1/a'))).code).toBe('network');
    expect(core.endpointFailedUntil.get(BACKEND)).toBe(clock.now() + 300_000);
    await failure(request(core, '/rest/v1/a'));
    expect(core.endpointFailedUntil.has(BACKEND)).toBe(false);
  });

  it('reports a connection dropped before the head or inside the body as network', async () => {
    const transport = scriptedTransport(dropped, droppedInBody);
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    for (let i = 0; i < 2; i++) {
      const error = await failure(request(core, '/rest/v1/a'));
      expect([error.code, error.status]).toEqual(['network', 0]);
    }
  });

  it('times out on its own timer, penalising the origin; a caller abort is accountChanged and penalises nothing', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(hang, hang, hang);
    const core = testCore({ transport, clock, user: USER_A });

    const own = failure(request(core, '/rest/v1/a', { timeout: 1_000 }));
    await settle();
    clock.advance(999);
    await settle();
    expect(transport.calls[0].signal.aborted).toBe(false);
    clock.advance(1);
    expect((await own).code).toBe('timeout');
    expect(core.endpointFailedUntil.has(BACKEND)).toBe(true);

    markEndpoint(core, BACKEND, true);
    const caller = new AbortController();
    const aborted = failure(request(core, '/rest/v1/a', { signal: caller.signal }));
    await settle();
    caller.abort();
    expect((await aborted).code).toBe('accountChanged');
    expect(core.endpointFailedUntil.has(BACKEND)).toBe(false);

    // A caller that aborted before the call: accountChanged as well.
    const before = new AbortController();
    before.abort();
    expect((await failure(request(core, '/rest/v1/a', { signal: before.signal }))).code).toBe(
      'accountChanged',
    );
    expect(core.endpointFailedUntil.has(BACKEND)).toBe(false);
    expect(core.controllers.size).toBe(0);
    expect(clock.pending()).toBe(0);
  });

  it('fails a withdrawn AI request with consent, leaving other requests and the origin alone', async () => {
    const transport = scriptedTransport(hang, json(200, { ok: 1 }));
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    const ai = failure(
      request(core, '/functions/v1/deepseek-proxy', {
        method: 'POST',
        body: {},
        headers: { 'X-Quillora-AI-Consent': '1' },
      }),
    );
    const plain = request(core, '/rest/v1/a');
    await settle();
    expect(core.aiControllers.size).toBe(1);
    abortAiRequests(core);
    expect((await ai).code).toBe('consent');
    expect(await plain).toEqual({ ok: 1 });
    expect(core.endpointFailedUntil.size).toBe(0);
    expect(core.aiControllers.size).toBe(0);
  });

  it.each([
    { name: 'no origin', config: { ...testConfig, url: '' } },
    { name: 'an http origin', config: { ...testConfig, url: 'http://backend.test' } },
    { name: 'no anonymous key', config: { ...testConfig, anonKey: '' } },
    {
      name: 'a relay list without https origins on a mainland machine',
      config: { ...testConfig, url: 'http://x', chinaUrl: 'http://a,ftp://b' },
      mainland: true,
    },
  ])('fails with server before sending anything when there is $name', async ({ config, mainland }) => {
    const transport = scriptedTransport();
    const core = testCore({ transport, clock: manualClock(), user: USER_A, config, mainland });
    const error = await failure(
      request(core, '/auth/v1/token?grant_type=password', { method: 'POST', body: {}, anonymous: true }),
    );
    expect([error.code, error.status]).toEqual(['server', 0]);
    expect(transport.calls).toHaveLength(0);
  });
});

describe('request: failover across the relays', () => {
  const [HK, MAIN, CDN] = RELAYS;

  it('moves a GET of the user to the next relay on a time-out, with a fresh timer, and avoids the first for five minutes', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(hang, hang, json(200, { id: USER_A }));
    const core = testCore({ transport, clock, user: USER_A, mainland: true });
    const pending = request(core, '/auth/v1/user');
    await settle();
    clock.advance(20_000);
    await settle();
    expect(transport.calls.map((c) => c.url)).toEqual([`${HK}/auth/v1/user`, `${MAIN}/auth/v1/user`]);
    // The second relay has its own 20 s, counted from its start.
    clock.advance(19_999);
    await settle();
    expect(transport.calls).toHaveLength(2);
    clock.advance(1);
    await settle();
    expect(transport.calls[2].url).toBe(`${CDN}/auth/v1/user`);
    expect(await pending).toEqual({ id: USER_A });
    expect(base(core)).toBe(CDN);
    expect(core.endpointFailedUntil.get(HK)).toBe(clock.now() - 20_000 + 300_000);

    clock.advance(280_000);
    expect(base(core)).toBe(HK);
  });

  it('moves the password grant on a gateway failure, but not a refresh or a table call', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(
      text(503, 'Service Unavailable'),
      json(200, { access_token: 't' }),
      text(503, 'Service Unavailable'),
      dropped,
    );
    const core = testCore({ transport, clock, user: USER_A, mainland: true });
    const grant = await request(core, '/auth/v1/token?grant_type=password', {
      method: 'POST',
      body: { email: 'a@b.c', password: 'p' },
      anonymous: true,
    });
    expect(grant).toEqual({ access_token: 't' });
    expect(transport.calls.map((c) => c.url.split('/auth')[0])).toEqual([HK, MAIN]);

    const refresh = await failure(
      request(core, '/auth/v1/token?grant_type=refresh_token', {
        method: 'POST',
        body: { refresh_token: 'r' },
        anonymous: true,
      }),
    );
    expect([refresh.code, refresh.status]).toEqual(['server', 503]);
    expect(transport.calls[2].url.startsWith(MAIN)).toBe(true);
    expect(core.endpointFailedUntil.has(MAIN)).toBe(true);

    const table = await failure(request(core, '/rest/v1/tasks?select=*'));
    expect(table.code).toBe('network');
    expect(transport.calls).toHaveLength(4);
    expect(transport.calls[3].url.startsWith(CDN)).toBe(true);
  });

  it('ends with the last failure once every relay was tried', async () => {
    const transport = scriptedTransport(dropped, text(502, 'bad'), dropped);
    const core = testCore({ transport, clock: manualClock(), user: USER_A, mainland: true });
    const error = await failure(request(core, '/auth/v1/user'));
    expect(error.code).toBe('network');
    expect(transport.calls).toHaveLength(3);
    expect(new Set(core.endpointFailedUntil.keys())).toEqual(new Set(RELAYS));
  });

  it('uses the relay whose penalty ends first when all are penalised, the earlier on a tie', () => {
    const clock = manualClock();
    const core = testCore({ transport: scriptedTransport(), clock, mainland: true });
    const now = clock.now();
    core.endpointFailedUntil
      .set(HK, now + 3_000)
      .set(MAIN, now + 1_000)
      .set(CDN, now + 2_000);
    expect(base(core)).toBe(MAIN);
    core.endpointFailedUntil.set(CDN, now + 1_000);
    expect(base(core)).toBe(MAIN);
    core.endpointFailedUntil.set(HK, now + 1_000);
    expect(base(core)).toBe(HK);
    clock.advance(1_000);
    expect(base(core)).toBe(HK);
  });

  it('never fails over off the mainland, and asks about the machine at every call', async () => {
    let mainland = false;
    const clock = manualClock();
    const transport = scriptedTransport(hang);
    const core = testCore({ transport, clock, user: USER_A });
    core.mainlandChina = () => mainland;
    const pending = failure(request(core, '/auth/v1/user'));
    await settle();
    clock.advance(20_000);
    expect((await pending).code).toBe('timeout');
    expect(transport.calls).toHaveLength(1);
    expect(base(core)).toBe(BACKEND);
    mainland = true;
    expect(base(core)).toBe(HK);
  });
});

describe('health probe', () => {
  it('asks every relay at once, once per client, and penalises gateway failures, drops and time-outs', async () => {
    const clock = manualClock();
    const [HK, MAIN, CDN] = RELAYS;
    const transport = scriptedTransport(text(503, ''), json(404, {}), hang);
    const core = testCore({ transport, clock, mainland: true });
    core.endpointFailedUntil.set(MAIN, clock.now() + 10);
    const first = probeEndpoints(core);
    expect(probeEndpoints(core)).toBe(first);
    await settle();
    expect(transport.calls.map((c) => [c.method, c.url, [...c.headers].length])).toEqual([
      ['HEAD', `${HK}/auth/v1/health`, 0],
      ['HEAD', `${MAIN}/auth/v1/health`, 0],
      ['HEAD', `${CDN}/auth/v1/health`, 0],
    ]);
    clock.advance(5_000);
    await first;
    expect([...core.endpointFailedUntil.keys()].sort()).toEqual([CDN, HK].sort());
    await probeEndpoints(core);
    expect(transport.calls).toHaveLength(3);
  });

  it('does nothing with a single endpoint', async () => {
    const transport = scriptedTransport();
    const core = testCore({ transport, clock: manualClock() });
    await probeEndpoints(core);
    expect(transport.calls).toHaveLength(0);
  });
});

describe('owner guard', () => {
  it('fails a late answer after sign-out with accountChanged, and nothing lands in the guest data', async () => {
    const answer = late();
    const transport = scriptedTransport(answer.step);
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    const owner = ownerOf(USER_A);

    // A caller that trusts the wrapper's guard and writes whatever comes back into the current account.
    const pull = (async () => {
      const rows = await request<{ id: string; title: string }[]>(core, '/rest/v1/tasks?select=*');
      updateRemote(core, (doc) => ({
        ...doc,
        accounts: {
          ...doc.accounts,
          [doc.owner]: { ...doc.accounts[doc.owner], cloudPreferences: { pulled: rows } },
        },
      }));
    })();
    const outcome = failure(pull);
    await settle();

    // Sign-out: the requests are cancelled and the workspace returns to the guest.
    cancelRequests(core);
    core.session = null;
    core.store.update((doc) => ({ ...doc, owner: 'guest' }));
    // This transport ignores the abort and answers anyway.
    answer.answer(new Response(JSON.stringify([{ id: 't1', title: 'secret' }]), { status: 200 }));

    expect((await outcome).code).toBe('accountChanged');
    const after = core.store.getSnapshot().data;
    expect(after.owner).toBe('guest');
    expect(after.accounts.guest.cloudPreferences).toBeUndefined();
    expect(after.accounts[owner].cloudPreferences).toBeUndefined();
  });

  it('fails a request of the previous user that was waiting for its token when another user signs in', async () => {
    let releaseToken: (token: string) => void = () => {};
    const transport = scriptedTransport(json(200, []));
    const core = testCore({
      transport,
      clock: manualClock(),
      user: USER_A,
      hooks: { token: () => new Promise((resolve) => (releaseToken = resolve)) },
    });
    const pending = failure(request(core, '/rest/v1/tasks'));
    await settle();
    cancelRequests(core);
    core.session = sessionFor(USER_B);
    core.store.update((doc) => ({
      ...doc,
      owner: ownerOf(USER_B),
      accounts: {
        ...doc.accounts,
        [ownerOf(USER_B)]: { tasks: [], deleted: {}, chats: [], moodEntries: [] },
      },
    }));
    releaseToken('old-token');
    expect((await pending).code).toBe('accountChanged');
    expect(transport.calls).toHaveLength(0);
  });

  it('refuses at once a user request without a session, or for a user who does not own the workspace', async () => {
    const transport = scriptedTransport();
    const guest = testCore({ transport, clock: manualClock() });
    expect((await failure(request(guest, '/rest/v1/tasks'))).code).toBe('accountChanged');
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    core.session = sessionFor(USER_B);
    expect((await failure(request(core, '/rest/v1/tasks'))).code).toBe('accountChanged');
    expect(transport.calls).toHaveLength(0);
  });

  it('lets an identity check through while another owner holds the workspace, but not past an epoch change', async () => {
    const answer = late();
    const transport = scriptedTransport(json(200, { id: USER_B }), answer.step);
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    core.session = sessionFor(USER_B);
    expect(await request(core, '/auth/v1/user', { identityCheck: true })).toEqual({ id: USER_B });
    expect(transport.calls[0].headers.get('authorization')).toBe(`Bearer token-${USER_B}`);

    const pending = failure(request(core, '/auth/v1/user', { identityCheck: true }));
    await settle();
    cancelRequests(core);
    answer.answer(new Response('{}', { status: 200 }));
    expect((await pending).code).toBe('accountChanged');
  });

  it('turns an anonymous call that spans a sign-out into accountChanged', async () => {
    const transport = scriptedTransport(hang);
    const core = testCore({ transport, clock: manualClock() });
    const pending = failure(request(core, '/auth/v1/signup', { method: 'POST', body: {}, anonymous: true }));
    await settle();
    cancelRequests(core);
    expect((await pending).code).toBe('accountChanged');
    expect(core.endpointFailedUntil.size).toBe(0);
  });
});
