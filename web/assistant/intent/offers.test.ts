import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../../testing/timeZones';
import {
  confirmedReminderOffer,
  confirmedTaskOffer,
  deadlineCorrection,
  requestOfferPair,
  type ConfirmedTaskOffer,
} from './offers';

const ZONES = ['Asia/Taipei', 'America/New_York', 'Pacific/Kiritimati'];

type Entry = Record<string, unknown>;

/** A conversation on Thursday 5 March 2026 (local), one minute per message unless a time is given. */
function thread(...turns: (string | [string, Date])[]): Entry[] {
  return turns.map((turn, index) => {
    const [content, at] = typeof turn === 'string' ? [turn, new Date(2026, 2, 5, 10, index)] : turn;
    return {
      id: `m${index}`,
      role: index % 2 === 0 ? 'user' : 'assistant',
      content,
      createdAt: at.toISOString(),
      ...(index % 2 === 1 ? { taskActions: [] } : {}),
    };
  });
}

const OFFER = '要唔要幫你將交報告加入待辦？';
const OFFER_TOMORROW = '要唔要幫你將交報告加入待辦？截止日期係明天。';

describeInTimeZones(
  'task offers',
  () => {
    it.each<[string, () => Entry[], string, ConfirmedTaskOffer]>([
      ['a task without a day', () => thread('交報告', OFFER), '好', { subject: '交報告' }],
      [
        'a deadline in the request',
        () => thread('交報告，截止明天', OFFER_TOMORROW),
        'ok thanks!',
        {
          subject: '交報告',
          deadlineDay: '2026-03-06',
        },
      ],
      [
        'Simplified wording',
        () => thread('交报告，截止明天', '要不要帮你把交报告加入待办？截止日期是明天。'),
        '好的',
        {
          subject: '交报告',
          deadlineDay: '2026-03-06',
        },
      ],
      [
        'English',
        () =>
          thread(
            'Submit the report, due tomorrow',
            'Shall I add “Submit the report” as a task, due tomorrow?',
          ),
        'yes please do',
        { subject: 'Submit the report', deadlineDay: '2026-03-06' },
      ],
      [
        'Japanese',
        () =>
          thread(
            'レポートを提出、締切明日',
            '「レポートを提出」をタスクに追加しましょうか？締切は明日です。',
          ),
        'はい',
        { subject: 'レポートを提出', deadlineDay: '2026-03-06' },
      ],
      ['a bare add question', () => thread('交報告', '要唔要加入待辦？'), '好呀', { subject: '交報告' }],
      [
        'a date answering the question about the deadline',
        () => thread('交報告', '交報告的截止日期是幾時？', '明天', OFFER_TOMORROW),
        '嗯嗯',
        { subject: '交報告', deadlineDay: '2026-03-06' },
      ],
      [
        'a date answering a question that only asks when',
        () => thread('交報告', '好。截止日期係幾時？', '應該係明天', OFFER_TOMORROW),
        '好',
        { subject: '交報告', deadlineDay: '2026-03-06' },
      ],
      [
        'three date answers in a row',
        () =>
          thread(
            '交報告',
            '截止日期係幾時？',
            '明天',
            '截止係幾時？',
            '明天',
            '截止係幾時？',
            '明天',
            OFFER_TOMORROW,
          ),
        '好',
        { subject: '交報告', deadlineDay: '2026-03-06' },
      ],
      [
        'a corrected deadline',
        () =>
          thread(
            '交報告，截止明天',
            OFFER_TOMORROW,
            '唔係，改到後天',
            '要唔要幫你將交報告加入待辦？截止日期改為後天。',
          ),
        '好',
        { subject: '交報告', deadlineDay: '2026-03-07' },
      ],
      [
        "the user's quoted 「明天」 in an offer written the next day",
        () =>
          thread(
            ['交報告，截止明天', new Date(2026, 2, 5, 22)],
            ['要唔要幫你將交報告加入待辦？截止日期係「明天」(2026-03-06)。', new Date(2026, 2, 6, 8)],
          ),
        '好',
        { subject: '交報告', deadlineDay: '2026-03-06' },
      ],
    ])('recognises %s', (_, history, reply, offer) => {
      expect(confirmedTaskOffer(reply, history())).toEqual(offer);
    });

    it.each<[string, () => Entry[], string]>([
      ['a reply that is not a confirmation', () => thread('交報告', OFFER), '好嗎？'],
      ['a refusal', () => thread('交報告', OFFER), '不用了'],
      ['a request naming two days', () => thread('交報告，截止明天後天', OFFER_TOMORROW), '好'],
      ['a request with 或者', () => thread('交報告或者溫書', OFFER), '好'],
      ['a request with the word or', () => thread('Submit the report or the essay', 'Shall I add it?'), 'ok'],
      [
        'an ambiguous digit date',
        () => thread('交報告，截止 3/4/2026', '要唔要幫你將交報告加入待辦？截止日期係 3/4/2026。'),
        '好',
      ],
      ['an impossible date', () => thread('交報告，截止 2026-02-30', OFFER), '好'],
      ['a day in the request that is no deadline', () => thread('明天交報告', OFFER_TOMORROW), '好'],
      [
        'an offer naming another day',
        () => thread('交報告，截止明天', '要唔要幫你將交報告加入待辦？截止日期係後天。'),
        '好',
      ],
      ['an offer with a time', () => thread('交報告', '要唔要幫你將交報告加入待辦，下午3點提醒你？'), '好'],
      ['an offer of several things', () => thread('交報告', '要唔要幫你將交報告加入待辦？還是溫書？'), '好'],
      [
        'an offer that only gives an example',
        () => thread('交報告', '例如，要唔要幫你將交報告加入待辦？'),
        '好',
      ],
      ['an offer naming another task', () => thread('交報告', '要唔要幫你將溫書加入待辦？'), '好'],
      ['an assistant message that asks nothing', () => thread('交報告', '交報告好重要。'), '好'],
      [
        'an offer whose question mark ends the sentence it asks in',
        () => thread('交報告', '我可以幫你將交報告加入待辦？'),
        '好',
      ],
      ['a vague request', () => thread('呢個', '要唔要加入待辦？'), '好'],
      ['a user who says he will not', () => thread('我唔想交報告', OFFER), '好'],
      ['a deadline offer the user never dated', () => thread('交報告', OFFER_TOMORROW), '好'],
      ['a list in the request', () => thread('- 交報告\n- 溫書', OFFER), '好'],
      ['circled numbers in the offer', () => thread('交報告', '① 要唔要幫你將交報告加入待辦？'), '好'],
      ['an empty history', () => [], '好'],
      ['a history of one message', () => thread('交報告'), '好'],
      [
        'a date answer to a question that is no question',
        () => thread('交報告', '截止日期係明天。', '明天', OFFER_TOMORROW),
        '好',
      ],
      [
        'more than three date answers in a row',
        () =>
          thread(
            '交報告',
            '截止日期係幾時？',
            '明天',
            '截止係幾時？',
            '明天',
            '截止係幾時？',
            '明天',
            '截止係幾時？',
            '明天',
            OFFER_TOMORROW,
          ),
        '好',
      ],
    ])('finds nothing for %s', (_, history, reply) => {
      expect(confirmedTaskOffer(reply, history())).toBeUndefined();
    });

    it.each<[string, (entries: Entry[]) => void]>([
      ['an offer without createdAt', (entries) => delete entries[1].createdAt],
      ['a request with an unreadable createdAt', (entries) => (entries[0].createdAt = 'yesterday')],
      ['a request with an image', (entries) => (entries[0].image = { thumbnail: 'data:image/jpeg;base64,' })],
      ['an offer whose cards hold non-objects', (entries) => (entries[1].cards = [1, 'x'])],
      ['an offer whose cards hold an empty entry', (entries) => (entries[1].cards = [null])],
      ['an offer with task cards', (entries) => (entries[1].cards = [{ kind: 'taskActions' }])],
      ['an offer with proposed actions', (entries) => (entries[1].taskActions = [{ id: 'a' }])],
      ['an offer the page guided off topic', (entries) => (entries[1].offTopicGuided = true)],
      ['an offer still awaited', (entries) => (entries[1].localAwait = true)],
      ['a request over 1,500 units', (entries) => (entries[0].content = `交報告${' '.repeat(1500)}`)],
      ['a blank request', (entries) => (entries[0].content = '   ')],
      ['two user messages in a row', (entries) => (entries[1].role = 'user')],
      ['a history entry that is no record', (entries) => (entries[0] = null as unknown as Entry)],
    ])('ignores %s', (_, damage) => {
      const entries = thread('交報告', OFFER);
      expect(confirmedTaskOffer('好', entries)).toEqual({ subject: '交報告' });
      damage(entries);
      expect(confirmedTaskOffer('好', entries)).toBeUndefined();
    });

    it('keeps an offer whose cards are ordinary records', () => {
      const entries = thread('交報告', OFFER);
      entries[1].cards = [{ kind: 'note' }];
      expect(confirmedTaskOffer('好', entries)).toEqual({ subject: '交報告' });
      expect(confirmedTaskOffer('好', 'not a list')).toBeUndefined();
    });

    it.each([
      ['改到後天', '2026-03-07'],
      ['唔係，改到後天', '2026-03-07'],
      ['好，但改到後天', '2026-03-07'],
      ['ok but make it 3/9', '2026-03-09'],
      ['no, friday instead', '2026-03-06'],
      ['actually friday', '2026-03-06'],
      ['好', undefined],
      ['後天', undefined],
      ['no, friday', undefined],
      ['改到後天?', undefined],
      ['改到後天, i think', undefined],
      ['改到後天或大後天', undefined],
      ['唔係，改到 3/4/2026', undefined],
      ['改到 2026-02-30', undefined],
    ])('deadline correction %j is %j', (reply, day) => {
      expect(deadlineCorrection(reply, new Date(2026, 2, 5, 10))).toBe(day);
    });

    it('corrects nothing without a readable time', () => {
      expect(deadlineCorrection('改到後天', 'no time')).toBeUndefined();
    });
  },
  ZONES,
);

