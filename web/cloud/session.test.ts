import { describe, expect, it, vi } from 'vitest';
import { GUEST_OWNER } from '../model/workspace';
import { ownerOf } from './config';
import { DesktopCloudError } from './errors';
import { normalizeSession } from './session';
import {
  USER_A,
  USER_B,
  memorySessionStore,
  signedInDocument,
  testClient,
  tokenAnswer,
} from './testing/fixtures';
import { dropped, droppedInBody, hang, json, manualClock, scriptedTransport, settle, text } from './testing/scriptedTransport';

async function codeOf(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    return error instanceof DesktopCloudError ? error.code : `foreign: ${String(error)}`;
  }
  return 'resolved';
}

const userRecord = (id: string) => ({ id, email: `${id.slice(0, 4)}@example.test`, new_email: '' });

describe('normalizeSession', () => {
  it.each([
    ['a list', []],
    ['a token that is not text', { access_token: 1, refresh_token: 'r', user: { id: USER_A } }],
    ['no user', { access_token: 'a', refresh_token: 'r' }],
    ['a user id that is not a UUID', { access_token: 'a', refresh_token: 'r', user: { id: 'x' } }],
  ])('refuses %s', (_name, value) => {
    expect(normalizeSession(value, 0)).toBeUndefined();
  });

  it('fills a missing expiry from expires_in (default one hour) and keeps the other members', () => {
    const now = 1_800_000_000_500;
    const base = { access_token: 'a', refresh_token: 'r', user: { id: USER_A.toUpperCase() }, extra: 1 };
    expect(normalizeSession({ ...base, expires_in: 60 }, now)).toMatchObject({ expires_at: 1_800_000_060, extra: 1 });
    expect(normalizeSession(base, now)?.expires_at).toBe(1_800_003_600);
    expect(normalizeSession({ ...base, expires_at: 5 }, now)?.expires_at).toBe(5);
  });
});

describe('restore at start-up', () => {
  it('refreshes a session that expires within a minute before the identity check, then signs the user in', async () => {
    const clock = manualClock();
    const stored = tokenAnswer(USER_A, clock, 30, 'old');
    const fresh = tokenAnswer(USER_A, clock, 3_600, 'new');
    const transport = scriptedTransport(json(200, fresh), json(200, userRecord(USER_A)));
    const sessionStore = memorySessionStore(JSON.stringify(stored));
    const sync = vi.fn(async () => undefined);
    const client = testClient({ transport, clock, sessionStore, hooks: { sync } });
    await client.initialize();

    expect(transport.calls.map((call) => call.url)).toEqual([
      'https://backend.test/auth/v1/token?grant_type=refresh_token',
      'https://backend.test/auth/v1/user',
    ]);
    expect(JSON.parse(transport.calls[0].body!)).toEqual({ refresh_token: stored.refresh_token });
    expect(transport.calls[1].headers.get('Authorization')).toBe(`Bearer ${fresh.access_token}`);
    const snapshot = client.getSnapshot();
    expect(snapshot).toMatchObject({ ready: true, user: { id: USER_A }, error: null, sync: 'disabled' });
    expect(client.core.store.getSnapshot().data.owner).toBe(ownerOf(USER_A));
    expect(JSON.parse(sessionStore.text!).refresh_token).toBe(fresh.refresh_token);
    expect(sync).toHaveBeenCalledWith(client.core, false);
  });

  it('rejects a session whose user is not the one the backend answers: guest, stored session removed, auth', async () => {
    const clock = manualClock();
    const sessionStore = memorySessionStore(JSON.stringify(tokenAnswer(USER_A, clock)));
    const transport = scriptedTransport(json(200, userRecord(USER_B)));
    const client = testClient({ transport, clock, sessionStore, document: signedInDocument(USER_A) });
    await client.initialize();
    await settle();
    expect(client.getSnapshot()).toMatchObject({ ready: true, user: null, error: 'auth' });
    expect(client.core.store.getSnapshot().data.owner).toBe(GUEST_OWNER);
    expect(sessionStore.text).toBeNull();
  });

  it('keeps the stored session and the owner through a start without network, and signs in on the retry', async () => {
    const clock = manualClock();
    const stored = JSON.stringify(tokenAnswer(USER_A, clock));
    const sessionStore = memorySessionStore(stored);
    const transport = scriptedTransport(dropped);
    const sync = vi.fn(async () => undefined);
    const client = testClient({
      transport,
      clock,
      sessionStore,
      document: signedInDocument(USER_A),
      hooks: { sync },
    });
    await client.initialize();
    expect(client.getSnapshot()).toMatchObject({ ready: true, user: null, error: 'network' });
    expect(client.core.restorePending).toBe(true);
    expect(sessionStore.text).toBe(stored);
    expect(client.core.store.getSnapshot().data.owner).toBe(ownerOf(USER_A));
    expect(sync).not.toHaveBeenCalled();

    transport.then(json(200, userRecord(USER_A)));
    await Promise.all([client.retryRestore(), client.retryRestore()]);
    expect(transport.calls).toHaveLength(2);
    expect(client.getSnapshot()).toMatchObject({ user: { id: USER_A }, error: null });
    expect(client.core.restorePending).toBe(false);
    expect(sync).toHaveBeenCalledTimes(1);
    // Nothing is pending any more: a further retry sends nothing.
    await client.retryRestore();
    expect(transport.calls).toHaveLength(2);
  });

  it.each([
    ['a text that is not JSON', '{"access_token":', 'storage', false],
    ['JSON that is not a session', '{"access_token":7}', null, false],
  ])('handles %s', async (_name, stored, error, pending) => {
    const clock = manualClock();
    const sessionStore = memorySessionStore(stored);
    const document = signedInDocument(USER_A);
    document.settings.aiConsent = true;
    const client = testClient({ transport: scriptedTransport(), clock, sessionStore, document });
    await client.initialize();
    expect(client.getSnapshot()).toMatchObject({ ready: true, user: null, error });
    expect(client.core.restorePending).toBe(pending);
    expect(sessionStore.text).toBe(stored);
    const data = client.core.store.getSnapshot().data;
    if (error === null) {
      // Nothing usable is stored: the workspace goes back to the guest with sync and AI off.
      expect(data.owner).toBe(GUEST_OWNER);
      expect(data.settings).toMatchObject({ cloudSyncEnabled: false, aiConsent: false });
    } else {
      expect(data.owner).toBe(ownerOf(USER_A));
    }
  });
});

