// What a request is about, and whether an offer names the same thing: both
// sides are reduced to the tokens left once dates, offer phrasing and task
// words are blanked, and compared token by token.

import { canonicalText, collapseBlanks } from './canonical';
import { normaliseDateNotation, withoutDatePhrases } from './dates';
import { WORD_END, alt, chars, list, lazyRegExp, pattern, whole } from './patterns';
import { ADD_VERB, OFFER_QUESTION } from './vocabulary';

const SUBJECT_LEAD = lazyRegExp(
  `^(?:(?:${alt(
    list(
      '我 / 我哋 / 我們 / 要 / 想 / 需要 / 應該 / 一定要 / 記得 / 請幫我 / 幫我 / 帮我 / 新增 / 加個任務 / タスク: / タスク：',
    ),
  )}|${alt(list('i need to / i have to / i want to / please add / please create'))}${WORD_END})\\s*)+`,
  'iu',
);
const SUBJECT_DEADLINE_TAIL = lazyRegExp(
  `\\s*${alt(list('deadline / 截止 / 期限 / due / due on'))}\\s*[:：]?$`,
  'iu',
);

/** The task a request names, in the user's words: without its dates, lead-in and deadline words. */
export function requestSubject(text: unknown): string {
  return collapseBlanks(withoutDatePhrases(normaliseDateNotation(text), ''))
    .trim()
    .replace(/[\s,.。!?！]+$/u, '')
    .replace(SUBJECT_LEAD, '')
    .replace(SUBJECT_DEADLINE_TAIL, '')
    .replace(pattern(`^${chars(' ,，、')}+`), '')
    .replace(pattern(`${chars(' ,，。.!！啊呀啦喇')}+$`), '')
    .trim();
}

const VAGUE = new Set(
  list(
    "任務 / 個任務 / 一事項 / 一個事項 / 嗰個 / 那個 / 這個 / 呢個 / 這件事 / 嗰件事 / 提醒 / 再試一次 / 你決定 / 麻煩你 / 多謝 / 謝謝 / 唔該 / task / it / this / that / a task / thanks / thank you / try again / you decide / i don't know / それ / これ / タスク / ありがとう",
  ),
);

/** Whether a subject names nothing in particular ("that", "任務"). */
export function isVagueSubject(subject: unknown): boolean {
  return VAGUE.has(canonicalText(subject));
}

const SAY_THE_WORD = pattern(
  [
    `[你您]?${alt(list('講聲 / 說一聲 / 講一聲 / 出聲'))}我?就加`,
    `(?:如果|若)(?:想我|要我)?`,
    whole(list('if you like / if you want / if you confirm')),
    `的?(?:截止日期|截止日)(?:改為|是|為|係)?`,
    '寫(?=\\s|\\p{sc=Latin})',
  ].join('|'),
  'g',
);
const OFFER_WORDS = pattern(
  `${alt(
    list(
      '要不要 / 要唔要 / 須不須要 / 需不需要 / 要我 / 想我 / 我可以 / 我幫您 / 如果係 / 要幫你 / 幫你 / 幫我 / 設做嗰日 / 設為 / 嗰日 / 到嗰日 / ' +
        '將 / 把 / 加入 / 加到 / 加進 / 加落 / 加上 / 待辦 / 待辦清單 / 記低 / 記下 / 建立 / 新建 / 追加 / 登録 / しましょうか / しますか / ' +
        'タスクに / タスク / を作成 / を提出 / 的截止日期 / 截止日期 / 截止 / 的期限 / 締切は / です / ですね / 幾時 / 何時 / 有 / 嗎 / 呀 / 啊 / 請',
    ),
  )}|${whole(
    list(
      'shall / should / would / could / can / you / your / i / me / we / a / an / it / its / as / for / of / with / are / is / due / deadline / date / when / what / like / tasks / please',
    ),
  )}`,
  'g',
);
const TASK_WORDS = pattern(
  `${alt(list('幫你 / 幫我 / 嗰個 / 那個 / 這個 / 個 / 搞好 / 完成 / 處理 / 準備 / 我要 / 我想 / 要做 / 建一 / 新增 / 任務 / 提醒 / 截止'))}|${whole(
    list(
      'add / create / task / need / want / have / finish / prepare / work / tomorrow / today / this / that / the / my / to / on',
    ),
  )}`,
  'g',
);
const TOKEN = /\p{sc=Han}+|[\p{sc=Katakana}\u30FC]+|[\p{sc=Latin}\p{sc=Cyrillic}\p{Nd}]+/gu;

/** The content tokens of a text: runs of Han, of Katakana, and of Latin or Cyrillic letters and digits. */
export function subjectTokens(text: unknown): string[] {
  const blanked = withoutDatePhrases(normaliseDateNotation(canonicalText(text)))
    .replace(SAY_THE_WORD, ' ')
    .replace(OFFER_WORDS, ' ')
    .replace(TASK_WORDS, ' ');
  return blanked.match(TOKEN) ?? [];
}

const CLAUSE_BREAK = /[,，。.!！?？;；\n]/u;
const SAY_THE_WORD_CLAUSE = pattern(
  `${alt(list('講聲 / 講一聲 / 說一聲'))}|${whole(list('say the word / if you like / if you want / if you confirm'))}`,
);
const SAY_THE_WORD_LEFTOVERS = new Set(list('講聲就加 / 你講聲我就加 / 講聲我就加 / 你講聲 / 我就加 / if'));

const sameTokens = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((token, i) => token === b[i]);

/** Whether an offer names the subject: its asking clauses, or else any of its clauses, carry the same tokens. */
export function offerNamesSubject(subject: unknown, offerText: unknown): boolean {
  const wanted = subjectTokens(subject);
  if (wanted.length === 0) return false;
  const clauses = canonicalText(offerText).split(CLAUSE_BREAK);
  const asking = clauses.filter((clause) => OFFER_QUESTION.test(clause) && ADD_VERB.test(clause));
  if (asking.length > 0) {
    const tokens = asking.flatMap((clause) => subjectTokens(clause));
    const leftoversOnly =
      asking.some((clause) => SAY_THE_WORD_CLAUSE.test(clause)) &&
      tokens.every((token) => SAY_THE_WORD_LEFTOVERS.has(token));
    if (!leftoversOnly) return sameTokens(tokens, wanted);
  }
  return clauses.some((clause) => sameTokens(subjectTokens(clause), wanted));
}

const BARE_ADD_QUESTION = pattern(
  [
    `^${alt(list('要不要 / 要唔要 / 需要 / 要 / 想唔想'))}我?(?:幫你)?(?:把[這嗰呢](?:件事|個))?` +
      `${alt(list('加 / 新增 / 記低 / 記下 / 建立'))}${alt(list('落 / 入 / 到 / 進 / 做 / 為 / 一個'))}?` +
      `${alt(list('待辦 / 清單 / 任務'))}?${alt(list('嗎 / 啊 / 呀'))}?${chars('?!。.！ ')}*$`,
    `^${alt(list('shall i / should i / want me to / would you like me to'))} ${alt(list('add / save'))} ` +
      `${alt(list('this / that / it'))}(?: as a task)?${chars('?!. ')}*$`,
    `^${alt(list('これを / それを'))}?(?:タスクに)?${alt(list('追加しましょうか / 登録しましょうか'))}${chars('?。 ')}*$`,
  ].join('|'),
);

/** Whether an offer is only "shall I add it?", naming nothing itself. */
export function isBareAddQuestion(offerText: unknown): boolean {
  return BARE_ADD_QUESTION.test(canonicalText(offerText));
}
