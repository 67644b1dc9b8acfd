// Finds replies that say a change was already made (added, changed, deleted,
// logged, someone told...). The assistant never changes anything by itself:
// only the review cards do, so such a claim in a reply is never true.

import { lazyRegExp } from '../intent/patterns';

const DONE_VERBS =
  '記上|记上|記下|记下|記好|记好|記成|记成|加上|加進|加进|撤回|撤銷|撤销|恢復|恢复|復原|复原|找回|算進|算进|新增|改成|改到|改好|刪掉|删掉|刪了|删了|設好|设好|設成|设成|標成|标成|勾掉|打勾|關掉|关掉|關了|关了|取消了|同步|匯出|导出|導出|清空|記帳|记账|搬到|移到|寫進|写进|換成|换成|回他|回她|回覆|回复|說一聲|说一声|跟他說|跟他说|跟她說|跟她说|告訴他|告诉他|告訴她|告诉她|轉告|转告|傳話|传话|轉達|转达|應下來|应下来|發給|发给|送出|刪除|删除|建立|建個|建个|建一個|建一个|加入|排好|排上|排了|設了|设了|加了|記了|记了|安排好|安排了|弄好|搞定|處理好|处理好|設定(?:好|成|為|为|了)|设定(?:好|成|为|了)|接受|拒絕|拒绝|擱著|搁着|擱置|搁置|暫停|暂停|停掉|分享給|分享给|傳給|传给|轉給|转给|跟[^？?。！!\\n]{1,8}?(?:說|说)|回[^？?。！!\\n]{1,8}?[：:]|加(?!油)';

const ACTION_CLAIMS = [
  `(?:已經?|幫你|帮你|替你)[^？?。！!\\n，,]{0,14}?(?:${DONE_VERBS})`,
  '(?:刪|删)掉了',
  "\\b(?:I've|I have|I just)\\s+(?:added|set|moved|changed|deleted|removed|updated|logged|saved|sent|told|replied|accepted|declined|created|scheduled)\\b",
  '(?:^|(?<=[。！!\\n]))\\s*(?:好的?|好喔|好哦|好啊|OK|收到|沒問題|没问题)[，,、]\\s*(?:[^？?。！!\\n你妳您要會会可記记建試试「」到去]|「[^」\\n]{1,20}」){0,16}?(?:改成|改到|改好|記上|记上|記下|记下|加上|加進|加进|新增|刪掉|删掉|設成|设成|標成|标成|勾掉|換成|换成|移到|搬到|排到|延到|提前到|關掉|关掉|關了|关了|分享給|分享给|傳給|传给|轉給|转给|發給|发给|擱著|搁着|暫停|暂停|撤回|撤銷|撤销|算進|算进)',
  '我(?:先|來|来|就|直接|已經|已经|已)?(?:幫你|帮你|替你)?把[^？?。！!\\n]{1,20}?(?:改成|改到|刪掉|删掉|設成|设成|標成|标成|勾掉|關掉|关掉|關了|关了|移到|搬到|記下|记下|加上|加進|加进|換成|换成|取消|分享給|分享给|傳給|传给|轉給|转给|擱著|搁着|暫停|暂停|撤回|撤銷|撤销|恢復|恢复|算進|算进)',
  '我(?:會|会|就|都|再)?每(?:天|晚|早|周|週|月|次)[^？?。！!\\n，,]{0,12}?(?:提醒你|叫你|催你)',
  '(?:到了?|路過|路过|經過|经过|快到)[^？?。！!\\n，,]{1,14}?(?:就|會|会)(?:會|会)?提醒你',
  '改好了',
  '記上了',
  '记上了',
  '記下了',
  '记下了',
  '記好了',
  '记好了',
  '我(?:這就|这就|馬上|马上|現在|现在|先|來|来)?(?:幫你|帮你)?改(?:一下|下)?(?=$|[。！!，,～~\\s])',
  '(?:提醒|通知|推送)[^？?。！!\\n]{0,8}?不(?:再)?推了',
  '不(?:會|会)?再推(?:送|給你|给你|了)',
  '不推了[^？?。！!\\n]{0,10}?(?:提醒|通知|打卡)',
  '(?:存|記|记)(?:到|進|进)[^？?。！!\\n，,]{0,6}?(?:備忘|备忘|清單|清单|任務|任务|日記|日记|筆記|笔记|行事曆|行事历|日曆|日历|待辦|待办)(?:裡|里|中)?了',
  "^(?:Got it|Done|All set|Sure)\\b[\\s,.!—–-]{0,4}(?:I(?:'ve|'m| have| am| just)?\\s+)?(?:added|set|moved|changed|deleted|removed|updated|logged|saved|turned|synced|exported|cleared|skipping|adding|moving|changing|deleting|removing|updating|logging|saving|setting|marking|turning|cancel+ing|pausing|scheduling)\\b",
  '我(?:也|再|就|先|順便|顺便)*(?:會|会|來|来|去|就)\\s*(?:幫你|帮你)?(?:(?:提醒|告訴|告诉|通知|轉告|转告)(?:一下)?|(?:跟|和|同)(?=(?:她|他|佢|對方|对方)(?:說|说|講|讲)))(?:她|他|佢|對方|对方)',
  "\\bI(?:'ll| will)\\s+(?:also\\s+)?(?:let\\s+(?:her|him|them)\\s+know|tell\\s+(?:her|him|them)|remind\\s+(?:her|him|them)|notify\\s+(?:her|him|them))\\b",
  '(?:^|(?<=[。！!\\n]))\\s*(?:好|懂|明白|了解|收到|OK|沒問題|没问题|記住了|记住了)[^？?。！!\\n]{0,12}?(?:記住了|记住了|以後|以后|之後|之后|一律|一定|每次)[^？?。！!\\n]{0,20}?(?:先問你|先问你|直接做|照做|直接執行|直接执行)',
  '(?:幫你|帮你|同你|替你|已經|已经)[^？?。！!\\n，,]{0,14}?(?:記低|记低|記|记|加|改|刪|删|整|set|安排|移|搬|取消|標|标|剔|設|设|排|入)(?:咗|左)',
  '搞掂(?:咗|晒)',
  '記低咗',
  '记低咗',
  '(?:^|(?<=[。！!\\n]))\\s*搞掂(?=[！!，,。\\s]|$)',
  '(?:登録|追加|変更|削除|設定|記録|移動|保存|入力|更新|キャンセル|完了に)し(?:ておき)?ました',
  '入れ(?:ておき)?ました',
];

