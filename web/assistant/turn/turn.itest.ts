// Chat turns of a signed-in, consenting account through the project's
// backend, whose chat and vision proxies forward to the scripted AI stand-in
// on loopback; the stand-in's request log shows exactly what left the program.

import { describe, expect, it } from 'vitest';
import {
  PASSWORD,
  aiRequests,
  backendClient,
  completion,
  registeredEmail,
  scriptAi,
  type ClientDevice,
} from '../../cloud/integration';
import { createTask, type Task } from '../../model/task';
import type { ChatMessage } from '../../model/workspace';
import { confirmBelowText, unprocessedCountText } from '../replies';
import { assistantModules } from '../../shell/boot/desktopCloud';
import { PERSONA_PROMPT } from '.';

async function consentingDevice(label: string, tasks: Task[] = []): Promise<ClientDevice> {
  const device = backendClient({ assistant: assistantModules });
  await device.client.login(await registeredEmail(label), PASSWORD);
  device.client.setAIConsent(true);
  device.client.core.store.update((doc) => ({
    ...doc,
    settings: {
      ...doc.settings,
      assistantPermissions: { add: true, edit: true, complete: true, delete: true, confirm: true },
    },
    accounts: { ...doc.accounts, [doc.owner]: { ...doc.accounts[doc.owner], tasks } },
  }));
  await aiRequests();
  return device;
}

function codeOf(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => 'resolved',
    (error: unknown) =>
      error instanceof Error && error.name === 'DesktopCloudError' ? error.message : String(error),
  );
}

const photo = () => new Blob([new Uint8Array([0xff, 0xd8, 0xff, 0xe0])], { type: 'image/jpeg' });
type Sent = { role: string; content: unknown };

