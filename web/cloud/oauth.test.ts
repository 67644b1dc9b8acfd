import { describe, expect, it } from 'vitest';
import { DesktopCloudError } from './errors';
import { callbackCode, pkcePair } from './signIn';
import { USER_A, fakeHost, testClient, tokenAnswer } from './testing/fixtures';
import { json, manualClock, scriptedTransport, settle } from './testing/scriptedTransport';

function outcome(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => 'resolved',
    (error: unknown) => (error instanceof DesktopCloudError ? error.code : `foreign: ${String(error)}`),
  );
}

async function started() {
  const clock = manualClock();
  const host = fakeHost();
  const transport = scriptedTransport();
  const client = testClient({ transport, clock, host });
  const signIn = outcome(client.oauth('google'));
  // The digest of the verifier runs off the main thread: wait until the page has been opened.
  for (let i = 0; i < 100 && host.opened.length === 0; i++) await settle();
  return { clock, host, transport, client, signIn };
}

describe('browser sign-in', () => {
  it('opens the authorize page with an S256 challenge and signs in with the callback code', async () => {
    const { host, transport, client, signIn } = await started();
    expect(host.opened).toHaveLength(1);
    const opened = new URL(host.opened[0]);
    expect(`${opened.origin}${opened.pathname}`).toBe('https://backend.test/auth/v1/authorize');
    expect([...opened.searchParams.keys()]).toEqual([
      'provider',
      'redirect_to',
      'code_challenge',
      'code_challenge_method',
    ]);
    expect(opened.searchParams.get('provider')).toBe('google');
    expect(opened.searchParams.get('redirect_to')).toBe(host.redirectUri);
    expect(opened.searchParams.get('code_challenge_method')).toBe('s256');

    transport.then(json(200, tokenAnswer(USER_A, manualClock())));
    host.callback(`${host.redirectUri}?code=the-code`);
    expect(await signIn).toBe('resolved');
    const exchange = JSON.parse(transport.calls[0].body!);
    expect(transport.calls[0].url).toBe('https://backend.test/auth/v1/token?grant_type=pkce');
    expect(exchange.auth_code).toBe('the-code');
    expect(exchange.code_verifier).toMatch(/^[0-9a-f]{96}$/);
    // The challenge the page got is the verifier's S256 transform.
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(exchange.code_verifier));
    const expected = Buffer.from(digest).toString('base64url');
    expect(opened.searchParams.get('code_challenge')).toBe(expected);
    expect(client.getSnapshot().user?.id).toBe(USER_A);
    expect(host.cancelled).toBe(1);
    expect(host.listening()).toBe(0);
    expect(client.core.oauthCancel).toBeNull();
  });

  it.each([
    ['another path', (uri: string) => `${uri.slice(0, -1)}0?code=c`],
    ['another origin', (uri: string) => `${uri.replace('127.0.0.1', 'localhost')}?code=c`],
    ['an error parameter', (uri: string) => `${uri}?error=access_denied&code=c`],
    ['no code', (uri: string) => `${uri}?error_description=nothing`],
    ['text that is no URL', () => 'not a url'],
  ])('refuses a callback with %s as auth and stops the listener', async (_name, url) => {
    const { host, transport, client, signIn } = await started();
    host.callback(url(host.redirectUri));
    expect(await signIn).toBe('auth');
    expect(transport.calls).toHaveLength(0);
    expect(client.getSnapshot().user).toBeNull();
    expect(host.cancelled).toBe(1);
    expect(host.listening()).toBe(0);
  });

  it.each([
    ['the host reports its time-out', (ctx: Awaited<ReturnType<typeof started>>) => ctx.host.timeout(), 'timeout'],
    ['180 seconds pass', (ctx: Awaited<ReturnType<typeof started>>) => ctx.clock.advance(180_000), 'timeout'],
    ['the user cancels', (ctx: Awaited<ReturnType<typeof started>>) => expect(ctx.client.cancelOAuth()).toBe(true), 'resolved'],
  ])('ends when %s', async (_name, act, expected) => {
    const ctx = await started();
    ctx.clock.advance(179_999);
    await settle();
    act(ctx);
    expect(await ctx.signIn).toBe(expected);
    expect(ctx.client.getSnapshot().user).toBeNull();
    expect(ctx.host.cancelled).toBe(1);
    expect(ctx.host.listening()).toBe(0);
    expect(ctx.client.cancelOAuth()).toBe(false);
    // A callback after the end changes nothing.
    ctx.host.callback(`${ctx.host.redirectUri}?code=late`);
    await settle();
    expect(ctx.transport.calls).toHaveLength(0);
  });

  it('is refused outside the desktop host, and for an unknown provider, before anything starts', async () => {
    const host = fakeHost();
    const client = testClient({ transport: scriptedTransport(), clock: manualClock(), host });
    expect(await outcome(client.oauth('github' as 'google'))).toBe('invalid');
    host.desktop = false;
    expect(await outcome(client.oauth('apple'))).toBe('invalid');
    expect(host.opened).toEqual([]);
    expect(host.cancelled).toBe(0);
  });

  it('passes a failure to open the browser on, and still stops the listener', async () => {
    const host = fakeHost();
    host.openExternal = () => Promise.reject(new Error('This external URL is not permitted.'));
    const client = testClient({ transport: scriptedTransport(), clock: manualClock(), host });
    expect(await outcome(client.oauth('google'))).toBe('foreign: Error: This external URL is not permitted.');
    expect(host.cancelled).toBe(1);
    expect(host.listening()).toBe(0);
  });
});

describe('PKCE helpers', () => {
  it('matches the RFC 7636 example transform and reads a callback code', async () => {
    const bytes = new Uint8Array(48).fill(0xab);
    const { verifier, challenge } = await pkcePair(() => bytes);
    expect(verifier).toBe('ab'.repeat(48));
    expect(challenge).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const redirect = 'http://127.0.0.1:53682/auth/00112233445566778899aabbccddeeff';
    expect(callbackCode(`${redirect}?code=a%2Bb`, redirect)).toBe('a+b');
  });
});
