import { describe, expect, it } from 'vitest';
import { BACKEND, USER_A, USER_B } from '../testing/fixtures';
import { hang, json, settle, text } from '../testing/scriptedTransport';
import { IMAGE_MESSAGE_TEXT, isFilteredText } from './chat';
import { bodyOf, codeOf, route, signedInClient, userNumber } from './testing';

const ME = USER_A;
const PEER = USER_B;
const conversation = `or=(and(sender_id.eq.${ME},receiver_id.eq.${PEER}),and(sender_id.eq.${PEER},receiver_id.eq.${ME}))`;

const message = (
  n: number,
  from: string,
  read: boolean,
  createdAt = `2026-12-01T10:00:${String(n).padStart(2, '0')}.123456+00:00`,
) => ({
  id: userNumber(n),
  sender_id: from,
  receiver_id: from === ME ? PEER : ME,
  content_type: 'text',
  content: `message ${n}`,
  metadata: {},
  is_read: read,
  created_at: createdAt,
});

describe('message pages', () => {
  it('answers the newest page oldest first and marks every unread message of the peer read', async () => {
    const { client, transport } = signedInClient(
      json(200, [message(3, PEER, false), message(2, ME, false), message(1, PEER, true)]),
      text(204, ''),
    );
    const page = await client.messages(PEER);
    expect(page.map((m) => m.content)).toEqual(['message 1', 'message 2', 'message 3']);
    expect(transport.calls.map(route)).toEqual([
      `GET /rest/v1/messages?select=*&${conversation}&order=created_at.desc,id.desc&limit=50`,
      `PATCH /rest/v1/messages?receiver_id=eq.${ME}&sender_id=eq.${PEER}&is_read=eq.false`,
    ]);
    expect(bodyOf(transport.calls[1])).toEqual({ is_read: true });
  });

  it('marks nothing when only my own messages are unread', async () => {
    const { client, transport } = signedInClient(json(200, [message(2, ME, false), message(1, PEER, true)]));
    await client.messages(PEER);
    expect(transport.calls).toHaveLength(1);
  });

  it('pages before the oldest shown message by time and id, so messages of one instant are not skipped, and marks nothing', async () => {
    const at = '2026-12-01T10:00:00.5+08:00';
    const { client, transport } = signedInClient(json(200, [message(1, PEER, false)]));
    await client.messages(PEER, { createdAt: at, id: userNumber(9).toUpperCase() });
    expect(transport.calls.map(route)).toEqual([
      `GET /rest/v1/messages?select=*&${conversation}` +
        `&or=(created_at.lt.${at},and(created_at.eq.${at},id.lt.${userNumber(9)}))` +
        '&order=created_at.desc,id.desc&limit=50',
    ]);
    // The "+" of the offset travels encoded, so the backend does not read a space.
    expect(transport.calls[0].url).toContain('%2B08%3A00');
  });

  it.each([
    ['a cursor without an id', { createdAt: '2026-12-01T10:00:00Z' }],
    ['a cursor whose id is not a UUID', { createdAt: '2026-12-01T10:00:00Z', id: '1),id.gt.(0' }],
    ['a cursor whose time does not parse', { createdAt: 'yesterday', id: userNumber(1) }],
    [
      'a cursor whose time carries a filter',
      { createdAt: '2026-12-01T10:00:00Z),id.gt.(0', id: userNumber(1) },
    ],
  ])('refuses %s before sending', async (_, cursor) => {
    const { client, transport } = signedInClient();
    expect(await codeOf(client.messages(PEER, cursor as never))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });

  it.each([
    ['an object', { messages: [] }],
    ['a row without a time', [{ id: userNumber(1), sender_id: PEER }]],
  ])('answers format for %s', async (_, answer) => {
    const { client } = signedInClient(json(200, answer));
    expect(await codeOf(client.messages(PEER))).toBe('format');
  });
});

describe('text messages', () => {
  it('sends the trimmed text with a fresh client message id and answers the stored rows', async () => {
    const stored = message(1, ME, false);
    const { client, transport } = signedInClient(json(201, [stored]), json(201, [stored]));
    expect(await client.sendMessage(PEER, '  hello  ')).toEqual([stored]);
    await client.sendMessage(PEER, 'x'.repeat(8_000));
    expect(route(transport.calls[0])).toBe('POST /rest/v1/messages');
    expect(transport.calls[0].headers.get('Prefer')).toBe('return=representation');
    const [first, second] = transport.calls.map(bodyOf);
    expect(first).toEqual({
      sender_id: ME,
      receiver_id: PEER,
      content_type: 'text',
      content: 'hello',
      metadata: { clientMessageId: expect.stringMatching(/^[0-9a-f-]{36}$/) },
    });
    expect((first.metadata as { clientMessageId: string }).clientMessageId).not.toBe(
      (second.metadata as { clientMessageId: string }).clientMessageId,
    );
  });

  it.each([
    ['a blank text', ' \n\t '],
    ['8,001 characters', 'x'.repeat(8_001)],
    ['8,000 characters and a blank', 'x'.repeat(8_000) + ' '],
    ['an English filtered word', 'I will KILL it'],
    ['a Chinese filtered term', '你去死吧'],
  ])('refuses %s before sending', async (_, message) => {
    const { client, transport } = signedInClient();
    expect(await codeOf(client.sendMessage(PEER, message))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });

  it('matches English words whole and Chinese terms anywhere', () => {
    expect(isFilteredText('a skill to learn')).toBe(false);
    expect(isFilteredText('pornography')).toBe(false);
    expect(isFilteredText('porn.')).toBe(true);
    expect(isFilteredText('這是色情內容')).toBe(true);
  });

  it('refuses a peer id that is not a UUID, or my own', async () => {
    const { client, transport } = signedInClient();
    expect(await codeOf(client.sendMessage('peer', 'hi'))).toBe('invalid');
    expect(await codeOf(client.sendMessage(ME, 'hi'))).toBe('invalid');
    expect(await codeOf(client.messages('peer'))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });
});

describe('picture messages', () => {
  const picture = (size: number, type: string) =>
    new File([new Uint8Array(size)], 'holiday at grandma.png', { type });
  const OBJECT = new RegExp(`^chat-images/${ME}/[0-9a-f-]{36}\\.png$`);

  it('uploads into my own folder, signs the object and sends a neutral text with the object name', async () => {
    const stored = { ...message(1, ME, false), content_type: 'image' };
    const { client, transport } = signedInClient(
      json(200, { Key: 'x' }),
      json(200, { signedURL: '/object/sign/chat-images/x?token=t' }),
      json(201, [stored]),
    );
    expect(await client.sendImage(PEER, picture(10, 'image/png'))).toEqual([stored]);
    const [upload, sign, insert] = transport.calls;
    const objectName = upload.url.slice(`${BACKEND}/storage/v1/object/chat-images/`.length);
    expect(objectName).toMatch(OBJECT);
    expect(upload.method).toBe('POST');
    expect(upload.headers.get('Content-Type')).toBe('image/png');
    expect(route(sign)).toBe(`POST /storage/v1/object/sign/chat-images/${objectName}`);
    expect(bodyOf(sign)).toEqual({ expiresIn: 604_800 });
    expect(bodyOf(insert)).toEqual({
      sender_id: ME,
      receiver_id: PEER,
      content_type: 'image',
      content: IMAGE_MESSAGE_TEXT,
      metadata: {
        clientMessageId: expect.stringMatching(/^[0-9a-f-]{36}$/),
        attachmentPath: objectName,
        attachmentUrl: `${BACKEND}/storage/v1/object/sign/chat-images/x?token=t`,
      },
    });
    expect(insert.body).not.toContain('grandma');
  });

  it('answers format and sends no message when the signature answer has no address', async () => {
    const { client, transport } = signedInClient(json(200, {}), json(200, { url: 'x' }));
    expect(await codeOf(client.sendImage(PEER, picture(10, 'image/webp')))).toBe('format');
    expect(transport.calls).toHaveLength(2);
  });

  it.each([
    ['a GIF', 10, 'image/gif'],
    ['an empty picture', 0, 'image/jpeg'],
    ['8,388,609 bytes', 8_388_609, 'image/jpeg'],
    ['no type', 10, ''],
  ])('refuses %s before sending', async (_, size, type) => {
    const { client, transport } = signedInClient();
    expect(await codeOf(client.sendImage(PEER, picture(size, type)))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });

  it('gives the upload two minutes, not the default twenty seconds', async () => {
    const { client, transport, clock } = signedInClient(hang);
    const sending = codeOf(client.sendImage(PEER, picture(10, 'image/png')));
    await settle();
    clock.advance(119_000);
    await settle();
    expect(transport.calls).toHaveLength(1);
    expect(transport.calls[0].signal.aborted).toBe(false);
    clock.advance(1_000);
    expect(await sending).toBe('timeout');
  });

  it('accepts a picture of exactly 8,388,608 bytes', async () => {
    const { client, transport } = signedInClient(
      json(200, {}),
      json(200, { signedUrl: 'https://elsewhere.test/signed' }),
      json(201, []),
    );
    await client.sendImage(PEER, picture(8_388_608, 'image/jpeg'));
    expect(transport.calls[0].url).toMatch(/\.jpeg$/);
  });
});

describe('showing a picture', () => {
  const objectName = `chat-images/${PEER}/${userNumber(5)}.jpeg`;
  const pictureMessage = (metadata: Record<string, unknown>, from = PEER) => ({
    ...message(1, from, true),
    content_type: 'image',
    metadata,
  });

  it('signs the object afresh when the message names one in its sender’s folder', async () => {
    const { client, transport } = signedInClient(json(200, { signedURL: '/object/sign/fresh?token=1' }));
    const url = await client.signChatImage(
      pictureMessage({ attachmentPath: objectName, attachmentUrl: 'https://old.test/x' }),
    );
    expect(url).toBe(`${BACKEND}/storage/v1/object/sign/fresh?token=1`);
    expect(transport.calls.map(route)).toEqual([`POST /storage/v1/object/sign/chat-images/${objectName}`]);
    expect(bodyOf(transport.calls[0])).toEqual({ expiresIn: 604_800 });
  });

  it.each([
    [
      'an object in another user’s folder',
      { attachmentPath: `chat-images/${ME}/${userNumber(5)}.jpeg` },
      null,
    ],
    ['a path that climbs out', { attachmentPath: `chat-images/${PEER}/../${ME}/a.jpeg` }, null],
    ['another bucket', { attachmentPath: `quillora-attachments/${PEER}/${userNumber(5)}.jpeg` }, null],
    [
      'an old address on the backend',
      { attachmentUrl: `${BACKEND}/storage/v1/object/sign/chat-images/a?token=1` },
      `${BACKEND}/storage/v1/object/sign/chat-images/a?token=1`,
    ],
    ['an old address elsewhere', { attachmentUrl: 'https://tracker.test/pixel.png' }, null],
    [
      'an old address on the backend’s host over http',
      { attachmentUrl: 'http://backend.test/storage/v1/x' },
      null,
    ],
    ['an address that does not parse', { attachmentUrl: 'not a url' }, null],
    ['no picture at all', {}, null],
  ])('%s', async (_, metadata, expected) => {
    const { client, transport } = signedInClient();
    expect(await client.signChatImage(pictureMessage(metadata))).toBe(expected);
    expect(transport.calls).toHaveLength(0);
  });

  it('passes a refused signature on as the backend’s error', async () => {
    const { client } = signedInClient(json(403, { statusCode: '403', error: 'forbidden', message: 'no' }));
    expect(await codeOf(client.signChatImage(pictureMessage({ attachmentPath: objectName })))).toBe('server');
  });
});