describe('access token', () => {
  it('makes two callers that find the token about to expire share one refresh', async () => {
    const clock = manualClock();
    const transport = scriptedTransport();
    const sessionStore = memorySessionStore();
    const client = testClient({ transport, clock, sessionStore });
    transport.then(json(200, tokenAnswer(USER_A, clock, 45, 'first')));
    await client.login('  a@example.test ', 'password1');
    const refreshed = tokenAnswer(USER_A, clock, 3_600, 'second');
    transport.then(json(200, refreshed), json(200, []), json(200, []));
    const [one, two] = await Promise.all([client.request('/rest/v1/tasks'), client.request('/rest/v1/moods')]);
    expect([one, two]).toEqual([[], []]);
    const refreshCalls = transport.calls.filter((call) => call.url.includes('grant_type=refresh_token'));
    expect(refreshCalls).toHaveLength(1);
    expect(transport.calls.slice(-2).map((call) => call.headers.get('Authorization'))).toEqual([
      `Bearer ${refreshed.access_token}`,
      `Bearer ${refreshed.access_token}`,
    ]);
    expect(JSON.parse(sessionStore.text!).access_token).toBe(refreshed.access_token);
    expect(JSON.parse(transport.calls[0].body!)).toEqual({ email: 'a@example.test', password: 'password1' });
  });

  it.each([
    ['three hours ahead of', 3 * 3_600_000],
    ['two hours behind', -2 * 3_600_000],
  ])('reads the expiry on the backend’s clock when this computer’s runs %s it', async (_name, skewMs) => {
    const clock = manualClock();
    // The backend's answers carry its own time: the expiry and the lifetime it is counted from.
    const backendAnswer = (label: string) => {
      const answer = tokenAnswer(USER_A, clock, 3_600, label);
      return { ...answer, expires_at: Math.floor((clock.now() - skewMs) / 1000) + 3_600 };
    };
    const transport = scriptedTransport(json(200, backendAnswer('first')));
    const client = testClient({ transport, clock, sessionStore: memorySessionStore() });
    await client.login('a@example.test', 'password1');
    transport.then(json(200, []), json(200, []), json(200, []));
    for (let i = 0; i < 3; i += 1) await client.request('/rest/v1/tasks');
    const refreshes = () => transport.calls.filter((call) => call.url.includes('grant_type=refresh_token'));
    expect(refreshes()).toHaveLength(0);
    // Within the last minute of the hour the token is refreshed, once.
    clock.advance(59 * 60_000 + 30_000);
    transport.then(json(200, backendAnswer('second')), json(200, []), json(200, []));
    await client.request('/rest/v1/tasks');
    await client.request('/rest/v1/tasks');
    expect(refreshes()).toHaveLength(1);
    expect(transport.calls.at(-1)?.headers.get('Authorization')).toBe(`Bearer access-second-${USER_A}`);
  });

  it.each([
    { status: 400, code: 'auth', ended: true },
    { status: 401, code: 'auth', ended: true },
    { status: 503, code: 'server', ended: false },
  ])('a refresh answered $status fails with $code (session ended: $ended)', async ({ status, code, ended }) => {
    const clock = manualClock();
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock, 10)));
    const sessionStore = memorySessionStore();
    const client = testClient({ transport, clock, sessionStore });
    await client.login('a@example.test', 'password1');
    transport.then(json(status, { error_code: 'refresh_token_not_found' }, { 'sb-project-ref': 'x' }));
    const error = await client.request('/rest/v1/tasks').catch((failure: DesktopCloudError) => failure);
    // A refusal ends the session; the request itself then belongs to an account that is gone.
    expect((error as DesktopCloudError).code).toBe(ended ? 'accountChanged' : code);
    expect(client.core.refresh).toBeNull();
    if (ended) {
      expect(client.getSnapshot()).toMatchObject({ user: null, error: 'auth' });
      expect(client.core.store.getSnapshot().data.owner).toBe(GUEST_OWNER);
      await settle();
      expect(sessionStore.text).toBeNull();
    } else {
      expect(client.getSnapshot().user?.id).toBe(USER_A);
      expect(sessionStore.text).not.toBeNull();
    }
    if (ended) expect(await codeOf(client.token())).toBe('auth');
  });

  it.each([
    ['dropped after its head', [droppedInBody]],
    ['dropped before an answer', [dropped]],
  ])('asks a refresh %s again at once with the same token, and keeps the session', async (_name, lost) => {
    const clock = manualClock();
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock, 10)));
    const sessionStore = memorySessionStore();
    const client = testClient({ transport, clock, sessionStore });
    await client.login('a@example.test', 'password1');
    const refreshed = tokenAnswer(USER_A, clock, 3_600, 'again');
    transport.then(...lost, json(200, refreshed), json(200, []));
    expect(await client.request('/rest/v1/tasks')).toEqual([]);
    const refreshCalls = transport.calls.filter((call) => call.url.includes('grant_type=refresh_token'));
    expect(refreshCalls.map((call) => JSON.parse(call.body!))).toEqual([
      { refresh_token: 'refresh-a-' + USER_A },
      { refresh_token: 'refresh-a-' + USER_A },
    ]);
    expect(client.getSnapshot().user?.id).toBe(USER_A);
    expect(JSON.parse(sessionStore.text!).refresh_token).toBe(refreshed.refresh_token);
  });

  it('asks again a refresh that timed out within the backend window, and keeps the session', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock, 10)));
    const client = testClient({ transport, clock });
    await client.login('a@example.test', 'password1');
    const refreshed = tokenAnswer(USER_A, clock, 3_600, 'again');
    transport.then(hang, json(200, refreshed), json(200, []));
    const answer = client.request('/rest/v1/tasks');
    await settle();
    clock.advance(7_999);
    await settle();
    expect(transport.calls.filter((call) => call.url.includes('grant_type=refresh_token'))).toHaveLength(1);
    clock.advance(1);
    expect(await answer).toEqual([]);
    expect(transport.calls.filter((call) => call.url.includes('grant_type=refresh_token'))).toHaveLength(2);
    expect(client.getSnapshot().user?.id).toBe(USER_A);
  });

  it('keeps the session when the repeated refresh is lost too, for a later attempt', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock, 10)));
    const sessionStore = memorySessionStore();
    const client = testClient({ transport, clock, sessionStore });
    await client.login('a@example.test', 'password1');
    transport.then(droppedInBody, droppedInBody);
    expect(await codeOf(client.request('/rest/v1/tasks'))).toBe('network');
    expect(transport.calls.filter((call) => call.url.includes('grant_type=refresh_token'))).toHaveLength(2);
    expect(client.getSnapshot().user?.id).toBe(USER_A);
    expect(client.core.refresh).toBeNull();
  });

  it('drops a refresh that completes after another user signed in', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock, 10)));
    const sessionStore = memorySessionStore();
    const client = testClient({ transport, clock, sessionStore });
    await client.login('a@example.test', 'password1');
    let answer: (response: Response) => void = () => {};
    transport.then(() => new Promise<Response>((resolve) => (answer = resolve)));
    const pending = codeOf(client.token());
    await settle();
    transport.then(json(200, tokenAnswer(USER_B, clock)));
    await client.login('b@example.test', 'password2');
    answer(new Response(JSON.stringify(tokenAnswer(USER_A, clock, 3_600, 'late')), { status: 200 }));
    expect(await pending).toBe('accountChanged');
    expect(JSON.parse(sessionStore.text!).user.id).toBe(USER_B);
    expect(client.core.session?.user.id).toBe(USER_B);
  });
});

