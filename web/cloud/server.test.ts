import { describe, expect, it } from 'vitest';
import { cloudErrorText } from './copy';
import { ownerOf } from './config';
import { isCloudError } from './errors';
import { findServer, parseServerAddress, relayListFor, serverFileAddress, type ServerHost } from './server';
import { ServerAddressError } from './serverChoice';
import { memorySessionStore, signedInDocument, testClient, tokenAnswer, USER_A } from './testing/fixtures';
import { dropped, json, manualClock, scriptedTransport, settle } from './testing/scriptedTransport';

const FP_A = Array.from({ length: 32 }, () => 'AA').join(':');
const FP_B = Array.from({ length: 32 }, () => 'BB').join(':');
const KEY = 'aGVhZA.Ym9keQ.c2ln';
/** Where the host says the server the README starts on this computer answers. */
const LOCAL = 'https://127.0.0.1:41443';

type Check = Awaited<ReturnType<ServerHost['check']>>;

/**
 * A host with servers at addresses: what each shows (nothing: it does not
 * answer), what the host was told, and the host's word that a picture of the
 * server went unanswered.
 */
function fakeServers(servers: Record<string, Check | 'foreign'>, stored: string | null = null) {
  const sets: [string | null, string | null, boolean][] = [];
  const checks: string[] = [];
  const unanswered = new Set<() => void>();
  let pinned: string | null = null;
  const host: ServerHost = {
    available: async () => true,
    read: async () => ({ url: stored, fingerprint: pinned, stored: stored !== null, local: LOCAL }),
    check: async (url) => {
      checks.push(url);
      const found = servers[url];
      if (found === undefined) return { url, certificate: null, info: null, problem: 'silent' };
      if (found === 'foreign') return { url, certificate: null, info: null, problem: 'foreign' };
      return found;
    },
    set: async (url, fingerprint, remember) => {
      sets.push([url, fingerprint, remember]);
      if (remember) stored = url;
      if (fingerprint) pinned = fingerprint;
    },
    onUnanswered: async (handler) => {
      unanswered.add(handler);
      return () => unanswered.delete(handler);
    },
  };
  const pictureUnanswered = () => {
    for (const handler of unanswered) handler();
  };
  return { host, sets, checks, pictureUnanswered, listening: () => unanswered.size };
}

const trusted = (url: string): Check => ({
  url,
  certificate: { state: 'trusted', fingerprint: FP_A, confirmed: null },
  info: { name: 'quillora-server', version: '1.0.0', anonKey: KEY },
});
const selfSigned = (url: string, state: 'unknown' | 'changed' | 'confirmed', fingerprint = FP_A): Check => ({
  url,
  certificate: { state, fingerprint, confirmed: state === 'unknown' ? null : FP_A },
  info: state === 'confirmed' ? { name: 'quillora-server', version: '1.0.0', anonKey: KEY } : null,
});

describe('server address', () => {
  it('keeps an https origin (http only on loopback) and names what is wrong with anything else', () => {
    const cases: [string, string][] = [
      ['https://cloud.example.org', 'https://cloud.example.org'],
      ['  HTTPS://Cloud.Example.org:8443/ ', 'https://cloud.example.org:8443'],
      ['http://127.0.0.1:8443', 'http://127.0.0.1:8443'],
      ['http://[::1]:8443', 'http://[::1]:8443'],
      ['http://cloud.example.org', 'notHttps'],
      ['http://localhost:8443', 'notHttps'],
      ['https://me:pw@cloud.example.org', 'notOrigin'],
      ['https://cloud.example.org/api', 'notOrigin'],
      ['https://cloud.example.org/?', 'notOrigin'],
      ['https://cloud.example.org#', 'notOrigin'],
      ['cloud.example.org', 'invalid'],
      ['', 'invalid'],
    ];
    for (const [typed, expected] of cases) {
      const parsed = parseServerAddress(typed);
      expect('origin' in parsed ? parsed.origin : parsed.problem, typed).toBe(expected);
    }
  });

  it("gives relays only to the build's own server: another server's tokens never reach them", () => {
    const relays = 'https://relay-a.test,https://relay-b.test';
    expect(relayListFor('https://own.test', 'https://own.test/', relays)).toBe(
      'https://own.test,https://relay-a.test,https://relay-b.test',
    );
    expect(relayListFor('https://127.0.0.1:8443', 'https://own.test', relays)).toBe('https://127.0.0.1:8443');
    expect(relayListFor('', 'https://own.test', relays)).toBe('');
  });
});

