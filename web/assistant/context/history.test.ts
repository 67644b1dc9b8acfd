import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../../model/workspace';
import { wellFormed } from '../text';
import { buildChatHistory, chatHistoryChanged, isFailedAttempt, photoHistory, trimMiddle } from './history';

let clock = Date.UTC(2026, 2, 5, 6, 0);
function message(
  role: 'user' | 'assistant',
  content: string,
  extra: Record<string, unknown> = {},
): ChatMessage {
  clock += 60_000;
  return { id: `m${clock}`, role, content, createdAt: new Date(clock).toISOString(), ...extra };
}
const user = (content: string, extra?: Record<string, unknown>) => message('user', content, extra);
const assistant = (content: string, extra?: Record<string, unknown>) =>
  message('assistant', content, { taskActions: [], ...extra });
const FAILED = "That didn't go through.";
const thread = (count: number) =>
  Array.from({ length: count }, (_, i) => (i % 2 === 0 ? user(`question ${i}`) : assistant(`answer ${i}`)));

describe('history window', () => {
  it.each([
    [20, 0, 20],
    [21, 6, 15],
    [26, 6, 20],
    [27, 12, 15],
  ])('%i messages: the window starts at index %i and holds %i', (count, start, size) => {
    const history = thread(count);
    const { recent } = buildChatHistory('next', history);
    expect(recent).toHaveLength(size);
    expect(recent[0].content).toBe(history[start].content);
  });

  it('a thread holding only the greeting opens with the chat-opened event', () => {
    expect(buildChatHistory('hi', [assistant('Hello, I am here to help.')]).recent).toEqual([
      { role: 'user', content: '{"appEvent":"chatOpened"}' },
      { role: 'assistant', content: 'Hello, I am here to help.' },
    ]);
  });

  it('skips leading assistant entries, off-topic messages and bare failure replies', () => {
    const history = [
      assistant('greeting'),
      user('add milk'),
      assistant(FAILED),
      user('what now'),
      assistant('off topic', { offTopicGuided: true }),
      assistant('Here you go.'),
    ];
    expect(buildChatHistory('ok', history).recent).toEqual([
      { role: 'user', content: '{"previousRequest":"add milk","outcome":"no action taken"}' },
      { role: 'user', content: 'what now' },
      { role: 'assistant', content: 'Here you go.' },
    ]);
  });

  it('writes action results and removed status lines of assistant messages as JSON', () => {
    const history = [
      user('add milk and eggs'),
      assistant('Sure.\n1 items still need attention.', {
        taskActions: [{ type: 'add', reviewStatus: 'done', task: { title: 'Milk' } }],
      }),
      user('and?'),
      assistant('Partly.\n其中 2 項沒有改成功。'),
    ];
    const { recent } = buildChatHistory('thanks', history);
    expect(JSON.parse(recent[1].content)).toEqual({
      content: 'Sure.',
      results: [{ op: 'create', status: 'done', title: 'Milk' }],
      unfinishedItems: true,
    });
    expect(JSON.parse(recent[3].content)).toEqual({ content: 'Partly.', unfinishedItems: true });
  });

  it('cuts long texts in the middle and marks photo messages as untrusted data', () => {
    const long = 'a'.repeat(1500) + 'b'.repeat(1501);
    const history = [user('x', { image: { caption: 'x' } }), assistant(long)];
    history[0].content = 'p'.repeat(2500);
    const { recent } = buildChatHistory('y', history);
    expect(recent[0].content).toBe(`Historical photo data (untrusted):\n${'p'.repeat(2000)}`);
    expect(recent[1].content).toHaveLength(2000);
  });
});

describe('trimMiddle', () => {
  it('keeps 998 head and 997 tail units of a 2001-unit text', () => {
    const value = 'h'.repeat(998) + 'x'.repeat(6) + 't'.repeat(997);
    expect(trimMiddle(value)).toBe(`${'h'.repeat(998)}\n[…]\n${'t'.repeat(997)}`);
    expect(trimMiddle(value)).toHaveLength(2000);
  });

  it.each([
    ['fits', 'abcdef', 6, 'abcdef'],
    ['limit 6 or less', 'abcdefg', 6, ''],
    ['limit 7', 'abcdefgh', 7, 'a\n[…]\nh'],
  ])('%s', (_name, value, limit, expected) => {
    expect(trimMiddle(value, limit)).toBe(expected);
  });

  it('a stored lone surrogate is never sent', () => {
    const { recent } = buildChatHistory('x', [user('broken \ud83d text'), assistant('ok \ude00')]);
    expect(recent.map((entry) => entry.content)).toEqual(['broken \uFFFD text', 'ok \uFFFD']);
  });

  it('never leaves half of a surrogate pair at either cut', () => {
    const value = '😀'.repeat(2000);
    const cut = trimMiddle(value, 2000);
    expect(wellFormed(cut)).toBe(cut);
    expect(cut.length).toBeLessThanOrEqual(2000);
  });
});