describe('chat turns through the backend', () => {
  it('answers checked proposals, and the stand-in received exactly the turn’s request', async () => {
    const laundry = createTask({ id: 'laundry', title: 'Laundry' }, Date.now());
    const device = await consentingDevice('turn', [laundry]);
    await scriptAi({
      body: completion({
        content: 'Laundry is ready to tick off.',
        actions: [
          { type: 'complete', taskId: 'laundry' },
          { type: 'delete', taskId: 'made-up-id' },
          { type: 'add_memo', title: 'buy softener' },
        ],
      }),
    });
    const history: ChatMessage[] = [
      { id: 'u1', role: 'user', content: 'hello', createdAt: new Date(Date.now() - 60_000).toISOString() },
      {
        id: 'a1',
        role: 'assistant',
        content: 'Hi! What can I do?',
        createdAt: new Date(Date.now() - 50_000).toISOString(),
      },
    ];
    const reply = await device.client.askAssistant('I did the laundry', history, 'en');
    expect(reply).toEqual({
      content: `${confirmBelowText('en')}\n${unprocessedCountText(1, 'en')}`,
      actions: [{ type: 'complete', taskId: 'laundry', task: {} }],
      toolActions: [{ type: 'add_memo', payload: { title: 'buy softener' } }],
      unproposedCount: 1,
    });

    const log = await aiRequests();
    expect(log).toHaveLength(1);
    expect(log[0].path).toBe('/v1/chat/completions');
    expect(log[0].authorization).toBe('Bearer stand-in-service-key');
    const body = JSON.parse(log[0].body) as Record<string, unknown>;
    const { messages, ...fields } = body;
    expect(fields).toEqual({
      model: 'stand-in-chat',
      temperature: 0.75,
      max_tokens: 900,
      response_format: { type: 'json_object' },
    });
    const sent = messages as Sent[];
    expect(sent.map((message) => message.role)).toEqual(['system', 'user', 'assistant', 'system', 'user']);
    expect(String(sent[0].content).startsWith(`${PERSONA_PROMPT}\nSpeak naturally in en (`)).toBe(true);
    expect(sent.slice(1, 3).map((message) => message.content)).toEqual(['hello', 'Hi! What can I do?']);
    const context = String(sent[3].content).split('\n');
    expect(context[0]).toMatch(/^When a short answer refers to your last question or offer/);
    expect(context[1]).toMatch(/^Current local time: \d{4}-\d\d-\d\dT\d\d:\d\d \(.+, UTC[+-]\d\d:\d\d\)\.$/);
    expect(context[2]).toMatch(/^Existing tasks: \{"totalPersonalRecords":1,.*"id":"laundry"/);
    expect(sent[4]).toEqual({ role: 'user', content: 'I did the laundry' });
  });

  it('answers locally, with no request at all, where the local readers suffice', async () => {
    const device = await consentingDevice('local');
    const done: ChatMessage[] = [
      { id: 'u1', role: 'user', content: 'add milk', createdAt: new Date(Date.now() - 60_000).toISOString() },
      {
        id: 'a1',
        role: 'assistant',
        content: 'Please confirm on the card below.',
        createdAt: new Date(Date.now() - 50_000).toISOString(),
        taskActions: [{ type: 'add', task: { title: 'milk' }, reviewStatus: 'done' }],
      },
    ];
    expect((await device.client.askAssistant('add milk', done, 'en')).content).toMatch(/· milk$/);
    expect(await codeOf(device.client.askAssistant(' ', [], 'en'))).toBe('invalid');
    expect(await codeOf(device.client.askAssistant('x'.repeat(12_001), [], 'en'))).toBe('invalid');
    expect(await codeOf(device.client.readAssistantPhoto(photo(), 'x'.repeat(1_001), [], 'en'))).toBe(
      'invalid',
    );
    expect(await aiRequests()).toEqual([]);
  });

  it('reads a photo and answers from the reading alone, or follows with a turn carrying its evidence', async () => {
    const device = await consentingDevice('photo');
    const readingOf = (needsAssistant: boolean) =>
      completion({
        photoChat: {
          reply: 'A shopping list with two items.',
          evidence: 'a handwritten list',
          needsAssistant,
        },
        fullText: 'eggs\nflour',
      });

    await scriptAi({ body: readingOf(false) });
    const alone = await device.client.readAssistantPhoto(photo(), 'what is this?', [], 'en');
    expect(alone).toEqual({
      reply: 'A shopping list with two items.',
      evidence: '{"visualDescription":"a handwritten list","visibleText":"eggs\\nflour"}',
      needsAssistant: false,
    });
    const [vision] = await aiRequests();
    expect(JSON.parse(vision.body)).toMatchObject({ model: 'stand-in-vision', max_tokens: 6000 });

    await scriptAi(
      { body: readingOf(false) },
      {
        body: completion({
          content: 'Two tasks to review.',
          actions: [
            { type: 'add', task: { title: 'Eggs' } },
            { type: 'add', task: { title: 'Flour' } },
          ],
        }),
      },
    );
    const caption = 'add these as tasks';
    const reading = await device.client.readAssistantPhoto(photo(), caption, [], 'en');
    expect(reading.needsAssistant).toBe(true);
    const reply = await device.client.askAssistant(caption, [], 'en', undefined, reading.evidence);
    expect(reply.actions.map((action) => action.task.title)).toEqual(['Eggs', 'Flour']);
    const [, chat] = await aiRequests();
    const sent = (JSON.parse(chat.body) as { messages: Sent[] }).messages;
    expect(sent.map((message) => message.role)).toEqual(['system', 'user', 'system', 'user']);
    expect(sent[1].content).toBe(reading.evidence);
    expect(sent[3].content).toBe(caption);
  });

  it('ends a turn with consent when consent is withdrawn while the stand-in answers', async () => {
    const device = await consentingDevice('withdraw');
    await scriptAi({ body: completion({ content: 'late' }), delay_ms: 2_000 });
    const running = codeOf(device.client.askAssistant('hello there', [], 'en'));
    for (let i = 0; i < 200 && (await aiRequests()).length === 0; i++)
      await new Promise((r) => setTimeout(r, 10));
    device.client.setAIConsent(false);
    expect(await running).toBe('consent');
  });
});
