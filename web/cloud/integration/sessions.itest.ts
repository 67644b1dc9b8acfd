import { afterEach, describe, expect, it } from 'vitest';
import { GUEST_OWNER } from '../../model/workspace';
import { ownerOf } from '../config';
import { DesktopCloudError } from '../errors';
import type { AuthSession } from '../types';
import {
  PASSWORD,
  aiRequests,
  backend,
  backendClient,
  clearFaults,
  completion,
  injectFault,
  mailbox,
  registeredEmail,
  scriptAi,
  setServerClock,
  sql,
  transport,
  uniqueEmail,
  type ClientDevice,
  type DeviceOptions,
} from './harness';

function codeOf(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => 'resolved',
    (error: unknown) => (error instanceof DesktopCloudError ? error.code : `foreign: ${String(error)}`),
  );
}

async function signedInDevice(label: string, options: DeviceOptions = {}): Promise<ClientDevice & { email: string }> {
  const device = backendClient(options);
  const email = await registeredEmail(label);
  await device.client.login(email, PASSWORD);
  return { ...device, email };
}

function addTask(device: ClientDevice, title: string): void {
  const owner = device.client.core.store.getSnapshot().data.owner;
  device.client.core.store.update((doc) => ({
    ...doc,
    accounts: {
      ...doc.accounts,
      [owner]: {
        ...doc.accounts[owner],
        tasks: [
          ...doc.accounts[owner].tasks,
          {
            id: `task-${title}`,
            title,
            note: '',
            category: '',
            priority: 50,
            estimatedMinutes: 0,
            taskType: 'schedule',
            isCompleted: false,
            completedDates: [],
            createdAt: '2026-01-01T00:00:00.000Z',
          },
        ],
      },
    },
  }));
}

const titles = (device: ClientDevice) => {
  const data = device.client.core.store.getSnapshot().data;
  return data.accounts[data.owner].tasks.map((task) => task.title);
};

afterEach(async () => {
  await clearFaults();
  await setServerClock(0);
});

