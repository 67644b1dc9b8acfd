// Whether the photo service's own answer is enough for a captioned photo, or
// the caption asks for more (tasks, reminders, changes), so a chat turn must
// follow. The first rule that applies decides: a how-to question and an
// analysis request are answered by the photo reply; a command to add the
// photo's contents always needs the assistant; otherwise the photo service's
// own verdict stands unless the caption asks for reminders by the expiry dates.

import { lazyRegExp } from '../intent/patterns';

const alt = (words: string) => `(?:${words.split(' ').join('|')})`;
const CLOSE = '[\\s。.!！?？~～…]*';

// Rule 1: a how-to question, unless a later sentence goes on with a request.
const HOW_TO_LEAD = alt(
  '我想了解 我想知道 我想問 我想问 請告訴我 请告诉我 想了解 想知道 請問 请问 想問 想问 請教 请教',
);
const HOW_TO = lazyRegExp(
  `^${HOW_TO_LEAD}?\\s*(?:我(?:自己)?${alt('能不能 能否 可以 能夠 能够 該 该 要怎')}|${alt('能不能教我 怎樣 怎样 怎麼 怎么 如何 教我')}|` +
    '(?:how\\s+(?:do|can|could|would|should)\\s+(?:i|we)|(?:can|could|should)\\s+(?:i|we)|how\\s+to)\\b)',
  'iu',
);
const LATER_REQUEST = lazyRegExp(
  `[?？。.!！,，;；\\n]\\s*(?:${alt('那就 現在 现在 也')}\\s*|and\\s+)?` +
    `(?:${alt('請 请 幫我 帮我')}|please\\b|(?:create|set|add)\\s+(?:a\\s+)?reminders?\\b)`,
  'iu',
);

function isHowToQuestion(caption: string): boolean {
  const match = HOW_TO.exec(caption);
  return match !== null && !LATER_REQUEST.test(caption.slice(match[0].length));
}

// Rule 2: add the due dates.
const DUE_DATES = [
  lazyRegExp(
    `^${alt('請 请 麻煩 麻烦')}?${alt('幫我 帮我')}?${alt('加入 新增 加上')}${alt('這些 这些 各項 各项 每筆 每笔 各自的')}?` +
      `${alt('到期日期 到期日 截止日期 截止日')}${CLOSE}$`,
    'u',
  ),
  lazyRegExp(
    `^(?:please\\s+)?add\\s+(?:(?:the|these|their)\\s+)?(?:expiry|expiration|due)\\s+dates?${CLOSE}$`,
    'iu',
  ),
];

// Rule 3: add the photo's contents as tasks.
const PHOTO_WORD = `${alt('這張 这张')}?${alt('截圖 截图 圖片 图片 照片 圖 图')}`;
const LIST_WORD = alt('待辦 待办 任務 任务 日曆 日历 行事曆 清單 清单');
const ADD_AS_TASKS = [
  lazyRegExp(
    `^(?:${alt('好 係 系 可以')}[\\s,，、。!！]*)?${alt('請 请 麻煩 麻烦')}?${alt('幫我 帮我 幫忙 帮忙')}?` +
      `(?:(?:${alt('把 將 将')})?(?:${alt('這些 这些 以上 上面 它')}|${PHOTO_WORD}${alt('裡面 里面 中 裡 里')}?` +
      `${alt('的待辦 的待办 的任務 的任务 的內容 的内容 的項目 的项目')}?)都?|${alt('全部 全都 都')})?` +
      `(?:${alt('加入 加上 加進 加进 新增 建立')}(?:${alt('到 為 为')}?${LIST_WORD})?|` +
      `${alt('轉換成 转换成 變換成 变换成 轉成 转成 變成 变成')}${alt('待辦 待办 任務 任务')})` +
      `${alt('吧 啦 吖')}?${CLOSE}$`,
    'u',
  ),
  lazyRegExp(
    '^(?:please\\s+)?(?:add\\s+(?:it|these|them|those|all of them)(?:\\s+as\\s+(?:to-dos|todos|tasks))?|' +
      '(?:turn|convert)\\s+(?:this|it|(?:this|the)\\s+(?:photo|picture|image|screenshot))\\s+(?:into|to)\\s+(?:to-dos|todos|tasks))' +
      `(?:\\s*,?\\s*please)?${CLOSE}$`,
    'iu',
  ),
];

