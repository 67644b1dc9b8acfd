import { describe, expect, it } from 'vitest';
import { SIMPLIFIED_TO_TRADITIONAL, canonicalText } from './canonical';
import { classifyReply, declineRedirect, isWhyQuestion } from './replies';

describe('canonical text', () => {
  it('holds 393 distinct Simplified characters, each mapped to another character', () => {
    const pairs = SIMPLIFIED_TO_TRADITIONAL.split(' ');
    expect(pairs).toHaveLength(393);
    expect(pairs.every((pair) => [...pair].length === 2 && pair[0] !== pair[1])).toBe(true);
    expect(new Set(pairs.map((pair) => pair[0])).size).toBe(393);
  });

  it.each([
    ['  ＯＫ，好ＤＥ  ', 'ok,好de'],
    ['这个  时间', '這個 時間'],
    ['a \t b\n\n  c', 'a b\nc'],
    ['为什么', '為什麼'],
    ['', ''],
  ])('%j becomes %j', (text, canonical) => {
    expect(canonicalText(text)).toBe(canonical);
  });
});

describe('classifyReply', () => {
  it.each([
    ['好', 'confirm'],
    ['ok thanks!', 'confirm'],
    ['yes please do', 'confirm'],
    ['好的', 'confirm'],
    ['嗯嗯', 'confirm'],
    ['OK 👍🏽', 'confirm'],
    ['好呀，唔該晒！', 'confirm'],
    ['Okay.', 'confirm'],
    ['好\n謝謝', 'confirm'],
    ['对', 'confirm'],
    ['可以～', 'confirm'],
    ['はい、お願いします', 'confirm'],
    ['好，但改到明天', 'decline'],
    ['好 but tomorrow', 'decline'],
    ['不用了', 'decline'],
    ['no', 'decline'],
    ['yes, no wait', 'decline'],
    ['好，唔好住', 'decline'],
    ['好，不要', 'decline'],
    ['Never mind', 'decline'],
    ["Don't", 'decline'],
    ['いいえ', 'decline'],
    ['好嗎？', 'other'],
    ['ok?', 'other'],
    ['okay sure maybe', 'other'],
    ['nothing', 'other'],
    ['not', 'decline'],
    ['好好睇', 'other'],
    ['', 'other'],
    ['   ', 'other'],
    ['surely', 'other'],
  ])('%j is %s', (text, kind) => {
    expect(classifyReply(text)).toBe(kind);
  });

  it('treats a confirmation over 64 units as something else, but a refusal of any length as a refusal', () => {
    const long = `好${'！'.repeat(64)}`;
    expect(canonicalText(long).length).toBe(65);
    expect(classifyReply(long)).toBe('other');
    expect(classifyReply(`好${'！'.repeat(63)}`)).toBe('confirm');
    expect(classifyReply(`不用${'了'.repeat(100)}`)).toBe('decline');
  });

  it('reads anything that is not text as other', () => {
    for (const value of [undefined, null, 42, {}, ['好']]) expect(classifyReply(value)).toBe('other');
  });
});

describe('declineRedirect', () => {
  it.each([
    ['不用了，幫我新增買牛奶', '幫我新增買牛奶'],
    ['no, add milk instead', 'add milk instead'],
    ['No thanks. Please create a task for the dentist', 'Please create a task for the dentist'],
    ['不要，改為新增交功課', '新增交功課'],
    ['算了 请你帮我删除会议', '请你帮我删除会议'],
    ['いいえ、新しくミーティングを追加', '新しくミーティングを追加'],
    ['no, do it', undefined],
    ['no, add it', undefined],
    ['不用了，新增這個', undefined],
    ['不用了', undefined],
    ['好，新增買牛奶', undefined],
    ['add milk', undefined],
  ])('%j gives %j', (text, request) => {
    expect(declineRedirect(text)).toBe(request);
  });
});

describe('isWhyQuestion', () => {
  it.each([
    ['为什么', true],
    ['為什麼？', true],
    ['點解呀?!', true],
    ['Why is that?', true],
    ['what do you mean', true],
    ['なぜ', true],
    ['why did you add that', false],
    ['so why', false],
    ['', false],
  ])('%j is %s', (text, why) => {
    expect(isWhyQuestion(text)).toBe(why);
  });
});