describe('finding the server', () => {
  it('takes the setting, else the local server that answers, else the build default, else none', async () => {
    const build = 'https://build.example.org';
    const local = LOCAL;
    const table: [Record<string, Check | 'foreign'>, string | null, string, string | null, string][] = [
      // servers, stored setting, build default -> found url, status
      [
        { 'https://mine.test': trusted('https://mine.test'), [local]: trusted(local) },
        'https://mine.test',
        build,
        'https://mine.test',
        'ready',
      ],
      [{ [local]: selfSigned(local, 'unknown'), [build]: trusted(build) }, null, build, local, 'unconfirmed'],
      [{ [build]: trusted(build) }, null, build + '/', build, 'ready'],
      [{}, null, '', null, 'none'],
      [{}, null, 'http://not-https.example.org', null, 'none'],
      [{}, 'https://mine.test', build, 'https://mine.test', 'unreachable'],
      [{ [local]: 'foreign' }, null, '', null, 'none'],
    ];
    for (const [servers, stored, buildUrl, url, status] of table) {
      const { host } = fakeServers(servers, stored);
      const found = await findServer(host, buildUrl);
      expect([found.state.url, found.state.status], JSON.stringify([stored, buildUrl])).toEqual([
        url,
        status,
      ]);
      expect(found.anonKey).toBe(status === 'ready' ? KEY : '');
    }
  });
});

