import { describe, expect, it } from 'vitest';
import {
  USER_A,
  fakeHost,
  memorySessionStore,
  testClient,
  tokenAnswer,
  hang,
  json,
  manualClock,
  scriptedTransport,
  settle,
} from '../../cloud/testing';
import { DesktopCloudError } from '../../cloud';
import { askWeeklyPortrait, PORTRAIT_TIMEOUT_MS } from './askWeeklyPortrait';

const codeOf = (promise: Promise<unknown>) =>
  promise.then(
    (value) => `resolved: ${String(value)}`,
    (error: unknown) => (error instanceof DesktopCloudError ? error.code : `foreign: ${String(error)}`),
  );

async function signedIn(consent = true) {
  const clock = manualClock(Date.parse('2026-03-04T10:00:00.000Z'));
  const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock)));
  const client = testClient({ transport, clock, host: fakeHost(), sessionStore: memorySessionStore() });
  await client.login('a@example.test', 'password1');
  if (consent) client.setAIConsent(true);
  transport.calls.length = 0;
  return { client, transport, clock };
}

const answer = (content: string) => json(200, { choices: [{ message: { content } }] });

describe('weekly portrait request', () => {
  it('without an own key goes through the chat proxy with the consent header', async () => {
    const { client, transport } = await signedIn();
    transport.then(answer('  A calm week.  '));
    expect(await askWeeklyPortrait(client, 'Summarize', '   ')).toBe('A calm week.');
    const [call] = transport.calls;
    expect(call.url).toBe('https://backend.test/functions/v1/deepseek-proxy');
    expect(call.headers.get('X-Quillora-AI-Consent')).toBe('1');
    expect(JSON.parse(call.body!)).toEqual({
      model: 'deepseek-chat',
      messages: [
        {
          role: 'system',
          content: 'You write concise, warm, specific weekly reflection summaries for Quillora.',
        },
        { role: 'user', content: 'Summarize' },
      ],
      temperature: 0.7,
      max_tokens: 700,
    });
  });

  it('with an own key goes to the AI service directly and never to the backend', async () => {
    const { client, transport } = await signedIn();
    transport.then(json(200, { choices: [] }));
    expect(await askWeeklyPortrait(client, 'Summarize', ' sk-own ')).toBe('');
    const [call] = transport.calls;
    expect(call.url).toBe('https://api.deepseek.com/chat/completions');
    expect(call.headers.get('Authorization')).toBe('Bearer sk-own');
    expect(call.headers.get('Content-Type')).toBe('application/json');
    expect(transport.calls).toHaveLength(1);
  });

  it.each([
    ['proxy', undefined],
    ['direct', 'sk-own'],
  ])('refuses without consent before sending (%s)', async (_path, key) => {
    const { client, transport } = await signedIn(false);
    expect(await codeOf(askWeeklyPortrait(client, 'Summarize', key))).toBe('consent');
    expect(transport.calls).toHaveLength(0);
  });

  it.each([
    ['proxy', undefined],
    ['direct', 'sk-own'],
  ])('is aborted when consent is withdrawn mid-request (%s)', async (_path, key) => {
    const { client, transport } = await signedIn();
    transport.then(hang);
    const pending = codeOf(askWeeklyPortrait(client, 'Summarize', key));
    await settle();
    expect(transport.calls).toHaveLength(1);
    client.setAIConsent(false);
    expect(await pending).toBe('consent');
  });

  it('the direct request ends after 60 s and when the caller gives up; a refusal carries the status', async () => {
    const { client, transport, clock } = await signedIn();
    transport.then(hang);
    const slow = codeOf(askWeeklyPortrait(client, 'Summarize', 'sk-own'));
    await settle();
    clock.advance(PORTRAIT_TIMEOUT_MS - 1);
    await settle();
    clock.advance(1);
    expect(await slow).toBe('timeout');

    transport.then(hang);
    const page = new AbortController();
    const closed = codeOf(askWeeklyPortrait(client, 'Summarize', 'sk-own', { signal: page.signal }));
    await settle();
    page.abort();
    expect(await closed).toBe('accountChanged');

    transport.then(json(401, { error: 'bad key' }));
    const refused = await askWeeklyPortrait(client, 'Summarize', 'sk-own').catch(
      (error: DesktopCloudError) => error,
    );
    expect(refused).toMatchObject({ code: 'server', status: 401 });
  });
});
