import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AiDependencies } from './aiDependencies';
import { aiGuessedFields, parseModelJson, sanitizeAiTaskEdit, sanitizeAiTasks } from './aiTasks';
import { ownerOf } from './config';
import { DesktopCloudError } from './errors';
import { USER_A, fakeHost, memorySessionStore, testClient, tokenAnswer } from './testing/fixtures';
import {
  dropped,
  hang,
  json,
  manualClock,
  scriptedTransport,
  settle,
  type Step,
} from './testing/scriptedTransport';

function codeOf(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => 'resolved',
    (error: unknown) => (error instanceof DesktopCloudError ? error.code : `foreign: ${String(error)}`),
  );
}

const NOW = Date.parse('2026-03-04T10:00:00.000Z');

const stubPrompts: AiDependencies = {
  buildExtractionPrompt: (locale, categories, _moment, mode, _parents, rules) =>
    `prompt ${locale} ${mode} ${categories.join('|')} ${rules}`,
  splitSystemPrompt: (prompt) => [{ role: 'system', content: prompt }],
  photoModeRules: 'PHOTO RULES',
  checkTimetableEvidence: (content) => content,
};

async function signedIn(options: { consent?: boolean; ai?: Partial<AiDependencies> } = {}) {
  const clock = manualClock(NOW);
  const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock)));
  const client = testClient({
    transport,
    clock,
    host: fakeHost(),
    sessionStore: memorySessionStore(),
    options: { ai: options.ai ?? stubPrompts },
  });
  await client.login('a@example.test', 'password1');
  if (options.consent !== false) client.setAIConsent(true);
  transport.calls.length = 0;
  return { client, transport, clock };
}

/** A proxy answer with one choice. */
function reply(content: unknown, finish = 'stop'): Step {
  return json(200, {
    choices: [{ message: { content: typeof content === 'string' ? content : JSON.stringify(content) }, finish_reason: finish }],
  });
}

const photo = (size = 10, type = 'image/png') => new Blob([new Uint8Array(size)], { type });

describe('consent gate', () => {
  it('refuses AI requests without consent, and for a guest, before sending', async () => {
    const { client, transport } = await signedIn({ consent: false });
    expect(await codeOf(client.extractText('buy milk', 'en'))).toBe('consent');
    expect(await codeOf(client.transcribeVoice(photo(), 'en'))).toBe('consent');
    transport.then(json(204, null));
    await client.logout();
    expect(await codeOf(client.deepseek({ messages: [] }))).toBe('auth');
    expect(transport.calls.map((call) => call.url)).toEqual(['https://backend.test/auth/v1/logout?scope=local']);
  });

  it('sends the consent header, and discards an answer that arrives after consent was withdrawn', async () => {
    const { client, transport } = await signedIn();
    let answer: (response: Response) => void = () => {};
    transport.then(() => new Promise<Response>((resolve) => (answer = resolve)));
    const pending = codeOf(client.deepseek({ messages: [] }));
    await settle();
    expect(transport.calls[0].headers.get('X-Quillora-AI-Consent')).toBe('1');
    expect(transport.calls[0].url).toBe('https://backend.test/functions/v1/deepseek-proxy');
    client.setAIConsent(false);
    answer(new Response(JSON.stringify({ choices: [{ message: { content: '{}' }, finish_reason: 'stop' }] })));
    expect(await pending).toBe('consent');
  });

  it('fails with accountChanged when the caller aborts', async () => {
    const { client, transport } = await signedIn();
    transport.then(hang);
    const caller = new AbortController();
    const pending = codeOf(client.transcribeVoice(photo(), 'en', caller.signal));
    await settle();
    caller.abort();
    expect(await pending).toBe('accountChanged');
  });
});