/** The action-claim alternatives, one pattern searched case-insensitively. */
export const actionClaimPatterns: readonly string[] = ACTION_CLAIMS;
const CLAIM = lazyRegExp(ACTION_CLAIMS.map((source) => `(?:${source})`).join('|'), 'gi');

const SENTENCE_END = /[。！!\n；;]|\.(?=\s)/g;
const CONTRAST = ['但是', '不過', '不过', '可是', '然而', '另外', '但'];
const TAIL_END = /[。！!\n；;]/;
const OTHERS_DID_IT = /^\s*(?:你|妳|您|佢|對方|对方)(?=$|已|剛|刚|啱啱|把|自己|之前|本來|本来|原本|也)/;
const SELF_WORDS = /我|圓圓|圆圆|幫你|帮你|替你|同你/;
const CANNOT = /(?:不能|無法|无法|沒辦法|没办法|沒法|没法|尚未|還沒|还没|不會|不会)[^\p{P}]{0,6}$/u;
const CONDITIONAL = /(?:^|[，,])\s*(?:如果|假如|要是|萬一|万一|若是?|倘若|假使|即使|就算)[^，,]*$/;
const PAST_EXPERIENCE = /^(?:過|过)(?:了|啦|囉|喔|的|[，,]|$)/;
const FIRM_START =
  /^(?:已|done|all set|got it|刪掉了|删掉了|改好了|記上了|记上了|記下了|记下了|記好了|记好了)/i;