describe('sign-up, sign-in and sign-out against the backend', () => {
  it('signs up with auto-confirmation, keeps each account apart, and brings the account back at the next sign-in', async () => {
    const device = backendClient();
    addTask(device, 'guest errand');
    const email = uniqueEmail('auto');
    expect(await device.client.signup(email, PASSWORD, '  Ada  ')).toBe(true);
    const user = device.client.getSnapshot().user!;
    expect(user.user_metadata).toMatchObject({ display_name: 'Ada' });
    expect(device.client.core.store.getSnapshot().data.owner).toBe(ownerOf(user.id));
    expect(titles(device)).toEqual([]);
    addTask(device, 'account errand');

    await device.client.logout();
    expect(device.sent.at(-1)).toBe('POST /auth/v1/logout?scope=local');
    expect(device.client.core.store.getSnapshot().data.owner).toBe(GUEST_OWNER);
    expect(titles(device)).toEqual(['guest errand']);
    expect(device.sessionStore.text).toBeNull();

    await device.client.login(email.toUpperCase(), PASSWORD);
    expect(titles(device)).toEqual(['account errand']);
    expect(await codeOf(device.client.login(email, 'not the password'))).toBe('auth');
  });

  it('signs up where addresses are confirmed first: signed out until the mailed code confirms it', async () => {
    const device = backendClient({ origin: backend.confirmOrigin });
    const email = uniqueEmail('confirm');
    expect(await device.client.signup(email, PASSWORD, 'Confirm')).toBe(false);
    expect(device.client.getSnapshot().user).toBeNull();
    expect(await codeOf(device.client.login(email, PASSWORD))).toBe('invalid');
    const [mail] = await mailbox(email, backend.confirmOrigin);
    expect(mail.kind).toBe('signup');
    await device.client.request('/auth/v1/verify', {
      method: 'POST',
      body: { email, token: mail.code, type: 'signup' },
      anonymous: true,
    });
    await device.client.login(email, PASSWORD);
    expect(device.client.getSnapshot().user?.email).toBe(email);
  });

  it('restores the stored session on the next start, and a stored session of a deleted user ends as auth', async () => {
    const first = await signedInDevice('restore');
    addTask(first, 'kept');
    const stored = first.sessionStore.text;
    const restarted = backendClient({ sessionText: stored, document: first.client.core.store.getSnapshot().data });
    await restarted.client.initialize();
    expect(restarted.client.getSnapshot()).toMatchObject({ ready: true, error: null, user: { email: first.email } });
    expect(restarted.sent, restarted.sent.join('\n')).toEqual(['GET /auth/v1/user']);
    expect(titles(restarted)).toEqual(['kept']);

    const damaged = backendClient({ sessionText: '{"access_token": "cut' });
    await damaged.client.initialize();
    expect(damaged.client.getSnapshot()).toMatchObject({ ready: true, user: null, error: 'storage' });
    expect(damaged.sessionStore.text).toBe('{"access_token": "cut');

    await first.client.deleteAccount();
    const orphan = backendClient({ sessionText: stored, document: first.client.core.store.getSnapshot().data });
    await orphan.client.initialize();
    expect(orphan.client.getSnapshot()).toMatchObject({ ready: true, user: null, error: 'auth' });
    expect(orphan.sessionStore.text).toBeNull();
  });

  it('refreshes an expiring token once for two callers, and keeps the session through a 5xx of the refresh', async () => {
    const device = await signedInDevice('expiry');
    const before = JSON.parse(device.sessionStore.text!) as AuthSession;
    // An hour on: the access token has expired on the backend as on this device.
    device.clockOffset.ms = 3_600_000;
    await setServerClock(3_600_000);
    const stale = await transport(`${backend.origins[0]}/rest/v1/tasks?select=id`, {
      method: 'GET',
      headers: { apikey: backend.anonKey, Authorization: `Bearer ${before.access_token}` },
    });
    expect(stale.status).toBe(401);

    device.sent.length = 0;
    const [a, b] = await Promise.all([
      device.client.request('/rest/v1/tasks?select=id'),
      device.client.request('/rest/v1/task_assignments?select=id'),
    ]);
    expect([a, b]).toEqual([[], []]);
    expect(device.sent.filter((line) => line.includes('grant_type=refresh_token'))).toHaveLength(1);
    const after = JSON.parse(device.sessionStore.text!) as AuthSession;
    expect(after.refresh_token).not.toBe(before.refresh_token);

    device.clockOffset.ms += 3_600_000;
    await setServerClock(7_200_000);
    await injectFault(backend.origins[0], { kind: 'status', method: 'POST', path: '/auth/v1/token', status: 503 });
    expect(await codeOf(device.client.request('/rest/v1/tasks?select=id'))).toBe('server');
    expect(device.client.getSnapshot().user).not.toBeNull();
    expect(await device.client.request('/rest/v1/tasks?select=id')).toEqual([]);
  });

  it('keeps the session when the answer of a refresh is lost after the backend rotated the token', async () => {
    const device = await signedInDevice('lost-refresh');
    const before = JSON.parse(device.sessionStore.text!) as AuthSession;
    device.clockOffset.ms = 3_600_000;
    await injectFault(backend.origins[0], { kind: 'drop_after', method: 'POST', path: '/auth/v1/token' });
    device.sent.length = 0;
    expect(await device.client.request('/rest/v1/tasks?select=id')).toEqual([]);
    expect(device.sent.filter((line) => line.includes('grant_type=refresh_token'))).toHaveLength(2);
    expect(device.client.getSnapshot()).toMatchObject({ error: null, user: { id: before.user.id } });
    const after = JSON.parse(device.sessionStore.text!) as AuthSession;
    expect(after.refresh_token).not.toBe(before.refresh_token);
    // The session lives on: the next refresh, an hour later, is served as usual.
    device.clockOffset.ms = 7_200_000;
    await setServerClock(3_600_000);
    expect(await device.client.request('/rest/v1/tasks?select=id')).toEqual([]);
    expect(device.client.getSnapshot().user?.id).toBe(before.user.id);
  });

  it('ends the session when the backend refuses a refresh token that was already used', async () => {
    const device = await signedInDevice('reused');
    const stale = device.sessionStore.text!;
    device.clockOffset.ms = 3_600_000;
    await device.client.token();
    // A reuse within seconds is taken for a retry of a lost answer; later it is a copied token.
    await setServerClock(11 * 60_000);
    const other = backendClient({ sessionText: stale });
    other.clockOffset.ms = 3_600_000;
    await other.client.initialize();
    expect(other.client.getSnapshot()).toMatchObject({ user: null, error: 'auth' });
    expect(other.client.core.store.getSnapshot().data.owner).toBe(GUEST_OWNER);
    expect(other.sessionStore.text).toBeNull();
  });
});