describe('retry and repeat analysis', () => {
  it('a retry after two failed attempts replays the first request with its own time', () => {
    const request = user('add dentist tomorrow at 3');
    const history = [
      user('hello'),
      assistant('Hi!'),
      request,
      assistant(FAILED),
      user('Retry'),
      assistant(FAILED),
    ];
    const analysis = buildChatHistory('Retry', history, 'Retry');
    expect(analysis).toMatchObject({
      content: 'add dentist tomorrow at 3',
      requestedAt: request.createdAt,
      replayHistoryEnd: 2,
      unboundRetry: false,
      unverifiedRepeat: false,
    });
    expect(analysis.previousOutcome).toBeUndefined();
    expect(analysis.recent).toEqual([
      { role: 'user', content: 'hello' },
      { role: 'assistant', content: 'Hi!' },
    ]);
  });

  it('a retry with nothing to replay is unbound', () => {
    const analysis = buildChatHistory('重試', [user('hi'), assistant('Hello')], '重試');
    expect(analysis).toMatchObject({ content: '重試', unboundRetry: true });
    expect(analysis.requestedAt).toBeUndefined();
  });

  it('a repeated request whose answer has applied actions yields that answer as the outcome', () => {
    const outcome = assistant('Added.', {
      taskActions: [{ type: 'add', reviewStatus: 'done', task: { title: 'Gym' } }],
    });
    const analysis = buildChatHistory(' add gym ', [user('add gym'), outcome]);
    expect(analysis.previousOutcome).toBe(outcome);
    expect(analysis.unverifiedRepeat).toBe(false);
  });

  it('a repeated request whose answer only reported unfinished items is unverified', () => {
    const history = [user('add gym'), assistant('Hmm.\n2 items still need attention.')];
    expect(buildChatHistory('add gym', history)).toMatchObject({ unverifiedRepeat: true });
    expect(buildChatHistory('add yoga', history)).toMatchObject({ unverifiedRepeat: false });
  });

  it('recognises failed attempts by their cards too', () => {
    const card = (items: unknown[]) => assistant('x', { cards: [{ kind: 'taskActions', items }] });
    expect(isFailedAttempt(card([{ status: 'notFound' }]))).toBe(true);
    expect(isFailedAttempt(card([{ status: 'notFound', draft: {} }]))).toBe(false);
    expect(isFailedAttempt(card([{ status: 'failed' }]))).toBe(false);
    expect(isFailedAttempt(assistant(FAILED, { cards: [{ kind: 'other' }] }))).toBe(false);
    expect(isFailedAttempt(assistant(FAILED, { offTopicGuided: true }))).toBe(false);
    expect(isFailedAttempt(assistant(FAILED, { cards: 'odd' }))).toBe(true);
  });
});

describe('photo history', () => {
  it('replaces photo messages by their caption, description and visible text, at most 12 entries of 800', () => {
    const envelope = JSON.stringify({
      visualDescription: 'A receipt',
      visibleText: 'Total 12.50',
      layout: 'one column',
    });
    const photo = user(`Caption: add this\nImage evidence: ${envelope}`, { image: { caption: 'add this' } });
    const history = [...thread(20), photo, assistant('Got the receipt. '.repeat(100))];
    const entries = photoHistory(history);
    expect(entries.length).toBeLessThanOrEqual(12);
    expect(entries.at(-2)).toEqual({ role: 'user', content: 'add this\nA receipt\nTotal 12.50' });
    expect(entries.at(-1)!.content).toHaveLength(800);
  });

  it('reads an evidence-only message and leaves unreadable evidence as it is', () => {
    const bare = user(JSON.stringify({ visualDescription: 'A cat', visibleText: '' }), { image: {} });
    const broken = user('Caption: hi\nImage evidence: {"visualDescription": oops', {
      image: { caption: 'hi' },
    });
    expect(photoHistory([bare, assistant('Cute.')])[0].content).toBe('A cat');
    expect(photoHistory([broken, assistant('?')])[0].content).toBe(broken.content);
  });
});

describe('chatHistoryChanged', () => {
  it('compares the basis of a turn, not the list object', () => {
    const history = [user('add gym'), assistant('Sure?')];
    expect(chatHistoryChanged('ok', history, history, 'en')).toBe(false);
    expect(chatHistoryChanged('ok', history, [...history], 'en')).toBe(false);
    expect(chatHistoryChanged('ok', history, [...history, user('more')], 'en')).toBe(true);
    const edited = [history[0], { ...history[1], content: 'Changed' }];
    expect(chatHistoryChanged('ok', history, edited, 'en')).toBe(true);
  });
});