// Rule 4: an analysis request without any action word.
const ANALYSIS = lazyRegExp(
  `^(?:${alt('請你 请你 請 请 幫我 帮我')}|please\\s+)?\\s*(?:${alt('分析 比較 比较 總結 总结 說明 说明 解讀 解读')}|` +
    '(?:analy[sz]e|compare|summari[sz]e|explain)\\b)',
  'iu',
);
const ACTION_WORDS = lazyRegExp(
  `${alt('提醒 新增 新建 建立 設定 設置 设定 设置 記帳 記账 记帐 记账 存入 存下 加到 刪到 删到 改到 移到 刪除 删除 記下 記錄 记录 完成 匯入 导入 創建 创建')}|` +
    '\\b(?:remind|create|add|log|record|save|import|delete|change|update|schedule|mark|set|move)\\b',
  'iu',
);

// Rule 5: reminders by the expiry dates.
const REFUSAL_OR_EXTRA = lazyRegExp(
  `${alt('不需要 不要 不用 不必 無須 无需 取消 先別 先别 別先 别先')}|${alt('只要 只想 只需')}${alt('看 顯示 显示 列出')}|` +
    `${alt('順便 顺便 同時 同时 另外 再')}${alt('幫我 帮我')}?${alt('記帳 記账 记帳 记账 修改 刪除 删除 完成')}|` +
    "\\b(?:don['’]t|do not|never|just list|just show|only list|only show)\\b|\\b(?:also|and)\\s+(?:log|record|change|delete|complete)\\b",
  'iu',
);
const TIMING = lazyRegExp(
  `${alt('提前 提早 前一天 一天前 延後 延后 之後 之后 工作日 每天 每日 每週 每周 每月 每年')}|` +
    '\\b(?:before|ahead|after|later|business day|daily|weekly|monthly|yearly)\\b',
  'iu',
);
const EXPIRY_ZH = alt('到期日期 到期時間 到期时间 到期日 到期 有效期限 有效期 截止日期 截止日');
const CREATE_ZH = alt('建立 建好 建 設定 設置 設 设定 设置 设 加入 加上 加');
const WHOLE_REMINDER_REQUEST = [
  lazyRegExp(
    `^${alt('請你 请你 請 请 麻煩你 麻烦你 麻煩 麻烦 幫我 帮我')}{0,2}${alt('按照 按 依照 依 根據 根据')}` +
      `(?:${PHOTO_WORD}${alt('裡面 里面 中 內 内 上 裡 里')}?的?)?${EXPIRY_ZH}${alt('幫我 帮我')}?${CREATE_ZH}提醒${CLOSE}$`,
    'u',
  ),
  lazyRegExp(
    '^(?:please\\s+)?(?:create|set|add)\\s+(?:a\\s+)?reminders?\\s+(?:based\\s+on|by|using)\\s+(?:the\\s+)?' +
      `(?:expiry|expiration|due)\\s+dates?${CLOSE}$`,
    'iu',
  ),
];
const EXPIRY_WORD = lazyRegExp(
  `${EXPIRY_ZH}|\\b(?:(?:expiry|expiration|due|deadline)\\s+dates?|expiry|deadlines)\\b`,
  'iu',
);
const PER_ITEM = lazyRegExp(
  `每一?${alt('個 个 筆 笔 項 项 條 条')}|一[條条]相[對对][應应]|${alt('各自 各別 各别 各建 各設 各设 各')}|` +
    `逐${alt('一 筆 笔 項 项 條 条')}|${alt('分別 分别 一一')}|\\b(?:one per|for each|each|separate|separately)\\b`,
  'iu',
);
const REMINDER_CREATION = lazyRegExp(
  `${CREATE_ZH}(?:一${alt('個 个 筆 笔 項 项 條 条')}(?:相[對对][應应])?的?)?提醒|提醒我|` +
    '\\b(?:create|add|set)\\s+(?:(?:a|one|separate)\\s+)?reminders?\\b|\\bremind me\\b',
  'iu',
);

function isExpiryReminderRequest(caption: string, normalised: string): boolean {
  if (isHowToQuestion(caption) || REFUSAL_OR_EXTRA.test(normalised) || TIMING.test(normalised)) return false;
  if (WHOLE_REMINDER_REQUEST.some((pattern) => pattern.test(normalised))) return true;
  return EXPIRY_WORD.test(normalised) && PER_ITEM.test(normalised) && REMINDER_CREATION.test(normalised);
}

/** Whether the photo answer alone suffices for this caption and the service's `photoChat` record. */
export function photoReplySuffices(caption: string, photoChat: Record<string, unknown>): boolean {
  const trimmed = typeof caption === 'string' ? caption.trim() : '';
  const normalised = trimmed.normalize('NFKC');
  if (isHowToQuestion(trimmed)) return true;
  if (DUE_DATES.some((pattern) => pattern.test(normalised))) return true;
  if (ADD_AS_TASKS.some((pattern) => pattern.test(normalised))) return false;
  if (ANALYSIS.test(trimmed) && !ACTION_WORDS.test(trimmed)) return true;
  return photoChat.needsAssistant !== true && !isExpiryReminderRequest(trimmed, normalised);
}
