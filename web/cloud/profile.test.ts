import { describe, expect, it } from 'vitest';
import { GUEST_OWNER } from '../model/workspace';
import { prepareAvatarImage, type AvatarEncoder } from './avatarImage';
import { ownerOf } from './config';
import { DesktopCloudError } from './errors';
import { storageObjectPath } from './storagePath';
import {
  USER_A,
  USER_B,
  fakeHost,
  memorySessionStore,
  testClient,
  testCore,
  tokenAnswer,
  type FakeHost,
} from './testing/fixtures';
import { hang, json, manualClock, scriptedTransport, settle, type RecordedCall } from './testing/scriptedTransport';

function codeOf(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => 'resolved',
    (error: unknown) => (error instanceof DesktopCloudError ? error.code : `foreign: ${String(error)}`),
  );
}

async function signedIn(host: FakeHost = fakeHost(), user: Record<string, unknown> = {}) {
  const clock = manualClock();
  const answer = tokenAnswer(USER_A, clock);
  const transport = scriptedTransport(json(200, { ...answer, user: { ...answer.user, ...user } }));
  const sessionStore = memorySessionStore();
  const client = testClient({ transport, clock, host, sessionStore });
  await client.login('a@example.test', 'password1');
  transport.calls.length = 0;
  return { client, transport, clock, host, sessionStore };
}

const route = (call: RecordedCall) => `${call.method} ${call.url.replace('https://backend.test', '')}`;

/** A decoder that reports a size and records the square it was asked for. */
function fakeEncoder(width: number, height: number, encodedBytes = 1000) {
  const asked: number[][] = [];
  const encoder: AvatarEncoder = {
    async decode() {
      return {
        width,
        height,
        async encodeSquare(sx, sy, side, out, quality) {
          asked.push([sx, sy, side, out, quality]);
          return new Blob([new Uint8Array(encodedBytes)], { type: 'image/jpeg' });
        },
      };
    },
  };
  return { encoder, asked };
}

const failingDecoder: AvatarEncoder = { decode: () => Promise.reject(new Error('undecodable')) };
const bytes = (size: number, type: string) => new Blob([new Uint8Array(size)], { type });
const MiB = 1_048_576;

