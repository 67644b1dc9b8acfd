// The weekly portrait of a signed-in, consenting account: through the
// backend's chat proxy (which forwards to the scripted AI stand-in) and,
// with the user's own key, directly to a loopback stand-in for the public AI
// service, never touching the backend.

import { describe, expect, it } from 'vitest';
import {
  PASSWORD,
  aiRequests,
  backend,
  backendClient,
  registeredEmail,
  scriptAi,
  type ClientDevice,
} from '../../cloud/integration';
import { askWeeklyPortrait } from './askWeeklyPortrait';

async function consentingDevice(label: string): Promise<ClientDevice> {
  const device = backendClient();
  await device.client.login(await registeredEmail(label), PASSWORD);
  device.client.setAIConsent(true);
  await aiRequests();
  device.sent.length = 0;
  return device;
}

const portraitAnswer = (content: string) => ({
  body: { choices: [{ message: { role: 'assistant', content } }] },
});

describe('weekly portrait', () => {
  it('goes through the backend proxy with the consent header and answers the trimmed content', async () => {
    const device = await consentingDevice('portrait-proxy');
    await scriptAi(portraitAnswer('  A week of small wins.  '));
    const text = await askWeeklyPortrait(device.client, 'Summarize the week', '');
    expect(text).toBe('A week of small wins.');
    expect(device.sent).toEqual(['POST /functions/v1/deepseek-proxy']);
    const [forwarded] = await aiRequests();
    expect(JSON.parse(forwarded.body).messages).toEqual([
      {
        role: 'system',
        content: 'You write concise, warm, specific weekly reflection summaries for Quillora.',
      },
      { role: 'user', content: 'Summarize the week' },
    ]);
  });

  it('with an own key calls the AI service directly with that key, and refuses once consent is off', async () => {
    const device = await consentingDevice('portrait-direct');
    // The device's transport speaks TLS to the backend; the loopback stand-in is plain HTTP.
    const https = device.client.core.fetcher;
    device.client.core.fetcher = (url, init) =>
      url.startsWith(backend.aiStandIn) ? fetch(url, init) : https(url, init);
    await scriptAi(portraitAnswer('Direct and kind.'));
    const text = await askWeeklyPortrait(device.client, 'Summarize', 'sk-user-own', {
      apiBase: `${backend.aiStandIn}/v1`,
    });
    expect(text).toBe('Direct and kind.');
    expect(device.sent).toEqual([]);
    const [received] = await aiRequests();
    expect(received).toMatchObject({
      path: '/v1/chat/completions',
      authorization: 'Bearer sk-user-own',
      contentType: 'application/json',
    });
    expect(JSON.parse(received.body)).toMatchObject({
      model: 'deepseek-chat',
      temperature: 0.7,
      max_tokens: 700,
    });

    device.client.setAIConsent(false);
    await expect(
      askWeeklyPortrait(device.client, 'Summarize', 'sk-user-own', { apiBase: `${backend.aiStandIn}/v1` }),
    ).rejects.toMatchObject({
      code: 'consent',
    });
    expect(await aiRequests()).toEqual([]);
  });
});