describe('chat completion', () => {
  it.each([
    { name: 'a fenced reply with JSON after the fence', step: reply('```JSON\n{"a":1}\n```'), result: { a: 1 } },
    { name: 'a reply cut off by length', step: reply('{"a":1}', 'length'), result: 'format' },
    { name: 'a reply without content', step: json(200, { choices: [{ message: {} }] }), result: 'format' },
    { name: 'a reply that is not JSON', step: reply('sure, here you go'), result: 'format' },
    { name: 'no choices', step: json(200, {}), result: 'format' },
    { name: 'a connection that drops', step: dropped, result: 'network' },
  ])('$name', async ({ step, result }) => {
    const { client, transport } = await signedIn();
    transport.then(step);
    const outcome = await client.deepseek({ messages: [] }).catch((error: DesktopCloudError) => error.code);
    expect(outcome).toEqual(result);
  });
});

describe('text to tasks', () => {
  it('sends the split system prompt and the text, and keeps the stated day, lead and custom repetition', async () => {
    const { client, transport } = await signedIn();
    const rule = { version: 1, dtstart: '2026-03-31', allDay: true, rules: [{ frequency: 'monthly', interval: 1, byMonthDay: [-1] }] };
    transport.then(
      reply({
        tasks: [
          { title: 'Pay rent', taskType: 'reminder', category: 'Home', date: '2026-03-31', reminderLeadMinutes: 30, recurrenceEnabled: true, recurrenceRule: rule },
          { title: 'Call mom', category: 'Life', scheduledStart: '2026-03-05T19:00:00', date: '2026-03-05', recurrenceEnabled: false, recurrenceFrequency: 'daily' },
        ],
      }),
    );
    const tasks = await client.extractText('pay rent at month end, call mom tomorrow 7pm', 'en');
    const body = JSON.parse(transport.calls[0].body!);
    expect(body).toMatchObject({ temperature: 0.2, maxTokens: 3000, responseFormat: 'json_object', taskExtraction: 'single' });
    expect(body.messages).toEqual([
      { role: 'system', content: 'prompt en voice 生活|健康|未分類 ' },
      { role: 'user', content: 'pay rent at month end, call mom tomorrow 7pm' },
    ]);
    const [rent, call] = tasks;
    expect(rent).toMatchObject({
      title: 'Pay rent',
      taskType: 'reminder',
      scheduledStart: '2026-03-31',
      calendarAllDay: true,
      notificationLeadMinutes: 30,
      estimatedMinutes: 0,
      priority: 50,
      recurrenceRule: { dtstart: '2026-03-31', rules: [{ frequency: 'monthly', byMonthDay: [-1] }] },
    });
    expect(rent.date).toBeUndefined();
    expect(call.scheduledStart).toBe('2026-03-05T19:00:00');
    expect(call.recurrenceFrequency).toBeUndefined();
    expect([...aiGuessedFields(rent)].sort()).toEqual(['estimatedMinutes', 'note', 'priority']);
  });

  it.each([
    { name: 'no tasks', content: { tasks: [] } },
    { name: '101 tasks', content: { tasks: Array.from({ length: 101 }, (_, i) => ({ title: `t${i}` })) } },
    { name: 'an impossible date', content: { tasks: [{ title: 'x', date: '2026-02-30' }] } },
    { name: 'a blank title', content: { tasks: [{ title: '  ' }] } },
    { name: 'a title of 241 characters', content: { tasks: [{ title: 'x'.repeat(241) }] } },
    { name: '201 checklist items', content: { tasks: [{ title: 'x', structure: { items: Array(201).fill({ title: 'i' }) } }] } },
  ])('fails with format for $name', async ({ content }) => {
    const { client, transport } = await signedIn();
    transport.then(reply(content));
    expect(await codeOf(client.extractText('text', 'en'))).toBe('format');
  });

  it.each([['', 'blank'], ['   ', 'white space'], ['x'.repeat(12_001), 'too long']])(
    'refuses %s text (%s) before sending',
    async (text) => {
      const { client, transport } = await signedIn();
      expect(await codeOf(client.extractText(text, 'en'))).toBe('invalid');
      expect(transport.calls).toHaveLength(0);
    },
  );
});