describe('the client with a run-time server', () => {
  it('says in one sentence that no server is set up and where, and sends nothing', async () => {
    const clock = manualClock();
    const transport = scriptedTransport();
    const { host } = fakeServers({});
    const client = testClient({
      transport,
      clock,
      options: { serverHost: host, config: { url: '', anonKey: '', chinaUrl: '' } },
    });
    await client.initialize();
    expect(client.getSnapshot().server?.status).toBe('none');
    const failure = await client.login('a@example.test', 'password1').catch((error: unknown) => error);
    expect(isCloudError(failure, 'server')).toBe(true);
    expect(cloudErrorText('en', failure)).toBe(
      'No cloud server is set up: set one in Settings › Account › Server.',
    );
    expect(cloudErrorText('zh-TW', failure)).toBe('尚未設定雲端伺服器，請到「設定 › 帳號 › 伺服器」設定。');
    expect(transport.calls).toEqual([]);
    client.dispose();
  });

  it('uses a self-signed server only after its fingerprint is confirmed, with the key the server gave', async () => {
    const clock = manualClock();
    const transport = scriptedTransport();
    const servers: Record<string, Check> = { [LOCAL]: selfSigned(LOCAL, 'unknown') };
    const { host, sets } = fakeServers(servers);
    const client = testClient({
      transport,
      clock,
      options: { serverHost: host, config: { url: '', anonKey: '', chinaUrl: '' } },
    });
    await client.initialize();
    expect(client.getSnapshot().server).toMatchObject({
      status: 'unconfirmed',
      url: LOCAL,
      fingerprint: FP_A,
    });
    const refused = await client.login('a@example.test', 'password1').catch((error: unknown) => error);
    expect(cloudErrorText('en', refused)).toBe(
      "The server's certificate is not confirmed yet: confirm it in Settings › Account › Server.",
    );
    // Only the fingerprint the server shows now can be confirmed.
    await expect(client.confirmServerCertificate(FP_B)).rejects.toMatchObject({ code: 'server' });

    servers[LOCAL] = selfSigned(LOCAL, 'confirmed');
    await client.confirmServerCertificate(FP_A);
    expect(sets).toEqual([[LOCAL, FP_A, true]]);
    expect(client.getSnapshot().server).toMatchObject({ status: 'ready', confirmed: FP_A });

    transport.then(json(200, tokenAnswer(USER_A, clock)));
    await client.login('a@example.test', 'password1');
    expect(transport.calls[0].url).toBe(`${LOCAL}/auth/v1/token?grant_type=password`);
    expect(transport.calls[0].headers.get('apikey')).toBe(KEY);
    client.dispose();
  });

  it('refuses a changed certificate with its own sentence until it is reviewed', async () => {
    const clock = manualClock();
    const servers: Record<string, Check> = {
      'https://mine.test': selfSigned('https://mine.test', 'changed', FP_B),
    };
    const { host } = fakeServers(servers, 'https://mine.test');
    const client = testClient({ transport: scriptedTransport(), clock, options: { serverHost: host } });
    await client.initialize();
    expect(client.getSnapshot().server).toMatchObject({
      status: 'changed',
      fingerprint: FP_B,
      confirmed: FP_A,
    });
    const refused = await client.resetPassword('a@example.test').catch((error: unknown) => error);
    expect(cloudErrorText('en', refused)).toBe(
      "The server's certificate has changed and is refused: review it in Settings › Account › Server.",
    );
    client.dispose();
  });

  it('joins a default to the allow list for this run only, without storing it', async () => {
    const { host, sets } = fakeServers({ 'https://backend.test': trusted('https://backend.test') });
    const client = testClient({
      transport: scriptedTransport(),
      clock: manualClock(),
      options: { serverHost: host },
    });
    await client.initialize();
    expect(client.getSnapshot().server).toMatchObject({ status: 'ready', source: 'build' });
    expect(sets).toEqual([['https://backend.test', null, false]]);
    client.dispose();
  });

  it('signs the user out of the old server when another one is chosen, and keeps the local data', async () => {
    const clock = manualClock();
    const servers: Record<string, Check> = {
      'https://old.test': trusted('https://old.test'),
      'https://new.test': trusted('https://new.test'),
    };
    const { host, sets } = fakeServers(servers, 'https://old.test');
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock)));
    const sessionStore = memorySessionStore();
    const client = testClient({
      transport,
      clock,
      sessionStore,
      document: signedInDocument(USER_A),
      options: { serverHost: host },
    });
    await client.initialize();
    await client.login('a@example.test', 'password1');
    const tasks = client.core.store.getSnapshot().data.accounts[ownerOf(USER_A)].tasks;

    await expect(client.chooseServer('https://new.test/path')).rejects.toBeInstanceOf(ServerAddressError);
    // A server that does not answer changes nothing.
    const silent = await client.chooseServer('https://silent.test');
    expect(silent.status).toBe('unreachable');
    expect(client.getSnapshot().user?.id).toBe(USER_A);

    transport.then(json(204, null));
    const chosen = await client.chooseServer(' https://new.test ');
    expect(chosen).toMatchObject({ status: 'ready', url: 'https://new.test' });
    expect(transport.calls.at(-1)).toMatchObject({ url: 'https://old.test/auth/v1/logout?scope=local' });
    expect(sets.at(-1)).toEqual(['https://new.test', null, true]);
    expect(client.getSnapshot().user).toBeNull();
    expect(sessionStore.text).toBeNull();
    const data = client.core.store.getSnapshot().data;
    expect(data.owner).toBe('guest');
    expect(data.accounts[ownerOf(USER_A)].tasks).toBe(tasks);
    expect(client.base()).toBe('https://new.test');
    // The account page is told who was signed out, and that the data stays under that account.
    expect(client.getSnapshot().signedOut).toEqual({
      reason: 'serverChanged',
      userId: USER_A,
      email: tokenAnswer(USER_A, clock).user.email,
    });
    transport.then(json(200, tokenAnswer(USER_A, clock)));
    await client.login('a@example.test', 'password1');
    expect(client.getSnapshot().signedOut).toBeNull();
    client.endRejectedSession();
    expect(client.getSnapshot()).toMatchObject({
      error: 'auth',
      signedOut: { reason: 'rejected', userId: USER_A },
    });
    client.dispose();
  });

  it('names the account a restore was waiting for when another server is chosen', async () => {
    const clock = manualClock();
    const servers: Record<string, Check> = {
      'https://old.test': selfSigned('https://old.test', 'changed', FP_B),
      'https://new.test': trusted('https://new.test'),
    };
    const { host } = fakeServers(servers, 'https://old.test');
    const sessionStore = memorySessionStore(JSON.stringify(tokenAnswer(USER_A, clock)));
    const client = testClient({
      transport: scriptedTransport(),
      clock,
      sessionStore,
      document: signedInDocument(USER_A),
      options: { serverHost: host },
    });
    await client.initialize();
    expect(client.getSnapshot().user).toBeNull();
    expect(client.core.store.getSnapshot().data.owner).toBe(ownerOf(USER_A));
    await client.chooseServer('https://new.test');
    expect(client.getSnapshot().signedOut).toMatchObject({ reason: 'serverChanged', userId: USER_A });
    expect(sessionStore.text).toBeNull();
    // Choosing yet another server before signing in keeps saying whose data stays here.
    servers['https://third.test'] = trusted('https://third.test');
    await client.chooseServer('https://third.test');
    expect(client.getSnapshot().signedOut).toMatchObject({ reason: 'serverChanged', userId: USER_A });
    client.dispose();
  });
});