describe('sign-in, sign-up and sign-out', () => {
  it('keeps each account apart: sign-in creates an empty account, sign-out returns to the guest with its own settings', async () => {
    const clock = manualClock();
    const document = signedInDocument(USER_A);
    const guestTasks = document.accounts.guest.tasks;
    document.owner = GUEST_OWNER;
    document.accounts.guest = { ...document.accounts.guest, aiConsent: true };
    document.timer = null;
    const transport = scriptedTransport(json(200, tokenAnswer(USER_B, clock)));
    const sessionStore = memorySessionStore();
    const client = testClient({ transport, clock, sessionStore, document });
    await client.login('b@example.test', 'password1');
    let data = client.core.store.getSnapshot().data;
    expect(data.owner).toBe(ownerOf(USER_B));
    expect(data.accounts[ownerOf(USER_B)]).toEqual({
      tasks: [],
      deleted: {},
      chats: [],
      moodEntries: [],
      backupExisting: false,
    });
    expect(data.settings).toMatchObject({ cloudSyncEnabled: true, aiConsent: false });
    expect(data.accounts[ownerOf(USER_A)]).toBeDefined();

    transport.then(json(204, null));
    await client.logout();
    expect(transport.calls[1]).toMatchObject({ url: 'https://backend.test/auth/v1/logout?scope=local', method: 'POST' });
    data = client.core.store.getSnapshot().data;
    expect(data.owner).toBe(GUEST_OWNER);
    expect(data.accounts.guest.tasks).toBe(guestTasks);
    expect(data.settings).toMatchObject({ cloudSyncEnabled: false, aiConsent: true });
    expect(data.accounts[ownerOf(USER_B)]).toBeDefined();
    expect(client.getSnapshot()).toMatchObject({ user: null, error: null, sync: 'disabled' });
    expect(sessionStore.writes.at(-1)).toBeNull();
  });

  it('signs out even when the backend cannot be reached', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock)), dropped);
    const client = testClient({ transport, clock });
    await client.login('a@example.test', 'password1');
    await client.logout();
    expect(client.core.store.getSnapshot().data.owner).toBe(GUEST_OWNER);
  });

  it('keeps backupExisting true when the signing-in user already owns the workspace', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock)));
    const client = testClient({ transport, clock, document: signedInDocument(USER_A) });
    await client.login('a@example.test', 'password1');
    expect(client.core.store.getSnapshot().data.accounts[ownerOf(USER_A)].backupExisting).toBe(true);
  });

  it('answers a wrong password with auth and leaves the guest signed out', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(json(400, { error_code: 'invalid_credentials' }));
    const client = testClient({ transport, clock });
    expect(await codeOf(client.login('a@example.test', 'wrong-password'))).toBe('auth');
    expect(client.getSnapshot().user).toBeNull();
  });

  it.each([
    {
      name: 'an existing address with the right password signs in',
      steps: () => [json(422, { error_code: 'user_already_exists' }), json(200, tokenAnswer(USER_A, manualClock()))],
      result: true,
    },
    {
      name: 'an existing address with a wrong password reports the sign-up failure',
      steps: () => [json(422, { error_code: 'user_already_exists' }), json(400, { error_code: 'invalid_credentials' })],
      result: 'invalid',
    },
    {
      name: 'a lost answer retries with the password',
      steps: () => [dropped, json(200, tokenAnswer(USER_A, manualClock()))],
      result: true,
    },
    {
      name: 'an address to confirm first answers false',
      steps: () => [json(200, userRecord(USER_A))],
      result: false,
    },
  ])('sign-up: $name', async ({ steps, result }) => {
    const clock = manualClock();
    const transport = scriptedTransport(...steps());
    const client = testClient({ transport, clock });
    const outcome = await client
      .signup(' new@example.test ', 'password1', `  ${'名'.repeat(79)}😀 `)
      .catch((error: DesktopCloudError) => error.code);
    expect(outcome).toBe(result);
    expect(JSON.parse(transport.calls[0].body!)).toEqual({
      email: 'new@example.test',
      password: 'password1',
      data: { display_name: '名'.repeat(79) },
    });
    expect(client.getSnapshot().user?.id ?? null).toBe(result === true ? USER_A : null);
  });

  it.each([
    ['sign-up with a 7-character password', (c: ReturnType<typeof testClient>) => c.signup('a@x.test', '1234567', 'A')],
    ['a 5-digit reset code', (c: ReturnType<typeof testClient>) => c.verifyPasswordReset('a@x.test', '12345', 'password1')],
    ['a reset code with a letter', (c: ReturnType<typeof testClient>) => c.verifyPasswordReset('a@x.test', '12345a', 'password1')],
    ['a new password under 8', (c: ReturnType<typeof testClient>) => c.verifyPasswordReset('a@x.test', '123456', 'short')],
  ])('refuses %s as invalid without sending anything', async (_name, run) => {
    const transport = scriptedTransport();
    const client = testClient({ transport, clock: manualClock() });
    expect(await codeOf(run(client))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });

  it('resets the password with a trimmed six-digit code, signing in and then setting the new password', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(
      json(200, {}),
      json(200, tokenAnswer(USER_A, clock)),
      json(200, userRecord(USER_A)),
    );
    const client = testClient({ transport, clock });
    await client.resetPassword(' a@example.test ');
    await client.verifyPasswordReset('a@example.test', ' 123456 ', 'new password');
    expect(transport.calls.map((call) => [call.method, call.url.replace('https://backend.test', '')])).toEqual([
      ['POST', '/auth/v1/recover'],
      ['POST', '/auth/v1/verify'],
      ['PUT', '/auth/v1/user'],
    ]);
    expect(JSON.parse(transport.calls[0].body!)).toEqual({ email: 'a@example.test' });
    expect(JSON.parse(transport.calls[1].body!)).toEqual({ email: 'a@example.test', token: '123456', type: 'recovery' });
    expect(JSON.parse(transport.calls[2].body!)).toEqual({ password: 'new password' });
    expect(client.getSnapshot().user?.id).toBe(USER_A);
  });

  it('runs sign-in operations one at a time', async () => {
    const clock = manualClock();
    const transport = scriptedTransport(hang);
    const client = testClient({ transport, clock });
    const first = codeOf(client.login('a@example.test', 'password1'));
    const second = codeOf(client.login('b@example.test', 'password2'));
    await settle();
    expect(transport.calls).toHaveLength(1);
    clock.advance(20_000);
    transport.then(json(200, tokenAnswer(USER_B, clock)));
    expect(await first).toBe('timeout');
    expect(await second).toBe('resolved');
    expect(transport.calls).toHaveLength(2);
  });
});