describe('photo and recording', () => {
  it('reads a photo with the photo rules and the request, and makes an untimed day all-day', async () => {
    const { client, transport } = await signedIn();
    transport.then(reply({ tasks: [{ title: 'Pick up parcel', category: 'Life', date: '2026-03-02' }], fullText: 'x' }));
    const tasks = await client.extractPhoto(photo(3, 'image/webp'), 'en', undefined, 'only parcels');
    const body = JSON.parse(transport.calls[0].body!);
    expect(transport.calls[0].url).toBe('https://backend.test/functions/v1/gemini-proxy');
    expect(body).toMatchObject({ mimeType: 'image/webp', imageBase64: 'AAAA', taskExtraction: 'photo', maxTokens: 6000 });
    expect(body.messages[0].content).toContain('PHOTO RULES');
    expect(body.messages.at(-1).content).toBe(
      'Extract every independently actionable task from the attached photo and return the faithful source transcription in the same JSON object.\nLimit extraction to this request: "only parcels"',
    );
    expect(tasks[0]).toMatchObject({ scheduledStart: '2026-03-02', calendarAllDay: true });
  });

  it.each([
    { name: 'no tasks gives an empty list', step: reply({ tasks: [] }), result: 0 },
    { name: 'an impossible day', step: reply({ tasks: [{ title: 'x', date: '2026-02-30' }] }), result: 'format' },
    { name: 'a task list that is not a list', step: reply({ tasks: 'none' }), result: 'format' },
    { name: 'a note over 8,000 characters', step: reply({ tasks: [{ title: 'x', note: 'n'.repeat(8001) }] }), result: 'format' },
    { name: 'a flagged failure', step: json(200, { _quilloraTaskError: true, choices: [{ message: { content: '{}' }, finish_reason: 'stop' }] }), result: 'format' },
    { name: 'a reply that did not stop', step: reply('{"tasks":[]}', 'length'), result: 'format' },
  ])('photo: $name', async ({ step, result }) => {
    const { client, transport } = await signedIn();
    transport.then(step);
    const outcome = await client
      .extractPhoto(photo(), 'en')
      .then((tasks) => tasks.length, (error: DesktopCloudError) => error.code);
    expect(outcome).toBe(result);
  });

  it.each([
    { file: photo(8_388_609), request: undefined },
    { file: photo(0), request: undefined },
    { file: photo(10, 'image/gif'), request: undefined },
    { file: photo(10), request: 'r'.repeat(1001) },
  ])('refuses a photo of $file.size bytes of $file.type before reading it', async ({ file, request }) => {
    const { client, transport } = await signedIn();
    expect(await codeOf(client.extractPhoto(file, 'en', undefined, request))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });

  it('passes a plain photo reading through the timetable evidence check, but not the assistant’s', async () => {
    const check = vi.fn((content: string) => content.replace('"raw"', '"checked"'));
    const { client, transport } = await signedIn({ ai: { ...stubPrompts, checkTimetableEvidence: check } });
    transport.then(reply({ v: 'raw' }), reply({ v: 'raw' }));
    expect(await client.readPhoto(photo(), 'ja')).toEqual({ v: 'checked' });
    expect(check).toHaveBeenCalledWith('{"v":"raw"}', 'ja');
    expect(await client.readPhoto(photo(), 'ja', undefined, { caption: '', history: [] })).toEqual({ v: 'raw' });
    const assistantBody = JSON.parse(transport.calls[1].body!);
    expect(assistantBody.taskExtraction).toBe('zorvi-photo');
    expect('photoCaption' in assistantBody).toBe(false);
  });

  it('transcribes a recording, refusing one over 3 MiB and an empty transcript', async () => {
    const { client, transport } = await signedIn();
    transport.then(json(200, { text: ' hello ' }), json(200, { text: '  ' }));
    expect(await client.transcribeVoice(photo(4, 'audio/wav'), 'zh-TW')).toBe(' hello ');
    expect(JSON.parse(transport.calls[0].body!)).toEqual({ audio: 'AAAAAA==', format: 'wav', sampleRate: 16000, locale: 'zh-TW' });
    expect(await codeOf(client.transcribeVoice(photo(4, 'audio/wav'), 'en'))).toBe('format');
    expect(await codeOf(client.transcribeVoice(photo(3_145_729, 'audio/wav'), 'en'))).toBe('invalid');
    expect(transport.calls).toHaveLength(2);
  });
});

describe('task sanitiser', () => {
  const one = (item: Record<string, unknown>) => sanitizeAiTasks({ tasks: [{ title: 'T', ...item }] }, NOW)[0];

  it.each([
    { item: { estimatedMinutes: 2000 }, expected: { estimatedMinutes: 1440 } },
    { item: { estimatedMinutes: 'soon' }, expected: { estimatedMinutes: 30 } },
    { item: { priority: 'high' }, expected: { priority: 50 } },
    { item: { priority: 101.5 }, expected: { priority: 100 } },
    { item: { recurrenceFrequency: 'weekly', scheduledStart: '2026-03-04T09:00:00' }, expected: { recurringDays: [3] } },
    { item: { recurrenceFrequency: 'monthly', deadline: '2026-03-17' }, expected: { monthlyDay: 17 } },
    { item: { recurrenceFrequency: 'yearly', yearlyMonth: 2, yearlyDay: 30, deadline: '2026-05-06' }, expected: { yearlyMonth: 5, yearlyDay: 6 } },
    { item: { recurrenceFrequency: 'hourly' }, expected: { recurrenceFrequency: undefined } },
    { item: { recurringDays: [1, 1, 7, 'x', 5], recurrenceFrequency: 'weekly' }, expected: { recurringDays: [1, 5] } },
    { item: { scheduledStart: '2026-03-05T10:00', scheduledEnd: '2026-03-05T09:00' }, expected: { scheduledEnd: undefined } },
    { item: { scheduledStart: '2026-03-05T10:00', scheduledEnd: '2026-03-04' }, expected: { scheduledEnd: undefined } },
    { item: { recurrenceStartDate: '2026-04-01', recurrenceEndDate: '2026-03-01' }, expected: { recurrenceEndDate: undefined } },
    { item: { deadline: 'tomorrow', notificationLeadMinutes: 10_081 }, expected: { deadline: undefined, notificationLeadMinutes: undefined } },
    { item: { structure: { goal: { targetDate: '2026-02-30', progress: 120 } } }, expected: { structure: { goal: { target: 'T', progress: 100 } } } },
  ])('cleans $item', ({ item, expected }) => {
    const task = one(item);
    for (const [field, value] of Object.entries(expected)) {
      if (value === undefined) expect(task).not.toHaveProperty(field);
      else expect(task).toMatchObject({ [field]: value });
    }
  });

  it('takes one task record, gives checklist items fresh ids, and marks what it guessed', () => {
    const [task] = sanitizeAiTasks(
      { title: ' Shop ', taskType: 'both', structure: { items: [{ title: 'milk', quantity: null }, { title: ' ' }] } },
      NOW,
    );
    expect(task.title).toBe('Shop');
    expect(task.structure?.items).toEqual([{ title: 'milk', id: expect.any(String), isCompleted: false, source: 'input' }]);
    expect([...aiGuessedFields(task)].sort()).toEqual(['category', 'estimatedMinutes', 'note', 'priority', 'taskType']);
    expect(aiGuessedFields({}).size).toBe(0);
  });

  it('parses fenced replies and refuses prose', () => {
    expect(parseModelJson('  ```json\n[1]\n```  ')).toEqual([1]);
    expect(parseModelJson('{"a":"```"}')).toEqual({ a: '```' });
    expect(() => parseModelJson('```\nnope\n```')).toThrow('format');
  });

  it('keeps only the usable members of an edit proposal', () => {
    expect(
      sanitizeAiTaskEdit({
        title: '  ',
        note: 'n',
        deadline: ' ',
        priority: 70.6,
        estimatedMinutes: -5,
        taskType: 'once',
        startTime: '2026-03-05T10:00',
        scheduledEnd: 'later',
        reminderAt: '',
      }),
    ).toEqual({
      note: 'n',
      deadline: '',
      priority: 71,
      estimatedMinutes: 0,
      scheduledStart: '2026-03-05T10:00',
      startTime: '2026-03-05T10:00',
      reminderAt: '',
    });
    expect(sanitizeAiTaskEdit(undefined)).toEqual({});
  });
});

describe('own-key balance', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    { key: '  ', steps: [] as Step[], answer: { ok: false, error: 'Missing API key' } },
    { key: 'sk-1', steps: [json(401, {})], answer: { ok: false, error: 'HTTP 401' } },
    {
      key: 'sk-1',
      steps: [json(200, { is_available: true, balance_infos: [{ total_balance: '9.5', currency: 'CNY' }] })],
      answer: { ok: true, isAvailable: true, totalBalance: '9.5', currency: 'CNY' },
    },
    { key: 'sk-1', steps: [json(200, {})], answer: { ok: true, isAvailable: false, totalBalance: '0', currency: 'USD' } },
  ])('answers $answer', async ({ key, steps, answer }) => {
    const transport = scriptedTransport(...steps);
    const client = testClient({ transport, clock: manualClock() });
    expect(await client.probeDeepSeekBalance(key)).toEqual(answer);
    if (steps.length > 0) {
      expect(transport.calls[0].url).toBe('https://api.deepseek.com/user/balance');
      expect(transport.calls[0].headers.get('Authorization')).toBe('Bearer sk-1');
      expect(transport.calls[0].headers.get('apikey')).toBeNull();
    }
  });
});

