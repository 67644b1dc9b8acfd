import { describe, expect, it } from 'vitest';
import {
  isBareAddQuestion,
  isVagueSubject,
  offerNamesSubject,
  requestSubject,
  subjectTokens,
} from './subject';

describe('request subjects', () => {
  it.each([
    ['明天我要交報告', '交報告'],
    ['記得交報告 截止：', '交報告'],
    ['Please add Buy milk tomorrow!', 'Buy milk'],
    ['I have to call Mom next friday.', 'call Mom'],
    ['タスク：牛乳を買う', '牛乳を買う'],
    ['13/4/2026 交報告啦', '交報告'],
    ['  ，交報告。', '交報告'],
  ])('%j is about %j', (text, subject) => {
    expect(requestSubject(text)).toBe(subject);
  });

  it.each([
    ['嗰個', true],
    ['A task', true],
    ["I don't know", true],
    ['交報告', false],
  ])('vague: %j is %s', (subject, vague) => {
    expect(isVagueSubject(subject)).toBe(vague);
  });

  it.each([
    ['要唔要幫你將交報告加入待辦', ['交報告']],
    ['Shall I add “Submit the report” as a task, due tomorrow', ['submit', 'report']],
    ['要不要把「买牛奶」加到待办？', ['買牛奶']],
    ['明天 3/9', []],
  ])('tokens of %j are %j', (text, tokens) => {
    expect(subjectTokens(text)).toEqual(tokens);
  });
});

describe('offers naming a subject', () => {
  it.each([
    ['交報告', '要唔要幫你將交報告加入待辦？', true],
    ['交報告', '要唔要幫你將溫書加入待辦？', false],
    // The asking clause names nothing but "say the word": any other clause may name the task.
    ['交報告', '交報告，你講聲我就加。', true],
    ['交報告', '溫書，你講聲我就加。', false],
    // Without an asking clause, one clause must name exactly the subject.
    ['交報告', '好，交報告。', true],
    ['', '要唔要幫你將交報告加入待辦？', false],
  ])('%j named by %j: %s', (subject, offer, named) => {
    expect(offerNamesSubject(subject, offer)).toBe(named);
  });

  it.each([
    ['要唔要加入待辦？', true],
    ['要不要我幫你把這件事加入任務嗎?', true],
    ['Shall I add it as a task?', true],
    ['これを追加しましょうか？', true],
    ['要唔要加入待辦，順便提醒你？', false],
    ['Shall I add the report?', false],
  ])('bare add question %j: %s', (offer, bare) => {
    expect(isBareAddQuestion(offer)).toBe(bare);
  });
});
