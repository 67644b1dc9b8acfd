import { beforeAll, describe, expect, it } from 'vitest';
import { localeLoaders, type Dictionary } from '../../locales';
import {
  actionOutcomeText,
  actionResultSummaries,
  assistantMessageText,
  claimsUnperformedAction,
  confirmBelowText,
  earlierReplyLines,
  failureLineLocale,
  guardReplyText,
  hasActionResults,
  isFailureLine,
  isFailureReply,
  isNotDoneLine,
  isRetryPhrase,
  isStatusLine,
  notUnderstoodText,
  phoneHandoffLines,
  replyLineLocale,
  replyLineLocales,
  replyLines,
  retryWordTexts,
  unprocessedCountText,
  type CopyLookup,
} from './index';

const dictionaries = new Map<string, Dictionary>();
beforeAll(async () => {
  for (const [code, load] of localeLoaders) dictionaries.set(code, await load());
});

function textAt(dictionary: Dictionary | undefined, key: string): string | undefined {
  let node: unknown = dictionary;
  for (const part of key.split('.')) {
    if (typeof node !== 'object' || node === null) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return typeof node === 'string' ? node : undefined;
}

/** The dictionary lookup the shell hands over: the locale, else zh-TW, else the fallback. */
const translate: CopyLookup = (locale, key, fallback) =>
  textAt(dictionaries.get(locale), key) ?? textAt(dictionaries.get('zh-TW'), key) ?? fallback;

describe('reply tables', () => {
  it('hold one row per distinct dictionary, equal to its trialFeedback texts, for every shipped locale', () => {
    expect(replyLineLocales).toHaveLength(45);
    expect(dictionaries.size).toBe(53);
    for (const [code, dictionary] of dictionaries) {
      const row = new Map(replyLines).get(replyLineLocale(code));
      const keys = ['zorviNotDone', 'zorviPartlyNotDone', 'zorviNotUnderstood', 'zorviUnprocessed'];
      expect(row, code).toEqual(keys.map((key) => textAt(dictionary, `trialFeedback.${key}`)));
      expect(confirmBelowText(code, translate)).toBe(textAt(dictionary, 'trialFeedback.zorviConfirmBelow'));
    }
  });

  it('cover every table locale with earlier wording and a hand-off line', () => {
    for (const locale of replyLineLocales) {
      const earlier = earlierReplyLines.get(locale);
      expect(earlier, locale).toBeDefined();
      expect(earlier![1]).toContain('{count}');
      expect(phoneHandoffLines.get(locale), locale).toBeTruthy();
    }
    expect(earlierReplyLines.size).toBe(45);
    expect(new Set(retryWordTexts).size).toBe(44);
    expect(phoneHandoffLines.size).toBe(45);
  });

  it('every locale recognises its own lines, earlier lines and filled count lines', () => {
    for (const [locale, [hint, count, notUnderstood]] of replyLines) {
      const [oldNotDone, oldPartly, oldNotUnderstood] = earlierReplyLines.get(locale)!;
      for (const line of [hint, notUnderstood, oldNotDone, oldNotUnderstood]) {
        expect(isFailureLine(line), `${locale}: ${line}`).toBe(true);
      }
      expect(isStatusLine(count.replace('{count}', '12')), locale).toBe(true);
      expect(isStatusLine(oldPartly.replace('{count}', '3')), locale).toBe(true);
    }
  });
});

describe('choosing the locale of a line', () => {
  it.each([
    ['pt', 'pt-BR'],
    ['es-MX', 'es-ES'],
    ['fr-CA', 'fr-FR'],
    ['en-GB', 'en'],
    ['zh-Hans-CN', 'zh-CN'],
    ['zh-SG', 'zh-CN'],
    ['zh-HK', 'zh-TW'],
    ['zh-MO', 'zh-TW'],
    ['ZH-tw', 'zh-TW'],
    ['zh', 'zh-TW'],
    ['sw', 'en'],
    ['', 'en'],
  ])('%s uses %s', (locale, expected) => {
    expect(replyLineLocale(locale)).toBe(expected);
  });
});

describe('failure, status and retry lines', () => {
  it.each([
    ["That didn't go through.", true, 'en'],
    ['That didn’t go through', true, 'en'],
    ['这次没做到', true, 'zh-CN'],
    ['這次沒有改成功！', true, 'zh-TW'],
    ['可以再送一次，或把要處理的項目分開傳。', true, 'zh-TW'],
    ["I couldn't complete the request this time.", true, undefined],
    ['沒有執行。', true, undefined],
    ['That went through.', false, undefined],
    ['', false, undefined],
  ])('%j: failure %s, locale %s', (line, failure, locale) => {
    expect(isFailureLine(line)).toBe(failure);
    expect(failureLineLocale(line)).toBe(locale);
  });

  it('tells not-done lines apart from the current hint', () => {
    expect(isNotDoneLine('这次没做到')).toBe(true);
    expect(isNotDoneLine("I couldn't do that this time. Could you say it another way?")).toBe(true);
    expect(isNotDoneLine('Try sending the request again, or send the items one at a time.')).toBe(false);
  });

  it.each([
    ['3 items still need attention.', true],
    ['其中 3 項沒有改成功。', true],
    ['另有 12 項尚未處理。', true],
    ['three items still need attention.', false],
    ['3 items still need attention. And more', false],
    ['', false],
  ])('%j is a status line: %s', (line, expected) => {
    expect(isStatusLine(line)).toBe(expected);
  });

  it.each([
    ['retry!', true],
    ['RETRY', true],
    ['Réessayer.', true],
    ['再試試看吧', true],
    ['請幫我重試一下', true],
    ['could you try it again, please', true],
    ['もう一度お願いします', true],
    ['다시 시도해 주세요', true],
    ['ପୁନ ry ଚେଷ୍ଟା କରନ୍ତୁ |', true],
    ['retry this later', false],
    ['', false],
  ])('%j is a retry phrase: %s', (text, expected) => {
    expect(isRetryPhrase(text)).toBe(expected);
  });

  it('takes the locale retry label as a retry phrase too', () => {
    expect(isRetryPhrase('Opnieuw', 'Opnieuw')).toBe(true);
    expect(isRetryPhrase('Opnieuw')).toBe(false);
  });

  it('a failure reply is an assistant message whose whole content is a failure line', () => {
    expect(isFailureReply({ role: 'assistant', content: 'No changes went through.' })).toBe(true);
    expect(isFailureReply({ role: 'user', content: 'No changes went through.' })).toBe(false);
    expect(isFailureReply(null)).toBe(false);
  });
});

describe('claims of changes the program did not make', () => {
  it.each([
    ['好的，已經幫你改成明天下午三點。', true],
    ['搞掂，聽日三點提醒你', true],
    ["Got it, I've added the dentist appointment.", true],
    ['I have deleted the task.', true],
    ['予定を追加しました。', true],
    ['我把會議改成明天了。', true],
    ['如果你要，我可以幫你改成明天', false],
    ['你已經改好了嗎？', false],
    ['「已經加上」這個按鈕在右上角', false],
    ['我沒辦法直接刪除任務。', false],
    ['要不要我幫你改成明天？', false],
    ['你之前已經刪掉了那個任務，對嗎', false],
    ['等你確認之後再幫你加上', false],
    ['Here is a plan for tomorrow.', false],
  ])('%j claims an action: %s', (reply, expected) => {
    expect(claimsUnperformedAction(reply)).toBe(expected);
  });
});

describe('local lines', () => {
  it('guards a reply with open proposals or a failure line', () => {
    expect(guardReplyText('好的，已經幫你改成明天下午三點。', 'zh-TW', true)).toBe('請在下方卡片確認。');
    expect(guardReplyText('好的，已經幫你改成明天下午三點。', 'zh-TW', false)).toBe(
      '好的，已經幫你改成明天下午三點。',
    );
    expect(guardReplyText("That didn't go through.", 'de')).toBe(new Map(replyLines).get('de')![0]);
    expect(guardReplyText("That didn't go through.", 'ja', false, translate)).toBe(
      textAt(dictionaries.get('ja'), 'trialFeedback.zorviNotDone'),
    );
    expect(guardReplyText('如果你要，我可以幫你改成明天', 'zh-TW', true)).toBe(
      '如果你要，我可以幫你改成明天',
    );
  });

  it('writes the confirm-below, not-understood and count lines', () => {
    expect(confirmBelowText('zh-Hans')).toBe('请在下方卡片确认。');
    expect(confirmBelowText('zh-HK')).toBe('請在下方卡片確認。');
    expect(confirmBelowText('fr-FR')).toBe('Please confirm on the card below.');
    expect(notUnderstoodText('en-GB')).toBe(
      'Which item should I work on, and what would you like me to do with it?',
    );
    expect(unprocessedCountText(2, 'en')).toBe('Needs attention · 2');
    expect(unprocessedCountText(2, 'zh-TW', () => '')).toBe('尚未處理 · 2');
    for (const count of [0, 1.5, undefined, Number.MAX_SAFE_INTEGER + 1, '2', NaN]) {
      expect(unprocessedCountText(count, 'en')).toBe('');
    }
  });
});

describe('action results of stored messages', () => {
  const settled = {
    role: 'assistant',
    content: 'Done.',
    taskActions: [
      { type: 'add', reviewStatus: 'done', task: { title: ' Buy milk ' } },
      { type: 'edit', reviewStatus: 'dismissed', taskId: 't2', title: 'Call mum' },
      { type: 'delete', reviewStatus: 'undone', task: { title: 'Gym' } },
    ],
  };

  it('shows one status line per settled action', () => {
    expect(assistantMessageText(settled, 'en', translate)).toBe(
      'Added · Buy milk\nNot done · Call mum\nUndone · Gym',
    );
    expect(actionOutcomeText(settled, 'zh-TW', translate)).toBe(
      '已新增 · Buy milk\n沒有執行 · Call mum\n已復原 · Gym',
    );
  });

  it('keeps the text beside replaced status lines and adds the count line', () => {
    const message = {
      ...settled,
      content: 'Here is what happened.\n1 items still need attention.',
      unproposedCount: 1,
    };
    expect(assistantMessageText(message, 'en', translate)).toBe(
      'Here is what happened.\nAdded · Buy milk\nNot done · Call mum\nUndone · Gym\nNeeds attention · 1',
    );
  });

  it('adds the phone hand-off line for cards only the phone can finish', () => {
    const message = {
      role: 'assistant',
      content: 'x',
      cards: [
        {
          kind: 'taskActions',
          items: [{ op: 'create', status: 'failed', request: 'buy milk', title: 'Milk' }],
        },
      ],
    };
    expect(actionOutcomeText(message, 'zh-CN', translate)).toBe(
      '没有成功 · Milk\n请在手机上打开这段对话，继续处理。',
    );
    const clarification = {
      role: 'assistant',
      content: 'Which day?',
      cards: [{ kind: 'taskActions', items: [{ op: 'create', status: 'clarification' }] }],
    };
    expect(actionOutcomeText(clarification, 'en')).toBe(
      'Which day?\nOpen this conversation on your phone to continue.',
    );
  });

  it('an unknown status makes the outcome empty, so the guarded content shows', () => {
    const message = {
      role: 'assistant',
      content: "That didn't go through.",
      taskActions: [{ type: 'add', reviewStatus: 'weird', task: { title: 'A' } }],
    };
    expect(actionResultSummaries(message)[0]).toEqual({ op: 'create', status: 'unverified', title: 'A' });
    expect(actionOutcomeText(message, 'en', translate)).toBe('');
    expect(assistantMessageText(message, 'en', translate)).toBe(
      'Try sending the request again, or send the items one at a time.',
    );
  });

  it.each([
    ['cards that are not a list', { cards: 'x' }],
    [
      'cards holding odd entries',
      { cards: [null, 3, 'x', { kind: 'taskActions', items: 'no' }, { kind: 'taskActions' }] },
    ],
    ['items of odd shape', { cards: [{ kind: 'taskActions', items: [null, 1, { op: 7, status: {} }] }] }],
    ['task actions of odd shape', { taskActions: [null, { type: 'add', task: 'x', reviewStatus: 1 }] }],
    ['no message at all', undefined],
  ])('%s read as unverified, never a throw', (_name, fields) => {
    const message = fields === undefined ? undefined : { role: 'assistant', content: 'Hello', ...fields };
    expect(() => assistantMessageText(message, 'en', translate)).not.toThrow();
    expect(actionOutcomeText(message, 'en', translate)).toBe('');
    for (const summary of actionResultSummaries(message)) expect(summary.status).toBe('unverified');
  });

  it('summaries: at most ten, titles cut to 120 units on a code-point boundary, long ids left out', () => {
    const message = {
      taskActions: Array.from({ length: 12 }, (_, i) => ({
        type: i === 0 ? 'assign' : 'move',
        reviewStatus: 'done',
        taskId: i === 0 ? 'x'.repeat(129) : `t${i}`,
        task: { title: 'a'.repeat(119) + '😀' },
      })),
    };
    const summaries = actionResultSummaries(message);
    expect(summaries).toHaveLength(10);
    expect(summaries[0]).toEqual({ op: 'assign', status: 'done', title: 'a'.repeat(119) });
    expect(summaries[1].op).toBe('operation');
    expect(hasActionResults(message)).toBe(true);
    expect(hasActionResults({ taskActions: [] })).toBe(false);
  });
});