describeInTimeZones(
  'reminder offers and request pairs',
  () => {
    it.each([
      [
        ['明天下午3點提醒我交報告', '要唔要我明天下午3點提醒你交報告？'],
        { title: '交報告', at: '2026-03-06T15:00:00' },
      ],
      [
        ['提醒我：後天早上9:30 去睇牙醫', '要我後天早上9:30提醒你去睇牙醫嗎？'],
        { title: '去睇牙醫', at: '2026-03-07T09:30:00' },
      ],
      [
        ['Remind me to call mom at 3pm tomorrow', 'Want me to remind you to call mom at 3pm tomorrow?'],
        { title: 'call mom', at: '2026-03-06T15:00:00' },
      ],
      [
        ['明天晚上12點提醒我關燈', '要唔要我明天晚上12點提醒你關燈？'],
        { title: '關燈', at: '2026-03-06T00:00:00' },
      ],
    ])('recognises the reminder in %j', (turns, offer) => {
      expect(confirmedReminderOffer(thread(...turns))).toEqual(offer);
    });

    it.each([
      ['a repeating reminder', ['每天早上8點提醒我食藥', '要唔要我每天早上8點提醒你食藥？']],
      [
        'a lead time',
        [
          'remind me before the meeting tomorrow at 3pm',
          'Want me to remind you before the meeting tomorrow at 3pm?',
        ],
      ],
      ['another time in the offer', ['明天下午3點提醒我交報告', '要唔要我明天下午4點提醒你交報告？']],
      ['a time range', ['明天下午3點到5點提醒我交報告', '要唔要我明天下午3點到5點提醒你交報告？']],
      ['an impossible clock', ['明天25點提醒我交報告', '要唔要我明天25點提醒你交報告？']],
      ['no day', ['3點提醒我交報告', '要唔要我3點提醒你交報告？']],
      ['two days', ['明天後天3點提醒我交報告', '要唔要我明天後天3點提醒你交報告？']],
      ['a plain task offer', ['明天交報告', '要唔要加入待辦？']],
      ['another subject in the offer', ['明天下午3點提醒我交報告', '要唔要我明天下午3點提醒你溫書？']],
      ['a reply that asks', ['明天下午3點提醒我交報告', '你想幾點提醒？']],
      ['a vague title', ['明天下午3點提醒我呢個', '要唔要我明天下午3點提醒你呢個？']],
    ])('finds no reminder for %s', (_, turns) => {
      expect(confirmedReminderOffer(thread(...turns))).toBeUndefined();
    });

    it.each([
      [['明天交報告', '要唔要加入待辦？'], 'create'],
      [['刪除明天嘅牙醫預約', '要唔要我幫你刪除明天嘅牙醫預約？'], 'delete'],
      [['把交報告標記為完成', '要唔要我幫你把交報告標記為完成？'], 'complete'],
      [['Move the dentist to friday', 'Should I move the dentist to friday?'], 'update'],
    ])('pairs %j as %s', (turns, operation) => {
      expect(requestOfferPair(thread(...turns))?.operation).toBe(operation);
    });

    it.each([
      ['different operations', ['刪除牙醫預約', '要唔要我幫你修改牙醫預約？']],
      ['two operations in the request', ['刪除牙醫預約，再提醒我', '要唔要我幫你刪除牙醫預約？']],
      ['an offer on another day', ['明天交報告', '要唔要我後天幫你加入待辦？']],
      ['a joined request', ['刪除牙醫預約同埋溫書', '要唔要我幫你刪除牙醫預約？']],
      ['a confirmation as request', ['好', '要唔要加入待辦？']],
      ['an assistant that offers nothing', ['刪除牙醫預約', '已刪除。']],
      ['the wrong order', ['要唔要我幫你刪除牙醫預約？', '刪除牙醫預約']],
    ])('pairs nothing for %s', (_, turns) => {
      expect(requestOfferPair(thread(...turns))).toBeUndefined();
    });
  },
  ZONES,
);

describe('conversations that are no list', () => {
  it('answers nothing', () => {
    for (const history of [undefined, null, 'text', 3, { length: 2 }]) {
      expect(requestOfferPair(history)).toBeUndefined();
      expect(confirmedReminderOffer(history)).toBeUndefined();
      expect(confirmedTaskOffer('好', history)).toBeUndefined();
    }
  });
});