describe('browser sign-in with PKCE', () => {
  /** The user's browser: signs in on the authorize page and answers where the backend sends it. */
  async function browser(url: string, email: string, password: string): Promise<string> {
    const page = new URL(url);
    const form = new URLSearchParams(page.searchParams);
    form.set('email', email);
    form.set('password', password);
    const response = await transport(`${page.origin}${page.pathname}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: form.toString(),
    });
    await response.text();
    expect(response.status).toBe(302);
    return response.headers.get('location')!;
  }

  async function opened(device: ClientDevice): Promise<string> {
    for (let i = 0; i < 200 && device.host.opened.length === 0; i++) await new Promise((r) => setTimeout(r, 5));
    return device.host.opened[0];
  }

  it('signs in with the code the listener receives, exchanged with the verifier', async () => {
    const email = await registeredEmail('pkce');
    const device = backendClient();
    const signIn = device.client.oauth('google');
    const location = await browser(await opened(device), email, PASSWORD);
    expect(location.startsWith(`${device.host.redirectUri}?code=`)).toBe(true);
    device.host.callback(location);
    await signIn;
    expect(device.client.getSnapshot().user?.email).toBe(email);
    expect(device.sent.filter((line) => line.startsWith('POST /auth/v1/token?grant_type=pkce'))).toHaveLength(1);
    expect(device.host.cancelled).toBe(1);
  });

  it('refuses a code exchanged without the matching verifier, and a callback carrying an error', async () => {
    const email = await registeredEmail('pkce-bad');
    const device = backendClient();
    const signIn = codeOf(device.client.oauth('google'));
    const url = (await opened(device)).replace(/code_challenge=[^&]+/, `code_challenge=${'A'.repeat(43)}`);
    device.host.callback(await browser(url, email, PASSWORD));
    expect(await signIn).toBe('invalid');
    expect(device.client.getSnapshot().user).toBeNull();

    const again = codeOf(device.client.oauth('google'));
    await new Promise((r) => setTimeout(r, 20));
    device.host.callback(`${device.host.redirectUri}?error=access_denied`);
    expect(await again).toBe('auth');
    expect(device.host.cancelled).toBe(2);
  });
});

describe('password reset and e-mail change', () => {
  it('resets the password with the mailed six-digit code', async () => {
    const email = await registeredEmail('reset');
    const device = backendClient();
    await device.client.resetPassword(email);
    const [mail] = await mailbox(email);
    expect(mail.code).toMatch(/^[0-9]{6}$/);
    expect(await codeOf(device.client.verifyPasswordReset(email, mail.code.slice(1), 'a new password'))).toBe('invalid');
    await device.client.verifyPasswordReset(email, ` ${mail.code} `, 'a new password');
    expect(device.client.getSnapshot().user?.email).toBe(email);
    const other = backendClient();
    expect(await codeOf(other.client.login(email, PASSWORD))).toBe('auth');
    await other.client.login(email, 'a new password');
  });

  it('signs every other device out once the password is reset on one', async () => {
    const laptop = await signedInDevice('two-devices');
    const phone = backendClient();
    await phone.client.resetPassword(laptop.email);
    const [mail] = await mailbox(laptop.email);
    await phone.client.verifyPasswordReset(laptop.email, mail.code, 'a new password');
    // The laptop's requests are refused at once; its next refresh is refused and
    // ends its session, so the request that asked for it belongs to no account.
    expect(await codeOf(laptop.client.request('/rest/v1/tasks?select=id'))).toBe('auth');
    expect(laptop.client.getSnapshot().user?.email).toBe(laptop.email);
    laptop.clockOffset.ms = 3_600_000;
    expect(await codeOf(laptop.client.request('/rest/v1/tasks?select=id'))).toBe('accountChanged');
    expect(laptop.client.getSnapshot()).toMatchObject({ user: null, error: 'auth' });
    expect(await phone.client.request('/rest/v1/tasks?select=id')).toEqual([]);
  });

  it('changes the e-mail address once the mailed link is followed', async () => {
    const device = await signedInDevice('mover');
    expect(await codeOf(device.client.requestEmailChange(device.email.toUpperCase()))).toBe('invalid');
    const target = uniqueEmail('moved');
    const pending = await device.client.requestEmailChange(target);
    expect(pending).toMatchObject({ email: device.email, new_email: target });
    expect(JSON.parse(device.sessionStore.text!).user.new_email).toBe(target);
    expect(await codeOf(device.client.requestEmailChange(uniqueEmail('again')))).toBe('rateLimit');

    const [mail] = await mailbox(target);
    const confirmed = await transport(mail.link, { method: 'GET' });
    await confirmed.text();
    expect(confirmed.status).toBeLessThan(400);
    const user = await device.client.refreshAccountUser();
    expect(user).toMatchObject({ email: target, new_email: '' });
    expect(device.client.getSnapshot().user?.email).toBe(target);
  });
});

describe('profile and account lifecycle', () => {
  it('creates a missing profile row with the avatar, and with the display name', async () => {
    const device = await signedInDevice('avatar');
    const id = device.client.getSnapshot().user!.id;
    sql(`delete from public.profiles where id = '${id}'`);
    device.sent.length = 0;
    const png = new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3])], { type: 'image/png' });
    const url = await device.client.uploadAvatar(png);
    expect(device.sent.map((line) => line.split('?')[0].replace(/avatar-[^ ]+/, 'avatar-*'))).toEqual([
      `POST /storage/v1/object/avatars/${id}/avatar-*`,
      'PATCH /rest/v1/profiles',
      'POST /rest/v1/profiles',
    ]);
    expect(sql(`select avatar_url from public.profiles where id = '${id}'`)).toBe(url);
    const stored = await transport(url, { method: 'GET' });
    expect(new Uint8Array(await stored.arrayBuffer())).toEqual(new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]));
    expect(await device.client.fetchProfileAvatar()).toBe(url);

    sql(`delete from public.profiles where id = '${id}'`);
    await device.client.updateProfile('Renamed');
    expect(sql(`select display_name from public.profiles where id = '${id}'`)).toBe('Renamed');
    expect(device.client.getSnapshot().user?.user_metadata).toMatchObject({ display_name: 'Renamed' });
    expect(await device.client.getPresencePrivacy()).toEqual({ supported: true, hidden: false });
    expect(await device.client.fetchMyGender()).toEqual({ available: true, gender: null });
    expect(await device.client.setMyGender('female')).toBe('female');
  });

  it('deletes the account on the backend and purges its local data', async () => {
    const device = await signedInDevice('delete');
    addTask(device, 'private');
    const owner = device.client.core.store.getSnapshot().data.owner;
    await device.client.deleteAccount();
    expect(device.host.purged).toEqual([owner]);
    const data = device.client.core.store.getSnapshot().data;
    expect(data.owner).toBe(GUEST_OWNER);
    expect(Object.keys(data.accounts)).toEqual([GUEST_OWNER]);
    expect(device.sessionStore.text).toBeNull();
    expect(await codeOf(backendClient().client.login(device.email, PASSWORD))).toBe('auth');
  });
});

describe('AI requests through the backend proxies', () => {
  // The proxies forward whatever prompt the client builds; the assistant's own builders are its suites'.
  const prompts: DeviceOptions['ai'] = {
    buildExtractionPrompt: (locale, categories, _moment, mode) => `extract ${locale} ${mode} ${categories.join('|')}`,
    splitSystemPrompt: (prompt) => [{ role: 'system', content: prompt }],
    photoModeRules: 'PHOTO RULES',
    checkTimetableEvidence: (content) => content,
  };

  async function consenting(label: string) {
    const device = await signedInDevice(label, { ai: prompts });
    device.client.setAIConsent(true);
    await aiRequests();
    return device;
  }

  it('extracts validated tasks from a scripted reply the chat proxy forwards', async () => {
    const device = await consenting('extract');
    await scriptAi({
      body: completion({
        tasks: [
          { title: 'Dentist', taskType: 'schedule', category: 'Health', scheduledStart: '2026-05-04T09:30:00', estimatedMinutes: 45 },
          { title: 'Pay rent', taskType: 'reminder', category: 'Home', date: '2026-05-31', reminderLeadMinutes: 60 },
        ],
      }),
    });
    const tasks = await device.client.extractText('dentist monday 9:30, pay rent on the 31st', 'en');
    expect(tasks.map((task) => [task.title, task.scheduledStart, task.estimatedMinutes])).toEqual([
      ['Dentist', '2026-05-04T09:30:00', 45],
      ['Pay rent', '2026-05-31', 0],
    ]);
    expect(tasks[1]).toMatchObject({ calendarAllDay: true, notificationLeadMinutes: 60 });
    const [forwarded] = await aiRequests();
    expect(forwarded.path).toBe('/v1/chat/completions');
    expect(forwarded.authorization).toBe('Bearer stand-in-service-key');
    const body = JSON.parse(forwarded.body);
    expect(body).toMatchObject({ model: 'stand-in-chat', temperature: 0.2, max_tokens: 3000, response_format: { type: 'json_object' } });
    expect(body.messages.at(-1)).toEqual({ role: 'user', content: 'dentist monday 9:30, pay rent on the 31st' });
  });

  it.each([
    { name: 'a fenced reply', reply: { body: { choices: [{ message: { content: '```json\n{"tasks":[{"title":"A"}]}\n```' }, finish_reason: 'stop' }] } }, result: 1 },
    { name: 'a reply cut off', reply: { body: completion({ tasks: [{ title: 'A' }] }, 'length') }, result: 'format' },
    { name: 'no tasks', reply: { body: completion({ tasks: [] }) }, result: 'format' },
    { name: '101 tasks', reply: { body: completion({ tasks: Array.from({ length: 101 }, (_, i) => ({ title: `t${i}` })) }) }, result: 'format' },
    { name: 'an impossible date', reply: { body: completion({ tasks: [{ title: 'A', date: '2026-02-30' }] }) }, result: 'format' },
    { name: 'a refusal of the AI service', reply: { status: 500, body: { error: 'boom' } }, result: 'server' },
  ])('text extraction of $name gives $result', async ({ reply, result }) => {
    const device = await consenting('replies');
    await scriptAi(reply);
    const outcome = await device.client
      .extractText('something to do', 'en')
      .then((tasks) => tasks.length, (error: DesktopCloudError) => error.code);
    expect(outcome).toBe(result);
  });

  it('reads a photo and transcribes a recording through their proxies', async () => {
    const device = await consenting('media');
    await scriptAi(
      { body: completion({ tasks: [{ title: 'Pick up parcel', category: 'Life', date: '2026-03-02' }], fullText: 'A-1234' }) },
      { body: { text: 'buy milk tomorrow' } },
    );
    const tasks = await device.client.extractPhoto(new Blob([new Uint8Array([1, 2, 3])], { type: 'image/jpeg' }), 'en');
    expect(tasks[0]).toMatchObject({ title: 'Pick up parcel', scheduledStart: '2026-03-02', calendarAllDay: true });
    const wav = new Blob([new Uint8Array(64)], { type: 'audio/wav' });
    expect(await device.client.transcribeVoice(wav, 'en-US')).toBe('buy milk tomorrow');
    const [vision, speech] = await aiRequests();
    const visionBody = JSON.parse(vision.body);
    expect(visionBody.model).toBe('stand-in-vision');
    expect(visionBody.messages.at(-1).content.at(-1)).toEqual({
      type: 'image_url',
      image_url: { url: 'data:image/jpeg;base64,AQID' },
    });
    expect(speech.path).toBe('/v1/audio/transcriptions');
    expect(speech.contentType).toContain('multipart/form-data');
  });

  it('aborts a running request with consent when consent is withdrawn', async () => {
    const device = await consenting('withdraw');
    await scriptAi({ body: completion({ tasks: [{ title: 'late' }] }), delay_ms: 2_000 });
    const running = codeOf(device.client.extractText('something', 'en'));
    for (let i = 0; i < 200 && (await aiRequests()).length === 0; i++) await new Promise((r) => setTimeout(r, 10));
    device.client.setAIConsent(false);
    expect(await running).toBe('consent');
    expect(await codeOf(device.client.extractText('something', 'en'))).toBe('consent');
  });
});
