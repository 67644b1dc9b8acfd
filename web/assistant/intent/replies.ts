// Short replies the assistant decides itself: confirmations, refusals (with or
// without a new request in them) and a bare "why".

import { canonicalText, textOf } from './canonical';
import { WORD_END, alt, chars, list, lazyRegExp, pattern, whole } from './patterns';

export type ReplyKind = 'confirm' | 'decline' | 'other';

const REFUSAL_PREFIX = `(?:${alt(list('係 / 好 / 對 / 可以'))}|${whole(list('yes / okay / sure'))})${chars('呀啊啦的!,. ')}*`;
const REFUSAL_WORDS = alt(
  list(
    '唔係 / 唔使 / 咪住 / 咪加 / 先唔 / 唔好 / 不用 / 不對 / 不是 / 先不 / 不需要 / 不要 / 算了 / 等一下 / 取消 / いいえ / 違う / やめ / 待って',
  ),
);
const REFUSAL_ENGLISH = whole(list("no / nope / not / don't / do not / actually / instead / never mind"));
const STARTS_WITH_REFUSAL = pattern(`^(?:${REFUSAL_PREFIX})?(?:${REFUSAL_WORDS}|${REFUSAL_ENGLISH})`);

const CONFIRM_CHINESE = alt(list('係 / 系 / 啱 / 冇錯 / 冇問題 / 沒問題 / 好 / 可以 / 得 / 對 / 沒錯 / 是'));
const CONFIRM_PARTICLE = alt(list('呀 / 啊 / 嘅 / 㗎 / 架 / 啦 / 喇 / 的 / 哦 / 喔 / 噢 / 嘞'));
const CONFIRM_OTHER = alt(
  list(
    '嗯嗯 / 嗯 / ok / okay / yes / yeah / yep / sure / go ahead / please do / はい / うん / ええ / いいよ / もちろん / お願いします',
  ),
);
/** A confirmation at the start of canonical text; the longer word wins ("okay" over "ok"). */
export const CONFIRMATION_LEAD = `(?:${CONFIRM_OTHER}|${CONFIRM_CHINESE}${CONFIRM_PARTICLE}?)`;
const CONFIRMATION = pattern(`^${CONFIRMATION_LEAD}`);

const THUMBS = '(?:👍|[\\u{1F3FB}-\\u{1F3FF}])';
const TRAILING = chars(' ,、。.!！~～');
const LEADING_FILLER = pattern(`^(?:${TRAILING}|${THUMBS})+`);
const TRAILING_FILLER = pattern(`${TRAILING}+$`);
// A bare 唔 turns the reply around ("好，唔好住"), but 唔該 is thanks and stays a confirmation.
const BUT = pattern(
  `^(?:${alt(list('但係 / 但 / 不過 / 不对 / 不對 / 不要 / 改 / でも / ただし'))}|唔(?!該)|${whole(list('but / actually / except'))})`,
);
const THANKS_ONLY = pattern(
  `^${alt(
    list(
      '醒目 / 醒目仔 / 叻 / 叻呀 / 叻啊 / 聰明 / 無錯 / 冇錯 / 就咁 / 就這樣 / 就這麼辦 / 唔該 / 唔該晒 / 唔該哂 / 麻煩 / 麻煩你 / 麻煩晒 / ' +
        '謝謝 / 謝謝你 / 多謝 / 多謝你 / 多謝晒 / 拜託 / 拜託了 / please / thanks / thanks a lot / thank you / exactly / ' +
        "that's right / go ahead / please do / お願いします / お願い / ありがとう / ありがとうございます / その通り",
    ),
  )}(?:${TRAILING}|${THUMBS})*$`,
);

/** Whether canonical text opens with a refusal (the first test of a reply). */
export function startsLikeDecline(canonical: string): boolean {
  return STARTS_WITH_REFUSAL.test(canonical);
}

/** Whether a short reply confirms, declines or is something else. */
export function classifyReply(text: unknown): ReplyKind {
  const canonical = canonicalText(text);
  if (startsLikeDecline(canonical)) return 'decline';
  if (canonical.length > 64 || /[?？]/u.test(canonical)) return 'other';
  const lead = CONFIRMATION.exec(canonical);
  if (!lead) return 'other';
  const rest = canonical.slice(lead[0].length).replace(LEADING_FILLER, '').replace(TRAILING_FILLER, '');
  if (BUT.test(rest)) return 'decline';
  return rest === '' || THANKS_ONLY.test(rest) ? 'confirm' : 'other';
}

const LEAD_SEPARATORS = chars(' ,，。.!！、;；');
const DECLINE_LEAD = lazyRegExp(
  `^(?:${alt(
    list(
      'actually / instead / no / nope / not now / no thanks / never mind / 不用 / 不用了 / 不需要 / 不需要了 / ' +
        '不要 / 不要了 / 算了 / 取消 / 唔使 / 唔使啦 / 唔好 / 唔好加 / いいえ',
    ),
  )}${LEAD_SEPARATORS}*)+(?:${alt(list('but / instead / 另外 / 還是 / 还是 / 改為 / 改为 / 不過 / 不过 / 改めて'))}${chars(' ,，、')}*)?`,
  'iu',
);
const ENGLISH_REQUEST = lazyRegExp(
  `^(?:${alt(list('please / can you / could you'))}\\s+)?` +
    `${alt(list('add / create / schedule / record / save / delete / remove / complete / move / update / rename'))}` +
    `\\s+(?!${alt(list('it / that / this one / this task'))}${WORD_END})\\S`,
  'iu',
);
const CHINESE_REQUEST = pattern(
  `^${alt(list('請 / 请 / 麻煩 / 麻烦'))}?你?${alt(list('幫我 / 帮我'))}?` +
    `${alt(list('新增 / 建立 / 新建 / 增加 / 加個 / 加个 / 記一筆 / 记一笔 / 刪除 / 删除 / 完成 / 改名 / 修改'))}` +
    `\\s*(?!${alt(list('它 / 嗰個 / 這個 / 这个 / 那個 / 那个'))})\\S`,
);
const JAPANESE_REQUEST = pattern(`^${alt(list('新しく / 別の'))}[\\s\\S]{1,50}?${alt(list('追加 / 登録'))}`);

/** The new request inside a refusal ("no, add milk instead"), or nothing. */
export function declineRedirect(text: unknown): string | undefined {
  if (classifyReply(text) !== 'decline') return undefined;
  const typed = textOf(text).trim();
  const lead = DECLINE_LEAD.exec(typed);
  if (!lead) return undefined;
  const rest = typed.slice(lead[0].length).trim();
  return ENGLISH_REQUEST.test(rest) || CHINESE_REQUEST.test(rest) || JAPANESE_REQUEST.test(rest)
    ? rest
    : undefined;
}

const WHY_ONLY = pattern(
  `^${alt(
    list(
      '點解 / 點解呀 / 點解啊 / 點解呢 / 為什麼 / 為什麼呢 / 為何 / 怎麼說 / why / why is that / how so / what do you mean / どうして / なぜ',
    ),
  )}${chars(' ?？。!！.')}*$`,
);

/** Whether the text is nothing but a "why" question. */
export function isWhyQuestion(text: unknown): boolean {
  return WHY_ONLY.test(canonicalText(text));
}
