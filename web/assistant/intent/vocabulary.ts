// The vocabulary of assistant offers, matched on canonical text: what asks, what
// adds, and what makes an offer more than one plain task (several things, a
// refusal, details such as times or amounts, joined requests).

import { alt, chars, list, pattern, whole } from './patterns';

const ANY = '[\\s\\S]';

export const ADD_VERB = pattern(
  [
    alt(list('新增 / 新建 / 建立 / 創建 / 記低 / 記下 / 追加 / 登録')),
    `加${alt(list('入 / 到 / 進 / 落 / 返 / 上 / 個 / 一 / 做 / 為 / 任務 / 待辦'))}`,
    `${alt(list('幫你加 / 替你加 / 我加 / 就加'))}(?![班油熱速價工])`,
    whole(list('add / create / save / set up')),
  ].join('|'),
);

export const OFFER_QUESTION = pattern(
  [
    alt(
      list('要不要 / 要唔要 / 要我 / 要幫 / 需不需要 / 需要我 / 需要幫 / 想唔想 / 想不想 / 想我幫 / 不如我'),
    ),
    `幫你${ANY}{0,32}?[?？嗎嘛]`,
    `${alt(list('講聲 / 講一聲 / 出聲 / 說一聲 / 確認 / 點頭'))}${ANY}{0,8}?(?:我就|就)`,
    whole(
      list(
        'shall i / should i / want me to / would you like me to / can i / if you like / if you want / if you confirm / say the word / let me know if',
      ),
    ),
    alt(list('追加しましょうか / 追加しますか / 登録しましょうか / 登録しますか')),
  ].join('|'),
);

const SEVERAL_THINGS = pattern(
  [
    alt(
      list(
        '還是 / 抑或 / 定係 / 定系 / 或者 / 或是 / 以及 / 另外 / 順便 / 同時 / 一齊 / 一併 / 兩個 / 兩件 / 兩項 / それとも / または / ついでに / ① / ② / ③',
      ),
    ),
    whole(list('or / both / also / another')),
    `(?:^|\\n)[ \\t]*(?:[-*•]|\\d+${chars('.)、')})[ \\t]`,
  ].join('|'),
);

/** Whether a text lists or weighs several things. Circled numbers count as typed, before normalisation folds them. */
export function hasSeveralThings(canonical: string, typed = ''): boolean {
  return SEVERAL_THINGS.test(canonical) || /[①②③]/u.test(typed);
}

export const REFUSAL_OR_HYPOTHESIS = pattern(
  [
    alt(
      list(
        '不要 / 不用 / 不想 / 不需要 / 唔想 / 唔使 / 唔好 / 取消 / 未好 / 無需 / 已新增 / 已建立 / 已加入 / 已完成 / 不能 / 無法 / 做不到 / 假設 / 例如 / 純粹 / しないで / 追加済 / 登録済',
      ),
    ),
    `已經${ANY}{0,6}?[加建記]`,
    `${alt(list('只係 / 只是 / 只想'))}${ANY}{0,6}?(?:傾|聊|建議)`,
    whole(
      list(
        "don't / don’t / do not / not yet / already added / can't / cannot / example / advice only / hypothetical",
      ),
    ),
  ].join('|'),
);

export const DEADLINE_WORD = pattern(
  `${alt(list('截止 / 截期 / 限期 / 死線 / 期限 / 到期 / 締め / 締切'))}|${whole(list('deadline / due'))}`,
);

export const DETAIL_WORD = pattern(
  [
    '\\d{1,2}[:時點点]\\d{0,2}',
    '[一二三四五六七八九十兩]{1,3}[點時]',
    alt(
      list(
        '上午 / 下午 / 早上 / 晚上 / 鬧鐘 / 提醒 / 通知 / 記帳 / 帳目 / 支出 / 費用 / 預算 / 日記 / 心情 / 紀念日 / 習慣 / 重複 / 循環 / ' +
          '地點 / 位置 / 搬到 / 延期 / 改期 / 改名 / 修改 / 刪除 / 現有 / 既有 / 已經有 / 標記完成 / 標為完成 / ' +
          'リマインダ / リマインド / 毎日 / 毎週 / 毎月 / 毎年 / 場所 / 繰り返し / 削除 / 変更',
      ),
    ),
    `每${alt(list('隔 / 天 / 日 / 週 / 周 / 星期 / 月 / 年'))}`,
    `[\\d.]+\\s*${alt(list('元 / 塊 / 蚊 / 美元 / 港幣'))}`,
    '[$¥€£]\\d',
    whole(
      list(
        'remind / reminder / notify / notification / alarm / am / pm / expense / expenses / budget / journal / diary / location / ' +
          'address / at the / every / daily / weekly / recurring / reschedule / rename / delete / edit / existing',
      ),
    ),
    `${whole(['mark'])}${ANY}{0,8}?complete`,
  ].join('|'),
);

const JOINER = pattern(
  `${alt(list('同埋 / 還有 / 及埋 / 排時間 / 排時段 / 排個時間'))}|${whole(list('schedule a time / time slot / and'))}`,
);
const OFFER_AND_PHRASES = pattern(whole(list("and i can / and i'll / and i will")), 'g');

/** Whether an offer joins a second request; its own "and I can" style phrasings do not count. */
export function hasJoiner(canonicalOffer: string): boolean {
  return JOINER.test(canonicalOffer.replace(OFFER_AND_PHRASES, ' '));
}

export type Operation = 'delete' | 'complete' | 'update' | 'create';

interface OperationRow {
  operation: Operation;
  words: RegExp;
  /** The same words, for removal. */
  all: RegExp;
}

function row(operation: Operation, source: string): OperationRow {
  return { operation, words: pattern(source), all: pattern(source, 'g') };
}

/** The operation detectors, in order; several rows share the operation create. */
export const OPERATION_ROWS: readonly OperationRow[] = [
  row('delete', `${alt(list('刪 / 刪除 / 刪掉 / 移除 / 削除'))}|${whole(list('delete / remove'))}`),
  row(
    'complete',
    `標[記為]${ANY}{0,3}?完成|${alt(list('勾選完成 / 完了に'))}|${whole(['mark'])}${ANY}{0,16}?(?:done|complete)|${whole(['check off'])}`,
  ),
  row(
    'update',
    `${alt(list('修改 / 改期 / 改名 / 改到 / 改為 / 改成 / 挪到 / 延期 / 搬到 / 変更'))}|${whole(list('change / update / rename / reschedule / move'))}`,
  ),
  row(
    'create',
    `${alt(list('提醒 / 鬧鐘 / リマインダ / リマインド'))}|${whole(list('remind / reminder / alarm'))}`,
  ),
  row('create', `${alt(list('排時間 / 排時段 / 排個時間 / 排個時段 / 安排 / 予定'))}|${whole(['schedule'])}`),
  row(
    'create',
    `${alt(list('每日 / 每週 / 每天 / 每月 / 重複 / 毎日 / 毎週 / 繰り返し'))}|${whole(list('recurring / daily / weekly'))}`,
  ),
  row('create', `記帳|${whole(list('expense / log the purchase'))}`),
];

/** The indexes of the operation rows whose words a canonical text contains. */
export function operationRowsOf(canonical: string): number[] {
  return OPERATION_ROWS.flatMap((entry, index) => (entry.words.test(canonical) ? [index] : []));
}

/** The text with every operation word of every row replaced by a blank. */
export function withoutOperationWords(canonical: string): string {
  return OPERATION_ROWS.reduce((text, entry) => text.replace(entry.all, ' '), canonical);
}