describe('a server that changes while the program runs', () => {
  const MINE = 'https://mine.test';

  async function signedIn(servers: Record<string, Check>) {
    const clock = manualClock();
    const fake = fakeServers(servers, MINE);
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock)));
    const client = testClient({
      transport,
      clock,
      document: signedInDocument(USER_A),
      options: { serverHost: fake.host },
    });
    await client.initialize();
    await client.login('a@example.test', 'password1');
    return { ...fake, clock, transport, client };
  }

  it('refuses at once when a request meets another certificate than the confirmed one', async () => {
    const servers: Record<string, Check> = { [MINE]: selfSigned(MINE, 'confirmed') };
    const { client, transport, clock } = await signedIn(servers);
    expect(client.getSnapshot().server).toMatchObject({ status: 'ready', url: MINE });

    // The host's client refuses the new certificate: to the page a transport failure.
    servers[MINE] = selfSigned(MINE, 'changed', FP_B);
    transport.then(dropped);
    const failure = await client.refreshAccountUser().catch((error: unknown) => error);
    expect(isCloudError(failure, 'server')).toBe(true);
    expect(cloudErrorText('en', failure)).toBe(
      "The server's certificate has changed and is refused: review it in Settings › Account › Server.",
    );
    expect(client.getSnapshot().server).toMatchObject({
      status: 'changed',
      fingerprint: FP_B,
      confirmed: FP_A,
    });
    // Nothing more is sent, and the user stays signed in for when the certificate is confirmed.
    const sent = transport.calls.length;
    await expect(client.refreshAccountUser()).rejects.toMatchObject({ server: 'changed' });
    expect(transport.calls.length).toBe(sent);
    expect(client.getSnapshot().user?.id).toBe(USER_A);

    servers[MINE] = {
      ...trusted(MINE),
      certificate: { state: 'confirmed', fingerprint: FP_B, confirmed: FP_B },
    };
    await client.confirmServerCertificate(FP_B);
    expect(client.getSnapshot().server).toMatchObject({ status: 'ready' });
    transport.then(json(200, tokenAnswer(USER_A, clock).user));
    await client.refreshAccountUser();
    client.dispose();
  });

  it('says by name that a stopped server does not answer, and uses it again once it answers', async () => {
    const servers: Record<string, Check> = { [MINE]: trusted(MINE) };
    const { client, transport, checks, clock } = await signedIn(servers);

    // A failure while the server still answers is the network's.
    transport.then(dropped);
    await expect(client.refreshAccountUser()).rejects.toMatchObject({ code: 'network' });
    expect(client.getSnapshot().server?.status).toBe('ready');

    delete servers[MINE];
    transport.then(dropped);
    const failure = await client.refreshAccountUser().catch((error: unknown) => error);
    expect(isCloudError(failure, 'server')).toBe(true);
    expect(client.getSnapshot().server).toMatchObject({
      status: 'unreachable',
      url: MINE,
      problem: 'silent',
    });

    // The next request looks again first, and the card says the server was found.
    servers[MINE] = trusted(MINE);
    const looked = checks.length;
    transport.then(json(200, tokenAnswer(USER_A, clock).user));
    await client.refreshAccountUser();
    expect(checks.length).toBe(looked + 1);
    expect(client.getSnapshot().server).toMatchObject({ status: 'ready', found: true });
    client.dispose();
  });

  it('looks at the server at once when the host could not fetch one of its pictures', async () => {
    const servers: Record<string, Check> = { [MINE]: selfSigned(MINE, 'confirmed') };
    const { client, pictureUnanswered, listening } = await signedIn(servers);
    expect(listening()).toBe(1);
    servers[MINE] = selfSigned(MINE, 'changed', FP_B);
    pictureUnanswered();
    await settle();
    expect(client.getSnapshot().server).toMatchObject({ status: 'changed', fingerprint: FP_B });
    client.dispose();
    expect(listening()).toBe(0);
  });

  it('shows pictures of the server in use through the host, and nothing else', async () => {
    const servers: Record<string, Check> = { [MINE]: trusted(MINE) };
    const { client, transport } = await signedIn(servers);
    const avatar = `${MINE}/storage/v1/object/public/avatars/${USER_A}/a.png`;
    expect(client.pictureUrl(avatar)).toBe(
      `cloud-file://mine.test/storage/v1/object/public/avatars/${USER_A}/a.png`,
    );
    expect(client.pictureUrl('https://elsewhere.test/a.png')).toBe('https://elsewhere.test/a.png');
    // A server that is not usable shows nothing through the host.
    delete servers[MINE];
    transport.then(dropped);
    await client.refreshAccountUser().catch(() => undefined);
    expect(client.pictureUrl(avatar)).toBe(avatar);
    client.dispose();
  });
});

