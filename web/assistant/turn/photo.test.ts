import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../model/workspace';
import { photoEvidenceEnvelope, photoReplySuffices } from '.';
import { fitEncoded } from './photo';
import { NOW, codeOf, turnClient, type Step } from './turnTestKit';

const encoded = (value: string) => JSON.stringify(value).length;

describe('photo evidence envelope', () => {
  it('keeps fitting values and cuts others to whole code points within their encoded limit', () => {
    expect(fitEncoded('short', 10)).toBe('short');
    // Quotes and escapes count: "a\"b" is 6 long.
    expect(fitEncoded('a"b', 6)).toBe('a"b');
    expect(fitEncoded('a"b', 5)).toBe('a…');
    // An emoji is two units; a cut never leaves half of it.
    const cut = fitEncoded('😀'.repeat(10), 8);
    expect(cut).toBe('😀😀…');
    expect(encoded(cut)).toBeLessThanOrEqual(8);
    const long = fitEncoded('x\n'.repeat(2_000), 2_400);
    expect(encoded(long)).toBeLessThanOrEqual(2_400);
    expect(encoded(long)).toBeGreaterThan(2_395);
  });

  it('orders the fields, trims and caps the visible text, and leaves out an empty layout', () => {
    expect(photoEvidenceEnvelope('a receipt', '  MILK 3.20  ', '')).toBe(
      '{"visualDescription":"a receipt","visibleText":"MILK 3.20"}',
    );
    const envelope = JSON.parse(
      photoEvidenceEnvelope('d'.repeat(3_000), '字'.repeat(4_500), 'two columns'),
    ) as Record<string, string>;
    expect(Object.keys(envelope)).toEqual(['visualDescription', 'visibleText', 'layout']);
    expect(encoded(envelope.visualDescription)).toBeLessThanOrEqual(2_400);
    expect(envelope.visibleText).toBe(`${'字'.repeat(4_000)}…`);
    expect(envelope.layout).toBe('two columns');
  });
});

describe('whether the photo answer suffices', () => {
  const quiet = { needsAssistant: false };
  it.each([
    ['how do I set reminders for these?', quiet, true],
    ['請問我可以怎麼整理這些收據', { needsAssistant: true }, true],
    ['how do I set reminders? please add them', { needsAssistant: true }, false],
    ['加入到期日', { needsAssistant: true }, true],
    ['please add the due dates.', { needsAssistant: true }, true],
    ['把這些加入待辦', quiet, false],
    ['好，幫我把圖片裡的任務都加入待辦吧！', quiet, false],
    ['add these as tasks', quiet, false],
    ['Turn this screenshot into todos please', quiet, false],
    ['分析這張圖', { needsAssistant: true }, true],
    ['summarize and add a reminder', { needsAssistant: true }, false],
    ['按照到期日建立提醒', quiet, false],
    ['create reminders based on the expiry dates', quiet, false],
    ['每個到期日各設一個提醒', quiet, false],
    ['add a reminder for each expiry date', quiet, false],
    ['每個到期日各設一個提醒，提前一天', quiet, true],
    ["don't create a reminder for each expiry date", quiet, true],
    ['what is this?', quiet, true],
    ['what is this?', { needsAssistant: true }, false],
  ])('%s (%o) → %s', (caption, photoChat, suffices) => {
    expect(photoReplySuffices(caption, photoChat)).toBe(suffices);
  });
});

describe('reading a photo for the chat', () => {
  const photo = new Blob([new Uint8Array([1, 2, 3])], { type: 'image/png' });
  const reading =
    (answer: unknown): Step =>
    () =>
      new Response(
        JSON.stringify({
          choices: [{ message: { content: JSON.stringify(answer) }, finish_reason: 'stop' }],
        }),
        { status: 200, headers: { 'content-type': 'application/json' } },
      );
  const history: ChatMessage[] = [
    { id: 'a', role: 'user', content: 'hi', createdAt: new Date(NOW - 60_000).toISOString() },
    { id: 'b', role: 'assistant', content: 'Hello!', createdAt: new Date(NOW - 50_000).toISOString() },
  ];

  it('sends the caption and the short history, and answers the reply, the envelope and the need for a turn', async () => {
    const turn = turnClient();
    turn.script(
      reading({
        photoChat: { reply: '  Two receipts.  ', evidence: 'two paper receipts', needsAssistant: false },
        fullText: ' MILK 2026-03-06 ',
      }),
    );
    const result = await turn.client.readAssistantPhoto(photo, 'add these as tasks', history, 'en');
    expect(result).toEqual({
      reply: 'Two receipts.',
      evidence: '{"visualDescription":"two paper receipts","visibleText":"MILK 2026-03-06"}',
      needsAssistant: true,
    });
    const [request] = turn.sent;
    expect(request.url).toBe('https://backend.test/functions/v1/gemini-proxy');
    expect(request.body).toMatchObject({
      taskExtraction: 'zorvi-photo',
      photoCaption: 'add these as tasks',
      photoHistory: [
        { role: 'user', content: 'hi' },
        { role: 'assistant', content: 'Hello!' },
      ],
    });

    turn.script(reading({ photoChat: { reply: 'A cat.', evidence: 'a cat', needsAssistant: true } }));
    expect((await turn.client.readAssistantPhoto(photo, '', [], 'en')).needsAssistant).toBe(false);
  });

  it('refuses a long caption before sending and a reading without a usable photoChat record', async () => {
    const turn = turnClient();
    expect(await codeOf(turn.client.readAssistantPhoto(photo, 'x'.repeat(1_001), [], 'en'))).toBe('invalid');
    expect(turn.sent).toHaveLength(0);
    for (const answer of [
      { tasks: [] },
      { photoChat: { reply: ' ', evidence: 'e', needsAssistant: false } },
      { photoChat: { reply: 'r', evidence: 'e', needsAssistant: 'yes' } },
    ]) {
      turn.script(reading(answer));
      expect(await codeOf(turn.client.readAssistantPhoto(photo, 'x'.repeat(1_000), [], 'en'))).toBe('format');
    }
  });
});