describe('display name', () => {
  it('creates the profile row when there is none, then stores the name in the user record', async () => {
    const { client, transport, sessionStore } = await signedIn();
    transport.then(
      json(200, []),
      json(201, [{ id: USER_A, display_name: 'Ada' }]),
      json(200, { id: USER_A, email: 'a@example.test', user_metadata: { display_name: 'Ada' } }),
    );
    await client.updateProfile('  Ada ');
    expect(transport.calls.map(route)).toEqual([
      `PATCH /rest/v1/profiles?id=eq.${USER_A}`,
      'POST /rest/v1/profiles?on_conflict=id',
      'PUT /auth/v1/user',
    ]);
    const [patch, insert] = transport.calls.map((call) => JSON.parse(call.body!));
    expect(insert).toEqual({ id: USER_A, display_name: 'Ada', updated_at: patch.updated_at });
    expect(transport.calls[1].headers.get('Prefer')).toBe('resolution=ignore-duplicates,return=representation');
    expect(JSON.parse(transport.calls[2].body!)).toEqual({ data: { display_name: 'Ada' } });
    expect(client.getSnapshot().user?.user_metadata).toEqual({ display_name: 'Ada' });
    expect(JSON.parse(sessionStore.text!).user.user_metadata.display_name).toBe('Ada');
  });

  it.each(['', '   ', 'x'.repeat(31)])('refuses the name %j before sending', async (name) => {
    const { client, transport } = await signedIn();
    expect(await codeOf(client.updateProfile(name))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });

  it('fails with conflict when no write lands on a row', async () => {
    const { client, transport } = await signedIn();
    transport.then(json(200, []), json(200, []), json(200, []));
    expect(await codeOf(client.updateProfile('Ada'))).toBe('conflict');
  });
});

describe('profile picture', () => {
  it('uploads under the user’s own folder and creates a missing profile row holding the URL', async () => {
    const { client, transport, clock } = await signedIn();
    const { encoder, asked } = fakeEncoder(4000, 3000);
    client.core.avatarEncoder = encoder;
    client.core.randomBytes = () => new Uint8Array([0xde, 0xad, 0xbe, 0xef]);
    transport.then(
      json(200, { Key: 'x' }),
      json(200, []),
      json(200, []),
      json(200, [{ id: USER_A }]),
    );
    const url = await client.uploadAvatar(bytes(100_000, 'image/png'));
    const name = `avatar-${clock.now()}-deadbeef.jpg`;
    expect(url).toBe(`https://backend.test/storage/v1/object/public/avatars/${USER_A}/${name}`);
    expect(asked).toEqual([[500, 0, 3000, 512, 0.85]]);
    expect(transport.calls.map(route)).toEqual([
      `POST /storage/v1/object/avatars/${USER_A}/${name}`,
      `PATCH /rest/v1/profiles?id=eq.${USER_A}`,
      'POST /rest/v1/profiles?on_conflict=id',
      `PATCH /rest/v1/profiles?id=eq.${USER_A}`,
    ]);
    const upload = transport.calls[0].headers;
    expect([upload.get('Content-Type'), upload.get('x-upsert'), upload.get('cache-control')]).toEqual([
      'image/jpeg',
      'true',
      'no-cache, max-age=0',
    ]);
    expect(JSON.parse(transport.calls[3].body!).avatar_url).toBe(url);
    expect(client.getSnapshot().avatarUrl).toBe(url);
  });

  it.each([
    { name: 'a 300 by 200 picture is never scaled up', width: 300, height: 200, expected: [50, 0, 200, 200, 0.85] },
    { name: 'a tall picture is cut from its middle', width: 100, height: 301, expected: [0, 100, 100, 100, 0.85] },
  ])('$name', async ({ width, height, expected }) => {
    const { encoder, asked } = fakeEncoder(width, height);
    const prepared = await prepareAvatarImage(bytes(10, 'image/jpeg'), encoder);
    expect(asked).toEqual([expected]);
    expect([prepared.contentType, prepared.extension]).toEqual(['image/jpeg', 'jpg']);
  });

  it.each([
    { file: bytes(6 * MiB, 'image/webp'), encoder: failingDecoder, result: 'invalid' },
    { file: bytes(4 * MiB, 'image/webp'), encoder: failingDecoder, result: 'webp' },
    { file: bytes(4 * MiB, 'image/png'), encoder: fakeEncoder(10, 10, 6 * MiB).encoder, result: 'png' },
    { file: bytes(15 * MiB + 1, 'image/jpeg'), encoder: null, result: 'invalid' },
    { file: bytes(0, 'image/jpeg'), encoder: null, result: 'invalid' },
    { file: bytes(10, 'image/gif'), encoder: null, result: 'invalid' },
    { file: bytes(10, 'image/jpeg'), encoder: fakeEncoder(0, 10).encoder, result: 'jpg' },
  ])('prepares a $file.type of $file.size bytes: $result', async ({ file, encoder, result }) => {
    const prepared = await prepareAvatarImage(file, encoder).then(
      (value) => value.extension,
      (error: DesktopCloudError) => error.code,
    );
    expect(prepared).toBe(result);
  });

  it('reads the stored URL only when it is https, and publishes only a change', async () => {
    const { client, transport } = await signedIn();
    let published = 0;
    client.subscribe(() => (published += 1));
    transport.then(
      json(200, [{ avatar_url: ' https://cdn.test/a.jpg ' }]),
      json(200, [{ avatar_url: 'https://cdn.test/a.jpg' }]),
      json(200, [{ avatar_url: 'javascript:alert(1)' }]),
      json(200, { not: 'a list' }),
    );
    expect(await client.fetchProfileAvatar()).toBe('https://cdn.test/a.jpg');
    expect(await client.fetchProfileAvatar()).toBe('https://cdn.test/a.jpg');
    expect(published).toBe(1);
    expect(await client.fetchProfileAvatar()).toBeNull();
    expect(await codeOf(client.fetchProfileAvatar())).toBe('format');
    expect(transport.calls[0].url).toBe(
      `https://backend.test/rest/v1/profiles?select=avatar_url&id=eq.${USER_A}&limit=1`,
    );
  });
});

describe('storage object paths', () => {
  it('are built from the signed-in id and a safe name, and refuse anything else', () => {
    const core = testCore({ transport: scriptedTransport(), clock: manualClock(), user: USER_A });
    expect(storageObjectPath(core, 'avatars', USER_A, 'avatar-1-ab.jpg')).toBe(`avatars/${USER_A}/avatar-1-ab.jpg`);
    const refused: [string, string, string][] = [
      ['avatars', USER_B, 'a.jpg'],
      ['avatars', USER_A, '../x.jpg'],
      ['avatars', USER_A, 'a/b.jpg'],
      ['avatars', USER_A, 'a%2Fb.jpg'],
      ['avatars', USER_A, '.hidden'],
      ['avatars', USER_A, 'a..jpg'],
      ['avatars', USER_A, ''],
      ['avatars', `${USER_A}/..`, 'a.jpg'],
      ['public', USER_A, 'a.jpg'],
    ];
    for (const [bucket, id, name] of refused) {
      expect(() => storageObjectPath(core, bucket as 'avatars', id, name), `${bucket} ${id} ${name}`).toThrow('invalid');
    }
    const guest = testCore({ transport: scriptedTransport(), clock: manualClock() });
    expect(() => storageObjectPath(guest, 'avatars', USER_A, 'a.jpg')).toThrow('auth');
  });
});

describe('presence and gender', () => {
  it('reads presence privacy as unsupported on a backend without the column', async () => {
    const { client, transport } = await signedIn();
    transport.then(json(200, [{ id: USER_A }]), json(200, [{ id: USER_A, presence_hidden: true }]), json(200, true));
    expect(await client.getPresencePrivacy()).toEqual({ supported: false, hidden: false });
    expect(await client.getPresencePrivacy()).toEqual({ supported: true, hidden: true });
    expect(await client.setPresenceHidden(true)).toBe(true);
    expect(JSON.parse(transport.calls[2].body!)).toEqual({ p_hidden: true });
  });

  it.each([
    { rows: [], answer: { available: false, gender: null } },
    { rows: [{ id: USER_A }], answer: { available: false, gender: null } },
    { rows: [{ gender: null }], answer: { available: true, gender: null } },
    { rows: [{ gender: 'female' }], answer: { available: true, gender: 'female' } },
    { rows: [{ gender: 'other' }], answer: { available: true, gender: null } },
  ])('reads gender from $rows', async ({ rows, answer }) => {
    const { client, transport } = await signedIn();
    transport.then(json(200, rows));
    expect(await client.fetchMyGender()).toEqual(answer);
  });
});

describe('switches kept on this computer', () => {
  it('aborts every running AI request when consent is withdrawn, and a later consent does not revive them', async () => {
    const { client, transport } = await signedIn();
    client.setAIConsent(true);
    expect(client.core.store.getSnapshot().data.accounts[ownerOf(USER_A)].aiConsent).toBe(true);
    transport.then(hang, hang);
    const chat = codeOf(client.deepseek({ messages: [] }));
    const voice = codeOf(client.transcribeVoice(bytes(100, 'audio/wav'), 'en'));
    await settle();
    expect(transport.calls).toHaveLength(2);
    client.setAIConsent(false);
    client.setAIConsent(true);
    expect([await chat, await voice]).toEqual(['consent', 'consent']);
    expect(client.core.store.getSnapshot().data.settings.aiConsent).toBe(true);
  });

  it('publishes disabled at once when sync is switched off, and forces a cycle when switched on', async () => {
    const forced: boolean[] = [];
    const host = fakeHost();
    const clock = manualClock();
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock)));
    const client = testClient({
      transport,
      clock,
      host,
      hooks: { sync: async (_core, force) => void forced.push(force) },
    });
    expect(await codeOf(client.setCloudSync(true))).toBe('auth');
    await client.login('a@example.test', 'password1');
    client.publish({ sync: 'syncing' });
    await client.setCloudSync(false);
    const data = client.core.store.getSnapshot().data;
    expect(client.getSnapshot().sync).toBe('disabled');
    expect(data.settings.cloudSyncEnabled).toBe(false);
    expect(data.accounts[ownerOf(USER_A)]).toMatchObject({
      cloudSyncEnabled: false,
      cloudSyncUpdatedAt: new Date(clock.now()).toISOString(),
    });
    await client.setCloudSync(true);
    expect(forced).toEqual([false, true]);
  });

  it.each([
    [{ payload: [], updated_at: '2026-01-01T00:00:00Z' }, 'format'],
    [{ payload: {}, updated_at: 'yesterday' }, 'format'],
    [{ payload: { a: 1 }, category_metadata: null, updated_at: '2026-01-01T00:00:00Z' }, 'ok'],
  ])('checks a preference row %j', (row, expected) => {
    const client = testClient({ transport: scriptedTransport(), clock: manualClock() });
    let result = 'ok';
    try {
      client.preferenceFrom(row);
    } catch (error) {
      result = (error as DesktopCloudError).code;
    }
    expect(result).toBe(expected);
  });
});