describe('looking for a server while none is found', () => {
  class FakeDocument extends EventTarget {
    visibilityState = 'visible';
    hasFocus() {
      return true;
    }
  }

  it('looks again every minute and when the window comes back, and stops once one is found', async () => {
    const clock = manualClock();
    const servers: Record<string, Check> = {};
    const { host, checks } = fakeServers(servers);
    const window = new EventTarget();
    const document = new FakeDocument();
    const client = testClient({
      transport: scriptedTransport(),
      clock,
      options: {
        serverHost: host,
        config: { url: '', anonKey: '', chinaUrl: '' },
        sync: { window, document },
      },
    });
    await client.initialize();
    expect(client.getSnapshot().server?.status).toBe('none');
    expect(checks).toEqual([LOCAL]);

    clock.advance(59_999);
    await settle();
    expect(checks.length).toBe(1);
    clock.advance(1);
    await settle();
    expect(checks.length).toBe(2);

    document.visibilityState = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    await settle();
    expect(checks.length).toBe(2);
    document.visibilityState = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    await settle();
    expect(checks.length).toBe(3);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(checks.length).toBe(4);
    expect(client.getSnapshot().server).toMatchObject({ status: 'none', found: false });

    // The server starts: the next minute finds it and the card can say so.
    servers[LOCAL] = selfSigned(LOCAL, 'unknown');
    clock.advance(60_000);
    await settle();
    expect(client.getSnapshot().server).toMatchObject({ status: 'unconfirmed', url: LOCAL, found: true });
    const found = checks.length;
    clock.advance(180_000);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(checks.length).toBe(found);
    client.dispose();
  });
});

describe('addresses of the server’s files', () => {
  it('move onto the host’s scheme only for the server’s own origin', () => {
    const origin = 'https://127.0.0.1:8443';
    const cases: [string, string][] = [
      [
        `${origin}/storage/v1/object/public/a/b.png`,
        'cloud-file://127.0.0.1:8443/storage/v1/object/public/a/b.png',
      ],
      [
        `${origin}/storage/v1/object/sign/a/b.jpg?token=x.y.z#f`,
        'cloud-file://127.0.0.1:8443/storage/v1/object/sign/a/b.jpg?token=x.y.z',
      ],
      ['https://127.0.0.1:8444/a.png', 'https://127.0.0.1:8444/a.png'],
      ['https://localhost:8443/a.png', 'https://localhost:8443/a.png'],
      ['https://me:pw@127.0.0.1:8443/a.png', 'https://me:pw@127.0.0.1:8443/a.png'],
      ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
      ['not a url', 'not a url'],
    ];
    for (const [url, shown] of cases) expect(serverFileAddress(url, origin), url).toBe(shown);
    expect(serverFileAddress('https://cloud.example.org/a.png', 'https://cloud.example.org')).toBe(
      'cloud-file://cloud.example.org/a.png',
    );
  });
});
