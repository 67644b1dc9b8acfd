import { describe, expect, it } from 'vitest';
import { cloudErrorText } from './copy';
import { ownerOf } from './config';
import { isCloudError } from './errors';
import {
  LOCAL_SERVER_URL,
  findServer,
  parseServerAddress,
  relayListFor,
  type ServerHost,
} from './server';
import { ServerAddressError } from './serverChoice';
import { memorySessionStore, signedInDocument, testClient, tokenAnswer, USER_A } from './testing/fixtures';
import { json, manualClock, scriptedTransport } from './testing/scriptedTransport';

const FP_A = Array.from({ length: 32 }, () => 'AA').join(':');
const FP_B = Array.from({ length: 32 }, () => 'BB').join(':');
const KEY = 'aGVhZA.Ym9keQ.c2ln';

type Check = Awaited<ReturnType<ServerHost['check']>>;

/** A host with servers at addresses: what each shows, and what the host was told. */
function fakeServers(servers: Record<string, Check | string>, stored: string | null = null) {
  const sets: [string | null, string | null, boolean][] = [];
  const checks: string[] = [];
  let pinned: string | null = null;
  const host: ServerHost = {
    available: async () => true,
    read: async () => ({ url: stored, fingerprint: pinned, stored: stored !== null }),
    check: async (url) => {
      checks.push(url);
      const found = servers[url];
      if (found === undefined) throw `The server at ${url} does not answer.`;
      if (typeof found === 'string') throw found;
      return found;
    },
    set: async (url, fingerprint, remember) => {
      sets.push([url, fingerprint, remember]);
      if (remember) stored = url;
      if (fingerprint) pinned = fingerprint;
    },
  };
  return { host, sets, checks };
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
    const local = LOCAL_SERVER_URL;
    const table: [Record<string, Check | string>, string | null, string, string | null, string][] = [
      // servers, stored setting, build default -> found url, status
      [{ 'https://mine.test': trusted('https://mine.test'), [local]: trusted(local) }, 'https://mine.test', build, 'https://mine.test', 'ready'],
      [{ [local]: selfSigned(local, 'unknown'), [build]: trusted(build) }, null, build, local, 'unconfirmed'],
      [{ [build]: trusted(build) }, null, build + '/', build, 'ready'],
      [{}, null, '', null, 'none'],
      [{}, null, 'http://not-https.example.org', null, 'none'],
      [{}, 'https://mine.test', build, 'https://mine.test', 'unreachable'],
      [{ [local]: 'The server at https://127.0.0.1:8443 did not answer as a Quillora server.' }, null, '', null, 'none'],
    ];
    for (const [servers, stored, buildUrl, url, status] of table) {
      const { host } = fakeServers(servers, stored);
      const found = await findServer(host, buildUrl);
      expect([found.state.url, found.state.status], JSON.stringify([stored, buildUrl])).toEqual([url, status]);
      expect(found.anonKey).toBe(status === 'ready' ? KEY : '');
    }
  });
});

describe('the client with a run-time server', () => {
  it('says in one sentence that no server is set up and where, and sends nothing', async () => {
    const clock = manualClock();
    const transport = scriptedTransport();
    const { host } = fakeServers({});
    const client = testClient({ transport, clock, options: { serverHost: host, config: { url: '', anonKey: '', chinaUrl: '' } } });
    await client.initialize();
    expect(client.getSnapshot().server?.status).toBe('none');
    const failure = await client.login('a@example.test', 'password1').catch((error: unknown) => error);
    expect(isCloudError(failure, 'server')).toBe(true);
    expect(cloudErrorText('en', failure)).toBe('No cloud server is set up: set one in Settings › Account › Server.');
    expect(cloudErrorText('zh-TW', failure)).toBe('尚未設定雲端伺服器，請到「設定 › 帳號 › 伺服器」設定。');
    expect(transport.calls).toEqual([]);
    client.dispose();
  });

  it('uses a self-signed server only after its fingerprint is confirmed, with the key the server gave', async () => {
    const clock = manualClock();
    const transport = scriptedTransport();
    const servers: Record<string, Check> = { [LOCAL_SERVER_URL]: selfSigned(LOCAL_SERVER_URL, 'unknown') };
    const { host, sets } = fakeServers(servers);
    const client = testClient({ transport, clock, options: { serverHost: host, config: { url: '', anonKey: '', chinaUrl: '' } } });
    await client.initialize();
    expect(client.getSnapshot().server).toMatchObject({ status: 'unconfirmed', url: LOCAL_SERVER_URL, fingerprint: FP_A });
    const refused = await client.login('a@example.test', 'password1').catch((error: unknown) => error);
    expect(cloudErrorText('en', refused)).toBe(
      "The server's certificate is not confirmed yet: confirm it in Settings › Account › Server.",
    );
    // Only the fingerprint the server shows now can be confirmed.
    await expect(client.confirmServerCertificate(FP_B)).rejects.toMatchObject({ code: 'server' });

    servers[LOCAL_SERVER_URL] = selfSigned(LOCAL_SERVER_URL, 'confirmed');
    await client.confirmServerCertificate(FP_A);
    expect(sets).toEqual([[LOCAL_SERVER_URL, FP_A, true]]);
    expect(client.getSnapshot().server).toMatchObject({ status: 'ready', confirmed: FP_A });

    transport.then(json(200, tokenAnswer(USER_A, clock)));
    await client.login('a@example.test', 'password1');
    expect(transport.calls[0].url).toBe(`${LOCAL_SERVER_URL}/auth/v1/token?grant_type=password`);
    expect(transport.calls[0].headers.get('apikey')).toBe(KEY);
    client.dispose();
  });

  it('refuses a changed certificate with its own sentence until it is reviewed', async () => {
    const clock = manualClock();
    const servers: Record<string, Check> = { 'https://mine.test': selfSigned('https://mine.test', 'changed', FP_B) };
    const { host } = fakeServers(servers, 'https://mine.test');
    const client = testClient({ transport: scriptedTransport(), clock, options: { serverHost: host } });
    await client.initialize();
    expect(client.getSnapshot().server).toMatchObject({ status: 'changed', fingerprint: FP_B, confirmed: FP_A });
    const refused = await client.resetPassword('a@example.test').catch((error: unknown) => error);
    expect(cloudErrorText('en', refused)).toBe(
      "The server's certificate has changed and is refused: review it in Settings › Account › Server.",
    );
    client.dispose();
  });

  it('joins a default to the allow list for this run only, without storing it', async () => {
    const { host, sets } = fakeServers({ 'https://backend.test': trusted('https://backend.test') });
    const client = testClient({ transport: scriptedTransport(), clock: manualClock(), options: { serverHost: host } });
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
    const client = testClient({ transport, clock, sessionStore, document: signedInDocument(USER_A), options: { serverHost: host } });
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
    client.dispose();
  });
});