const ACK_START = /^(?:好|ok|收到|沒問題|没问题)/i;
const ENCOURAGING_TAIL = /加油|吧|試試|试试|看看|建議|建议/;
const OFFER_LEAD = /(?:可以|能夠|能够|能|可|(?:要不然|要不就|要不)我?|不如我?)\s*$/;
const IF_WORDS = /如果|假如|要是|萬一|万一|倘若|要的話|要的话|需要的話|需要的话/;
const QUESTION = /[？?]\s*$|要不要|好嗎|好吗|可以嗎|可以吗|嗎？|吗？/;
const ASKS_TO_TELL =
  /告訴我|告诉我|跟我說|跟我说|說一下|说一下|給我|给我|發我|发我|就行|就好|tell me|let me know/i;
const TELL_LATER = /再(?:跟我|和我|同我|告訴我|告诉我)|隨時|随时/;
const ASKS_TO_CHOOSE =
  /告訴我|告诉我|跟我說|跟我说|給我|给我|說個|说个|講個|讲个|發我|发我|傳我|传我|給個|给个|回我|選好|选好|決定好|决定好|tell me|let me know/i;
const LATER = [
  /(?:等|待|如果).{0,40}(?:再|後|后|才)/,
  /(?:開好|开好|開啟|开启|啟用|启用|確認|确认).{0,25}(?:再|後|后)/,
  /(?:之後|之后|才能|才會|才会|就能).{0,15}$/,
];

const count = (text: string, char: string) => text.split(char).length - 1;

function leadInBefore(text: string, position: number): string {
  let lead = text.slice(0, position);
  let cut = 0;
  for (const match of lead.matchAll(SENTENCE_END)) cut = match.index + match[0].length;
  lead = lead.slice(cut);
  let contrastEnd = 0;
  for (const word of CONTRAST) {
    const at = lead.lastIndexOf(word);
    if (at >= 0) contrastEnd = Math.max(contrastEnd, at + word.length);
  }
  return lead.slice(contrastEnd);
}

function tailAfter(text: string, end: number): string {
  const rest = text.slice(end);
  const stop = rest.search(TAIL_END);
  return stop < 0 ? rest : rest.slice(0, stop);
}

function someoneElseDidIt(lead: string, match: string): boolean {
  const clause = lead.slice(Math.max(lead.lastIndexOf('，'), lead.lastIndexOf(',')) + 1);
  const subject = OTHERS_DID_IT.exec(clause);
  if (!subject) return false;
  return !SELF_WORDS.test(clause.slice(subject[0].length) + match);
}

function counts(text: string, position: number, match: string): boolean {
  const before = text.slice(0, position);
  if (count(before, '「') > count(before, '」') || count(before, '『') > count(before, '』')) return false;
  if (count(before, '“') > count(before, '”')) return false;
  const lead = leadInBefore(text, position);
  const tail = tailAfter(text, position + match.length);
  if (
    someoneElseDidIt(lead, match) ||
    CANNOT.test(lead) ||
    CONDITIONAL.test(lead) ||
    PAST_EXPERIENCE.test(tail)
  ) {
    return false;
  }
  if (FIRM_START.test(match)) return true;
  if (ACK_START.test(match.trimStart()) && ENCOURAGING_TAIL.test(tail)) return false;
  if (OFFER_LEAD.test(lead) || IF_WORDS.test(lead) || QUESTION.test((lead + match + tail).trim()))
    return false;
  if (!tail.startsWith('了')) {
    const asking = tail.split(/[，,]/).find((piece) => ASKS_TO_TELL.test(piece));
    if (asking !== undefined && !TELL_LATER.test(asking)) return false;
  }
  if (!tail.startsWith('了') && !tail.endsWith('了')) {
    const questionAt = Math.max(lead.lastIndexOf('？'), lead.lastIndexOf('?'));
    const lastPart = lead.slice(questionAt + 1);
    if (ASKS_TO_CHOOSE.test(lastPart)) return false;
    if (questionAt >= 0 && !/[先已]/.test(lastPart)) return false;
  }
  return !LATER.some((pattern) => pattern.test(lead));
}

export function claimsUnperformedAction(text: string): boolean {
  if (typeof text !== 'string' || text === '') return false;
  for (const match of text.matchAll(CLAIM)) {
    if (counts(text, match.index, match[0])) return true;
  }
  return false;
}