describe('e-mail change', () => {
  async function signedIn() {
    const clock = manualClock();
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock)));
    const sessionStore = memorySessionStore();
    const client = testClient({ transport, clock, sessionStore });
    await client.login('a@example.test', 'password1');
    return { client, transport, sessionStore };
  }

  it('refuses the current address in other letter case, and a malformed one, before sending', async () => {
    const { client, transport } = await signedIn();
    const current = `${USER_A.slice(0, 4)}@EXAMPLE.test`.toUpperCase();
    expect(await codeOf(client.requestEmailChange(` ${current} `))).toBe('invalid');
    expect(await codeOf(client.requestEmailChange('no-at-sign'))).toBe('invalid');
    expect(transport.calls).toHaveLength(1);
  });

  it('stores the pending address in the session and publishes the user', async () => {
    const { client, transport, sessionStore } = await signedIn();
    transport.then(json(200, { ...userRecord(USER_A), new_email: 'New@Example.test' }));
    const user = await client.requestEmailChange(' New@Example.test ');
    const call = transport.calls[1];
    expect(call.method).toBe('PUT');
    expect(call.url).toBe(
      'https://backend.test/auth/v1/user?redirect_to=https%3A%2F%2Fquillora.example%2Femail-confirmed',
    );
    expect(JSON.parse(call.body!)).toEqual({ email: 'new@example.test' });
    expect(user.new_email).toBe('new@example.test');
    expect(client.getSnapshot().user).toBe(user);
    expect(JSON.parse(sessionStore.text!).user.new_email).toBe('new@example.test');

    transport.then(json(200, { ...userRecord(USER_A), email: 'new@example.test', new_email: '' }));
    expect((await client.refreshAccountUser()).email).toBe('new@example.test');
  });

  it.each([
    { answer: json(429, { error_code: 'over_email_send_rate_limit' }), code: 'rateLimit' },
    { answer: json(422, { error_code: 'email_exists' }), code: 'emailTaken' },
    { answer: json(200, userRecord(USER_B)), code: 'auth' },
    { answer: text(200, 'not json'), code: 'format' },
  ])('maps the answer to $code', async ({ answer, code }) => {
    const { client, transport } = await signedIn();
    transport.then(answer);
    expect(await codeOf(client.requestEmailChange('other@example.test'))).toBe(code);
  });
});
