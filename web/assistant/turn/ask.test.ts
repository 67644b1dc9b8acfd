import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../model/workspace';
import { confirmBelowText, isFailureLine, notUnderstoodText, unprocessedCountText } from '../replies';
import { PERSONA_PROMPT, SHORT_ANSWER_HINT, fitHistory } from '.';
import {
  NOW,
  OTHER_USER,
  USER,
  codeOf,
  completion,
  documentFor,
  hang,
  settle,
  task,
  turnClient,
  type Step,
} from './turnTestKit';

let nextId = 0;
function message(
  role: 'user' | 'assistant',
  content: string,
  fields: Record<string, unknown> = {},
): ChatMessage {
  nextId += 1;
  return {
    id: `m${nextId}`,
    role,
    content,
    createdAt: new Date(NOW - 600_000 + nextId * 1_000).toISOString(),
    ...fields,
  };
}

const contents = (body: Record<string, unknown>) => body.messages as Array<{ role: string; content: string }>;

describe('what a turn sends', () => {
  it('sends one chat request with the fixed body, the messages in order and the context lines', async () => {
    const dentist = task({ id: 'dentist', title: 'Dentist', scheduledStart: '2026-03-05T09:30:00' });
    const turn = turnClient(documentFor(USER, [dentist]));
    turn.script(completion({ content: 'Tomorrow you see the dentist at 9:30.', actions: [] }));
    const history = [message('user', "What's on today?"), message('assistant', 'Nothing else today.')];
    const reply = await turn.client.askAssistant('and tomorrow?', history, 'en');

    expect(reply).toEqual({ content: 'Tomorrow you see the dentist at 9:30.', actions: [] });
    expect(turn.sent).toHaveLength(1);
    const [request] = turn.sent;
    expect(request.url).toBe('https://backend.test/functions/v1/deepseek-proxy');
    expect(request.headers.get('X-Quillora-AI-Consent')).toBe('1');
    const { messages: _messages, ...fixed } = request.body;
    expect(fixed).toEqual({
      temperature: 0.75,
      maxTokens: 900,
      responseFormat: 'json_object',
      zorviReply: true,
      zorviModel: 'flash',
    });
    const messages = contents(request.body);
    expect(messages.map((entry) => entry.role)).toEqual(['system', 'user', 'assistant', 'system', 'user']);
    expect(messages[0].content.startsWith(`${PERSONA_PROMPT}\nSpeak naturally in en (`)).toBe(true);
    expect(messages[0].content).toContain(
      'follow permissions {"add":true,"edit":true,"complete":true,"delete":true,"confirm":true}: {"type":"add"',
    );
    expect(messages.slice(1, 3).map((entry) => entry.content)).toEqual([
      "What's on today?",
      'Nothing else today.',
    ]);
    const context = messages[3].content.split('\n');
    expect(context[0]).toBe(SHORT_ANSWER_HINT);
    expect(context[1]).toMatch(/^Current local time: 2026-03-0[45]T\d\d:\d\d \([^,]+, UTC[+-]\d\d:\d\d\)\.$/);
    expect(context[2]).toMatch(/^Existing tasks: \{"totalPersonalRecords":1,/);
    expect(context[2]).toContain('"id":"dentist"');
    expect(context).toHaveLength(3);
    expect(messages[4]).toEqual({ role: 'user', content: 'and tomorrow?' });
  });

  it('puts photo evidence between the window and the context, and sends the caption as the request', async () => {
    const turn = turnClient();
    turn.script(completion({ content: 'Two items expire this week.' }));
    const evidence = '{"visualDescription":"a receipt","visibleText":"MILK 2026-03-06"}';
    await turn.client.askAssistant(
      'when do these expire',
      [message('user', 'hi'), message('assistant', 'Hello!')],
      'en',
      undefined,
      evidence,
    );
    const messages = contents(turn.sent[0].body);
    expect(messages.map((entry) => entry.role)).toEqual([
      'system',
      'user',
      'assistant',
      'user',
      'system',
      'user',
    ]);
    expect(messages[3].content).toBe(evidence);
    expect(messages[4].content.startsWith('Current local time: ')).toBe(true);
    expect(messages[5].content).toBe('when do these expire');
  });

  it('drops the history when a refusal carries a new request', async () => {
    const turn = turnClient();
    turn.script(completion({ content: 'Sure.' }));
    const history = [
      message('user', 'remind me about the gym'),
      message('assistant', 'Shall I add "gym" for tomorrow?'),
    ];
    await turn.client.askAssistant('no, add a dentist appointment instead', history, 'en');
    const messages = contents(turn.sent[0].body);
    expect(messages.map((entry) => entry.role)).toEqual(['system', 'system', 'user']);
    expect(messages[2].content).toBe('add a dentist appointment instead');
  });

  it('replays a retried request with its own local time beside the current one', async () => {
    const failure = notUnderstoodText('en');
    expect(isFailureLine(failure)).toBe(true);
    const turn = turnClient();
    turn.script(completion({ content: 'Added to your review list.' }));
    const history = [
      message('user', 'add milk tomorrow', { createdAt: '2026-03-01T08:00:00.000Z' }),
      message('assistant', failure),
    ];
    await turn.client.askAssistant('Retry', history, 'en');
    const messages = contents(turn.sent[0].body);
    expect(messages.at(-1)).toEqual({ role: 'user', content: 'add milk tomorrow' });
    const timeLine = messages.at(-2)!.content.split('\n')[0];
    expect(timeLine).toMatch(
      /^Current local time: 2026-03-0[45]T.+\. Interpret relative dates in the retried request from its original local time: 2026-03-01T\d\d:\d\d \(.+\)\.$/,
    );
  });

  it('cuts the history from its oldest end and never lets it start with the assistant', () => {
    const long = (role: 'user' | 'assistant', size: number) => ({ role, content: 'x'.repeat(size) });
    const cases = [
      { entries: [long('user', 10), long('assistant', 10)], kept: 2 },
      {
        entries: [
          long('user', 30_000),
          long('assistant', 5_000),
          long('user', 5_000),
          long('assistant', 1_000),
          long('user', 1_000),
          long('assistant', 10),
        ],
        kept: 2,
      },
      // Four leave, then the assistant entry left at the front.
      {
        entries: [
          long('user', 20_000),
          long('assistant', 100),
          long('user', 20_000),
          long('assistant', 100),
          long('assistant', 100),
          long('user', 10),
        ],
        kept: 1,
      },
      { entries: [long('user', 50_000), long('assistant', 10), long('user', 10)], kept: 1 },
      { entries: [long('user', 41_000)], kept: 0 },
    ];
    for (const { entries, kept } of cases) {
      const window = fitHistory(entries);
      expect(window).toHaveLength(kept);
      if (window.length > 0) expect(window[0].role).toBe('user');
    }
  });
});

describe('answers without a request', () => {
  it('answers a repeated request whose actions were applied with their status, and a too-long or blank message as invalid', async () => {
    const turn = turnClient();
    const history = [
      message('user', 'add milk'),
      message('assistant', 'Please confirm on the card below.', {
        taskActions: [{ type: 'add', task: { title: 'milk' }, reviewStatus: 'done' }],
      }),
    ];
    const reply = await turn.client.askAssistant('add milk', history, 'en');
    expect(reply.actions).toEqual([]);
    expect(reply.content).toMatch(/· milk$/);
    expect(await codeOf(turn.client.askAssistant('   ', [], 'en'))).toBe('invalid');
    expect(await codeOf(turn.client.askAssistant('a'.repeat(12_001), [], 'en'))).toBe('invalid');
    expect(turn.sent).toHaveLength(0);
    turn.script(completion({ content: 'That is long.' }));
    expect(await codeOf(turn.client.askAssistant('a'.repeat(12_000), [], 'en'))).toBe('resolved');
  });

  it('refuses a guest and an account without consent before sending', async () => {
    const turn = turnClient();
    turn.client.setAIConsent(false);
    expect(await codeOf(turn.client.askAssistant('hello', [], 'en'))).toBe('consent');
    turn.client.publish({ user: null });
    expect(await codeOf(turn.client.askAssistant('hello', [], 'en'))).toBe('auth');
    expect(turn.sent).toHaveLength(0);
  });
});

describe('replies the turn refuses', () => {
  const raw = (content: string, finish = 'stop'): Step => completion(content, finish);
  it.each([
    { name: 'fenced text that is not JSON', step: raw('```json\nnot json\n```') },
    { name: 'not JSON', step: raw('Sure, I added it!') },
    { name: 'a list', step: raw('[{"content":"hi"}]') },
    { name: 'a record without content', step: raw('{"actions":[]}') },
    { name: 'blank content', step: raw('{"content":"  "}') },
    { name: 'a reply cut off', step: raw('{"content":"hi"}', 'length') },
    { name: 'an empty answer', step: raw('') },
  ])('$name answers format', async ({ step }) => {
    const turn = turnClient();
    turn.script(step);
    expect(await codeOf(turn.client.askAssistant('hello', [], 'en'))).toBe('format');
  });

  it('reads a fenced JSON reply', async () => {
    const turn = turnClient();
    turn.script(completion('```JSON\n{"content":"hi there"}\n```'));
    expect(await turn.client.askAssistant('hello', [], 'en')).toEqual({ content: 'hi there', actions: [] });
  });
});

describe('checking proposals', () => {
  const proposals = (actions: unknown[], extra: Record<string, unknown> = {}) =>
    completion({ content: 'Here you go.', actions, ...extra });

  it('keeps ten of eleven valid additions and counts the eleventh', async () => {
    const turn = turnClient();
    turn.script(
      proposals(Array.from({ length: 11 }, (_, i) => ({ type: 'add', task: { title: `Task ${i}` } }))),
    );
    const reply = await turn.client.askAssistant('add eleven tasks', [], 'en');
    expect(reply.actions).toHaveLength(10);
    expect(reply.actions[0]).toEqual({ type: 'add', task: { title: 'Task 0' } });
    expect(reply.unproposedCount).toBe(1);
    expect(reply.blockedByPermission).toBeUndefined();
    expect(reply.content).toBe(`${confirmBelowText('en')}\n${unprocessedCountText(1, 'en')}`);
  });

  it('takes tool types as tool actions and drops unknown types and ids the digest did not list', async () => {
    const tasks = [
      task({ id: 'laundry', title: 'Laundry' }),
      task({ id: 'shared', title: 'Shared chore', assignmentId: 'a-1' }),
    ];
    const turn = turnClient(documentFor(USER, tasks));
    turn.script(
      proposals(
        [
          { type: 'add_memo', title: 'buy stamps' },
          { type: 'rename', taskId: 'laundry' },
          'complete laundry',
          { type: 'delete', taskId: 'not-listed' },
          { type: 'delete', taskId: 'shared' },
          { type: 'complete', taskId: 'laundry', occurrenceDay: '2026-03-04' },
        ],
        { toolActions: [{ type: 'add_expense', payload: { amount: 12, title: 'lunch' } }, { type: 'fly' }] },
      ),
    );
    const reply = await turn.client.askAssistant('tidy up my list', [], 'en');
    expect(reply.toolActions).toEqual([
      { type: 'add_expense', payload: { amount: 12, title: 'lunch' } },
      { type: 'add_memo', payload: { title: 'buy stamps' } },
    ]);
    // The one-off task's card must apply, so the day the model added is not carried.
    expect(reply.actions).toEqual([{ type: 'complete', taskId: 'laundry', task: {} }]);
    expect(reply.unproposedCount).toBe(4);
    expect(reply.blockedByPermission).toBeUndefined();
  });

  it('drops the actions of a permission switched off while the request ran, and an action that became shared', async () => {
    const tasks = [
      task({ id: 'a', title: 'Old notes' }),
      task({ id: 'b', title: 'Gym' }),
      task({ id: 'c', title: 'Read' }),
    ];
    const turn = turnClient(documentFor(USER, tasks));
    const withdraw: Step = (request) => {
      turn.client.core.store.update((doc) => ({
        ...doc,
        settings: {
          ...doc.settings,
          assistantPermissions: { ...doc.settings.assistantPermissions, delete: false },
        },
        accounts: {
          ...doc.accounts,
          [doc.owner]: {
            ...doc.accounts[doc.owner],
            tasks: doc.accounts[doc.owner].tasks.map((t) =>
              t.id === 'c' ? { ...t, assignmentId: 'shared-now' } : t,
            ),
          },
        },
      }));
      return proposals([
        { type: 'delete', taskId: 'a' },
        { type: 'complete', taskId: 'b' },
        { type: 'complete', taskId: 'c' },
      ])(request);
    };
    turn.script(withdraw);
    const reply = await turn.client.askAssistant('delete old notes, finish gym and reading', [], 'en');
    expect(reply.actions).toEqual([{ type: 'complete', taskId: 'b', task: {} }]);
    expect(reply.unproposedCount).toBe(2);
    expect(reply.blockedByPermission).toBe(true);
  });

  it('keeps the assistant’s own words over proposals a switch that is off held back, unless they claim the change', async () => {
    const allOff = { add: false, edit: false, complete: false, delete: false, confirm: true };
    const turn = turnClient(documentFor(USER, [], allOff));
    turn.script(
      completion({
        content: 'Shall I add a swim on Friday?',
        actions: [{ type: 'add', task: { title: 'Swim' } }],
      }),
    );
    expect(await turn.client.askAssistant('add swim', [], 'en')).toEqual({
      content: `Shall I add a swim on Friday?\n${unprocessedCountText(1, 'en')}`,
      actions: [],
      unproposedCount: 1,
      blockedByPermission: true,
    });
    // A reply that says it already made the change would be untrue: only the count stays.
    turn.script(
      completion({
        content: "I've added Swim for Friday.",
        actions: [{ type: 'add', task: { title: 'Swim' } }],
      }),
    );
    expect((await turn.client.askAssistant('add swim', [], 'en')).content).toBe(
      unprocessedCountText(1, 'en'),
    );
  });

  it('completes a series on the request day or the named occurrence, and refuses an impossible day', async () => {
    const series = task({
      id: 'walk',
      title: 'Walk',
      scheduledStart: '2026-03-01T07:00:00',
      recurrenceFrequency: 'daily',
    });
    const turn = turnClient(documentFor(USER, [series, task({ id: 'x', title: 'Other' })]));
    turn.script(proposals([{ type: 'complete', taskId: 'walk' }]));
    const today = await turn.client.askAssistant('done with my walk', [], 'en');
    expect(today.actions).toEqual([
      { type: 'complete', taskId: 'walk', task: {}, occurrenceDay: expect.stringMatching(/^2026-03-0[45]$/) },
    ]);

    turn.script(proposals([{ type: 'complete', taskId: 'walk', occurrenceDay: '2026-02-30' }]));
    expect(await codeOf(turn.client.askAssistant('done with my walk', [], 'en'))).toBe('format');

    // Beside another proposal the impossible day only drops its own action.
    turn.script(
      proposals([
        { type: 'complete', taskId: 'walk', occurrenceDay: '2026-02-30' },
        { type: 'edit', taskId: 'walk', task: { title: 'Run' } },
        { type: 'complete', taskId: 'x' },
      ]),
    );
    const mixed = await turn.client.askAssistant('done with my walk', [], 'en');
    expect(mixed.actions).toEqual([{ type: 'complete', taskId: 'x', task: {} }]);
    expect(mixed.unproposedCount).toBe(2);
  });

  it('refuses a sole addition the sanitiser cannot accept, and a sole edit that makes the task invalid', async () => {
    const turn = turnClient(
      documentFor(USER, [task({ id: 'plan', title: 'Plan', scheduledStart: '2026-03-05T09:00:00' })]),
    );
    turn.script(proposals([{ type: 'add', task: { title: '' } }]));
    expect(await codeOf(turn.client.askAssistant('add it', [], 'en'))).toBe('format');
    turn.script(proposals([{ type: 'edit', taskId: 'plan', task: { scheduledEnd: '2026-03-04T09:00:00' } }]));
    expect(await codeOf(turn.client.askAssistant('end plan earlier', [], 'en'))).toBe('format');
    turn.script(proposals([{ type: 'edit', taskId: 'plan', task: { title: 'Plan the trip' } }]));
    expect((await turn.client.askAssistant('rename plan', [], 'en')).actions).toEqual([
      { type: 'edit', taskId: 'plan', task: { title: 'Plan the trip' } },
    ]);
  });

  it("answers a bare why and a bare confirmation without the model's actions", async () => {
    const turn = turnClient();
    turn.script(proposals([{ type: 'add', task: { title: 'Gym' } }]));
    const why = await turn.client.askAssistant(
      'why?',
      [message('user', 'plan my week'), message('assistant', 'Gym on Monday.')],
      'en',
    );
    expect(why).toEqual({ content: 'Here you go.', actions: [] });
    turn.script(proposals([{ type: 'add', task: { title: 'Gym' } }]));
    const ok = await turn.client.askAssistant(
      'ok',
      [message('user', 'how are you'), message('assistant', 'Fine, thanks!')],
      'en',
    );
    expect(ok).toEqual({ content: notUnderstoodText('en'), actions: [] });
  });

  it('proposes nothing for a retry with no earlier request to replay', async () => {
    const turn = turnClient();
    turn.script(proposals([{ type: 'add', task: { title: 'Something' } }]));
    expect(await turn.client.askAssistant('Retry', [], 'en')).toEqual({
      content: notUnderstoodText('en'),
      actions: [],
    });
    turn.script(completion({ content: 'Happy to chat again.' }));
    expect(await turn.client.askAssistant('Retry', [], 'en')).toEqual({
      content: 'Happy to chat again.',
      actions: [],
    });
  });

  it('turns a confirmed offer into the one proposal, whatever the model adds', async () => {
    const turn = turnClient();
    turn.script(
      proposals([
        { type: 'add', task: { title: 'Something else' } },
        { type: 'delete', taskId: 'x' },
      ]),
    );
    const history = [message('user', '交報告'), message('assistant', '要唔要幫你將交報告加入待辦？')];
    const reply = await turn.client.askAssistant('好', history, 'zh-TW');
    expect(reply).toEqual({
      content: confirmBelowText('zh-TW'),
      actions: [{ type: 'add', task: { title: '交報告' } }],
    });
  });

  it('cuts a long reply on a code-point boundary', async () => {
    const turn = turnClient();
    turn.script(completion({ content: `${'a'.repeat(9_999)}😀 and more` }));
    const reply = await turn.client.askAssistant('tell me a long story', [], 'en');
    expect(reply.content).toBe('a'.repeat(9_999));
  });
});

describe('the account during the request', () => {
  it('answers consent when consent is withdrawn mid-request', async () => {
    const turn = turnClient();
    turn.script(hang);
    const pending = codeOf(turn.client.askAssistant('hello', [], 'en'));
    await settle();
    expect(turn.sent).toHaveLength(1);
    turn.client.setAIConsent(false);
    expect(await pending).toBe('consent');
  });

  it('answers accountChanged when the owner switches or the page aborts, also for an answer that arrives late', async () => {
    const switched = turnClient();
    switched.script(hang);
    const pending = codeOf(switched.client.askAssistant('hello', [], 'en'));
    await settle();
    switched.switchUser(OTHER_USER);
    expect(await pending).toBe('accountChanged');

    const aborted = turnClient();
    const controller = new AbortController();
    aborted.script(hang);
    const cancelled = codeOf(aborted.client.askAssistant('hello', [], 'en', controller.signal));
    await settle();
    controller.abort();
    expect(await cancelled).toBe('accountChanged');

    // A transport that answers although its request was aborted: the answer is still dropped.
    const late = turnClient();
    let answer: () => void = () => {};
    late.script(
      (request) =>
        new Promise<Response>(
          (resolve) =>
            (answer = () =>
              resolve(
                completion({ content: 'late', actions: [{ type: 'add', task: { title: 'X' } }] })(
                  request,
                ) as Response,
              )),
        ),
    );
    const arriving = codeOf(late.client.askAssistant('hello', [], 'en'));
    await settle();
    late.switchUser(OTHER_USER);
    answer();
    expect(await arriving).toBe('accountChanged');
  });
});