describe('account deletion', () => {
  it('deletes on the backend, then signs out and purges the account’s local files and data', async () => {
    const { client, transport, host, sessionStore } = await signedIn();
    client.core.store.update((doc) => ({
      ...doc,
      accounts: {
        ...doc.accounts,
        [ownerOf(USER_A)]: {
          ...doc.accounts[ownerOf(USER_A)],
          tasks: [{ id: 't', title: 'x' } as never],
        },
      },
    }));
    transport.then(json(200, { ok: true, supabaseDeleted: true, appleRevoked: null }));
    await client.deleteAccount();
    expect(route(transport.calls[0])).toBe('POST /functions/v1/delete-account');
    expect(JSON.parse(transport.calls[0].body!)).toEqual({ expectedSupabaseUserId: USER_A, apple: null });
    expect(host.purged).toEqual([ownerOf(USER_A)]);
    const data = client.core.store.getSnapshot().data;
    expect(data.owner).toBe(GUEST_OWNER);
    expect(data.accounts[ownerOf(USER_A)]).toBeUndefined();
    expect(sessionStore.text).toBeNull();
    expect(client.getSnapshot()).toMatchObject({ user: null, error: null, sync: 'disabled' });
  });

  it('keeps the mark when the purge fails, and finishes it at the next start', async () => {
    const host = fakeHost();
    host.purgeFails = true;
    const { client, transport } = await signedIn(host);
    transport.then(json(200, { ok: true, supabaseDeleted: true }));
    expect(await codeOf(client.deleteAccount())).toBe('storage');
    expect(client.getSnapshot().error).toBe('storage');
    const marked = client.core.store.getSnapshot().data;
    expect(marked.accounts[ownerOf(USER_A)].pendingDeletion).toBe(true);
    expect(marked.owner).toBe(GUEST_OWNER);

    host.purgeFails = false;
    const next = testClient({
      transport: scriptedTransport(),
      clock: manualClock(),
      host,
      document: marked,
    });
    await next.initialize();
    expect(host.purged).toEqual([ownerOf(USER_A)]);
    expect(next.core.store.getSnapshot().data.accounts[ownerOf(USER_A)]).toBeUndefined();
  });

  it.each([
    { answer: json(200, { ok: true, supabaseDeleted: false }), code: 'server' },
    { answer: json(200, { ok: false }), code: 'server' },
    { answer: json(403, { error: 'forbidden' }), code: 'server' },
  ])('changes nothing locally when the backend does not confirm ($code)', async ({ answer, code }) => {
    const { client, transport, host } = await signedIn();
    transport.then(answer);
    expect(await codeOf(client.deleteAccount())).toBe(code);
    expect(client.getSnapshot().user?.id).toBe(USER_A);
    expect(host.purged).toEqual([]);
  });

  it.each([
    { refusal: 'unavailable', code: 'appleReauth' },
    { refusal: 'failed', code: 'appleFailed' },
    { refusal: 'busy', code: 'appleFailed' },
    { refusal: 'cancelled', code: 'resolved' },
  ])('an account linked to Apple whose re-authorisation answers $refusal: $code, still signed in', async ({ refusal, code }) => {
    const host = fakeHost();
    host.appleAnswer = () => Promise.reject(refusal);
    const { client, transport } = await signedIn(host, { identities: [{ provider: 'apple', identity_data: { sub: 's1' } }] });
    expect(await codeOf(client.deleteAccount())).toBe(code);
    expect(transport.calls).toHaveLength(0);
    expect(client.getSnapshot().user?.id).toBe(USER_A);
  });

  it('refuses an Apple credential of another Apple ID, or an incomplete one', async () => {
    const host = fakeHost();
    const { client } = await signedIn(host, { app_metadata: { providers: ['apple'] }, identities: [{ provider: 'apple', identity_data: { sub: 's1' } }] });
    host.appleAnswer = async () => ({ authorizationCode: 'c', identityToken: 't', user: 's2' });
    expect(await codeOf(client.deleteAccount())).toBe('appleMismatch');
    host.appleAnswer = async () => ({ authorizationCode: 'c', identityToken: '', user: 's1' });
    expect(await codeOf(client.deleteAccount())).toBe('appleFailed');
  });
});