describe('secrets stay out of errors and logs', () => {
  it('no failure text or console line carries a token, the anonymous key or the own key', async () => {
    const lines: string[] = [];
    for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void lines.push(args.map(String).join(' ')));
    }
    const secretKey = 'sk-very-secret-own-key';
    const { client, transport } = await signedIn();
    const session = client.core.session!;
    const failures: unknown[] = [];
    const collect = (promise: Promise<unknown>) => promise.catch((error: unknown) => failures.push(error));
    transport.then(
      dropped,
      json(401, { message: 'bad token' }),
      () => Promise.reject(new TypeError(`request to https://api.deepseek.com failed, Authorization: Bearer ${secretKey}`)),
    );
    await collect(client.deepseek({ messages: [] }));
    await collect(client.request('/rest/v1/tasks'));
    const balance = await client.probeDeepSeekBalance(secretKey);
    failures.push(balance);
    const everything = [
      ...lines,
      ...failures.map((failure) =>
        failure instanceof Error ? `${failure.name} ${failure.message} ${JSON.stringify(failure)} ${failure.stack}` : JSON.stringify(failure),
      ),
    ].join('\n');
    expect(failures).toHaveLength(3);
    for (const secret of [session.access_token, session.refresh_token, 'anon-key', secretKey]) {
      expect(everything).not.toContain(secret);
    }
    vi.restoreAllMocks();
  });
});

describe('switching owner', () => {
  it('makes an AI answer that arrives after sign-out fail without being used', async () => {
    const { client, transport } = await signedIn();
    let answer: (response: Response) => void = () => {};
    transport.then(() => new Promise<Response>((resolve) => (answer = resolve)));
    const pending = codeOf(client.extractText('text', 'en'));
    await settle();
    transport.then(json(204, null));
    await client.logout();
    answer(new Response(JSON.stringify({ choices: [{ message: { content: '{"tasks":[{"title":"x"}]}' }, finish_reason: 'stop' }] })));
    expect(await pending).toBe('accountChanged');
    expect(client.core.store.getSnapshot().data.accounts[ownerOf(USER_A)].tasks).toEqual([]);
  });
});
