// Whatever a user types or a stored thread holds, the recognisers answer
// "other", nothing or an undecided day: none of them throws.

import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import * as intent from './index';

const PIECES = [
  '好',
  'ok',
  'no',
  '不用了',
  '唔該',
  '👍',
  '👍🏽',
  '👋🏿',
  '🧑🏾‍💻',
  '，',
  '？',
  '！',
  '。',
  '～',
  'ＡＢＣ１２３',
  '：',
  '「',
  '」',
  '“',
  '"',
  "'",
  '明天',
  '後天',
  '大後天',
  '過三天',
  '下下週日',
  'next friday',
  'in 3 days',
  '3/4/2026',
  '13/4/2026',
  '2026-02-30',
  '2026年3月5日',
  'march 5th, 2026',
  '25點',
  '下午三點半',
  '3pm到5pm',
  '十二點',
  '提醒我',
  'remind me to',
  '要唔要',
  '加入待辦',
  '截止',
  'deadline',
  'due',
  '或者',
  'or',
  'and',
  '①',
  '\n- ',
  '\n1. ',
  ' ',
  '\t',
  '\u0000',
  '\uD800',
  '\uDC00',
  '\uFFFD',
  'İ',
  'ß',
  'ﬁ',
  '㍿',
  'Ⅻ',
  'العربية',
  'русский',
  'タスク',
  'いいえ',
  '追加しましょうか',
  '为什么',
  '这个',
  '3',
  '12',
  ':',
  '00',
];

const mixed = fc.array(fc.constantFrom(...PIECES), { maxLength: 40 }).map((parts) => parts.join(''));
const anyText = fc.oneof(
  mixed,
  fc.string({ unit: 'binary', maxLength: 200 }),
  fc.string({ unit: 'grapheme', maxLength: 200 }),
  fc.string({ unit: fc.constantFrom(...'０１２３４５６７８９／－：？！，。年月日號點時半'), maxLength: 60 }),
);
const longText = fc.oneof(
  fc.string({ unit: 'binary', minLength: 10_000, maxLength: 10_000 }),
  fc
    .array(fc.constantFrom(...PIECES), { minLength: 2_000, maxLength: 2_000 })
    .map((parts) => parts.join('').slice(0, 10_000)),
  fc.constantFrom(
    '1'.repeat(10_000),
    '好'.repeat(10_000),
    '明天'.repeat(5_000),
    '3/'.repeat(5_000),
    ' '.repeat(10_000),
  ),
);
const moment = fc.oneof(
  fc.date({ noInvalidDate: false }),
  fc.integer(),
  fc.constantFrom('2026-03-05', '2026-03-05T10:00:00Z', '', 'garbage', '2026-02-30'),
);
const message = fc.record(
  {
    role: fc.constantFrom('user', 'assistant', 'system', 7),
    content: fc.oneof(anyText, fc.anything()),
    createdAt: fc.oneof(fc.constantFrom('2026-03-05T10:00:00.000Z', '2026-03-06', 'bad', ''), fc.anything()),
    image: fc.anything(),
    cards: fc.oneof(fc.array(fc.anything(), { maxLength: 3 }), fc.anything()),
    taskActions: fc.anything(),
    offTopicGuided: fc.anything(),
    localAwait: fc.anything(),
  },
  { requiredKeys: ['role', 'content'] },
);
const history = fc.oneof(fc.array(fc.oneof(message, fc.anything()), { maxLength: 8 }), fc.anything());

function readAll(text: string, time: unknown, entries: unknown): void {
  const when = time as intent.Moment;
  intent.canonicalText(text);
  expect(['confirm', 'decline', 'other']).toContain(intent.classifyReply(text));
  intent.declineRedirect(text);
  intent.isWhyQuestion(text);
  intent.parseChineseNumber(text);
  intent.parseClockSpan(text);
  intent.normaliseDateNotation(text);
  intent.resolveDayPhrase(text, when);
  for (const day of intent.mentionedDays(text, when)) {
    expect(day === null || /^\d{4}-\d{2}-\d{2}$/.test(day)).toBe(true);
  }
  intent.offerDays(text, when, { content: text, createdAt: time });
  intent.isOnlyDatePhrase(text);
  intent.requestSubject(text);
  intent.subjectTokens(text);
  intent.offerNamesSubject(text, text);
  intent.isBareAddQuestion(text);
  intent.deadlineCorrection(text, when);
  intent.parseDayOrDate(text);
  intent.confirmedTaskOffer(text, entries);
  intent.confirmedReminderOffer(entries);
  intent.requestOfferPair(entries);
}

describe('the recognisers on any input', () => {
  it('never throw on short texts and damaged threads', () => {
    fc.assert(
      fc.property(anyText, moment, history, (text, time, entries) => {
        readAll(text, time, entries);
      }),
      { numRuns: 300 },
    );
  });

  it('never throw on 10,000-unit texts', () => {
    fc.assert(
      fc.property(longText, moment, (text, time) => {
        readAll(text, time, [
          { role: 'user', content: text, createdAt: '2026-03-05T10:00:00.000Z' },
          { role: 'assistant', content: text, createdAt: '2026-03-05T10:01:00.000Z' },
        ]);
      }),
      { numRuns: 12 },
    );
  });

  it('never throw on texts that are no strings', () => {
    for (const value of [undefined, null, 42, {}, [], Symbol.for('x'), () => 1]) {
      readAll(value as unknown as string, value, value);
    }
  });
});
