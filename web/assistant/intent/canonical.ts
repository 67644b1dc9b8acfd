// Canonical text: the one form every recogniser of the assistant matches on.
//
// Compatibility normalisation folds full-width letters, digits and punctuation
// into their plain forms, lower-casing makes English case-insensitive, and the
// Simplified-to-Traditional table lets the word lists name Traditional forms
// only. White space collapses to one blank, except that a run holding a line
// break stays one line break, because lists and clauses are found by lines.

import { lazyRegExp } from './patterns';

/** Simplified characters each followed by the Traditional form the word lists use. */
export const SIMPLIFIED_TO_TRADITIONAL =
  '们們 这這 个個 会會 开開 说說 时時 间間 点點 医醫 药藥 发發 该該 还還 为為 门門 车車 东東 问問 见見 长長 马馬 习習 学學 ' +
  '书書 买買 卖賣 听聽 记記 让讓 认認 请請 语語 读讀 谁誰 调調 过過 进進 远遠 选選 钟鐘 电電 单單 约約 诊診 复復 觉覺 应應 ' +
  '么麼 对對 边邊 头頭 实實 现現 样樣 动動 关關 爱愛 气氣 从從 给給 业業 经經 没沒 吗嗎 欢歡 乐樂 无無 妈媽 话話 饭飯 钱錢 ' +
  '岁歲 难難 题題 写寫 机機 场場 帮幫 办辦 别別 处處 万萬 与與 两兩 亲親 讲講 谢謝 识識 诉訴 试試 课課 谈談 论論 运運 连連 ' +
  '达達 适適 邮郵 银銀 错錯 闭閉 队隊 阳陽 际際 陈陳 页頁 顺順 须須 顾顧 领領 风風 饮飲 饿餓 馆館 鱼魚 鸡雞 鸟鳥 黄黃 齐齊 ' +
  '龙龍 体體 价價 众眾 优優 伤傷 传傳 尽盡 层層 带帶 广廣 庆慶 当當 总總 恋戀 态態 惊驚 战戰 户戶 扫掃 护護 报報 换換 据據 ' +
  '数數 断斷 旧舊 显顯 术術 杂雜 权權 条條 来來 极極 标標 树樹 桥橋 梦夢 检檢 楼樓 汉漢 汤湯 测測 满滿 灯燈 热熱 状狀 独獨 ' +
  '猫貓 环環 画畫 疗療 盖蓋 种種 积積 称稱 稳穩 笔筆 简簡 类類 红紅 级級 线線 练練 组組 细細 结結 绝絕 继繼 续續 维維 绿綠 ' +
  '网網 罗羅 职職 联聯 脑腦 节節 获獲 虽雖 补補 装裝 规規 视視 观觀 计計 订訂 讨討 训訓 议議 讯訊 许許 设設 证證 评評 词詞 ' +
  '译譯 询詢 详詳 误誤 贝貝 负負 贵貴 费費 资資 赛賽 赶趕 转轉 软軟 轻輕 较較 辆輛 迁遷 违違 递遞 邻鄰 释釋 铁鐵 锁鎖 键鍵 ' +
  '镜鏡 闲閒 闻聞 阅閱 阶階 陆陸 险險 随隨 静靜 顶頂 项項 顿頓 预預 频頻 额額 飞飛 驾駕 验驗 骑騎 齿齒 丰豐 驿驛 圆圓 韵韻 ' +
  '虾蝦 柜櫃 区區 号號 剧劇 戏戲 礼禮 账賬 帐帳 惯慣 历歷 钥鑰 岛島 宝寶 灵靈 爷爺 孙孫 儿兒 华華 汇匯 纸紙 裤褲 袜襪 饺餃 ' +
  '馒饅 粮糧 盐鹽 酱醬 渐漸 杀殺 伞傘 灿燦 烂爛 厅廳 厨廚 厕廁 卫衛 净淨 洁潔 叠疊 篮籃 寿壽 宾賓 润潤 涨漲 浅淺 烧燒 炉爐 ' +
  '码碼 砖磚 确確 竞競 笼籠 签簽 粤粵 紧緊 纪紀 纳納 织織 终終 绍紹 绑綁 绕繞 绘繪 络絡 统統 绳繩 缓緩 编編 缘緣 缩縮 罚罰 ' +
  '胜勝 胆膽 脱脫 艺藝 芦蘆 苏蘇 荐薦 莲蓮 营營 萝蘿 蓝藍 虑慮 虫蟲 览覽 贡貢 财財 责責 败敗 货貨 质質 购購 贴貼 贸貿 赔賠 ' +
  '跃躍 轮輪 输輸 辑輯 迟遲 钉釘 针針 钓釣 铃鈴 铺鋪 链鏈 锅鍋 锻鍛 镇鎮 闪閃 闹鬧 闷悶 阔闊 阵陣 隐隱 雾霧 韩韓 颗顆 颜顏 ' +
  '饰飾 驶駛 驻駐 骂罵 骗騙 鲜鮮 鸭鴨 鹅鵝 麦麥';

const toTraditional = new Map<string, string>(
  SIMPLIFIED_TO_TRADITIONAL.split(' ').map((pair) => [pair[0], pair[1]] as [string, string]),
);
const simplifiedChars = lazyRegExp(`[${[...toTraditional.keys()].join('')}]`, 'gu');

/** The text as a string: anything else (a damaged stored field) reads as the empty text. */
export function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** Compatibility-normalised text; lone surrogates and other damage pass through unchanged. */
export function compatible(value: unknown): string {
  return textOf(value).normalize('NFKC');
}

/** White space runs as one blank, or one line break when the run holds one. */
export function collapseBlanks(text: string): string {
  return text.replace(/\s+/gu, (run) => (/[\n\r\u2028\u2029\u0085]/u.test(run) ? '\n' : ' '));
}

/** Simplified characters of the table replaced by their Traditional forms. */
export function toTraditionalChars(text: string): string {
  return text.replace(simplifiedChars, (char) => toTraditional.get(char) ?? char);
}

/** The canonical form of a text: NFKC, trimmed, lower case, Traditional characters, collapsed blanks. */
export function canonicalText(value: unknown): string {
  return collapseBlanks(toTraditionalChars(compatible(value).trim().toLowerCase()));
}

/** The canonical text of an assistant offer, with the Mandarin 要不要 in its Cantonese form. */
export function canonicalOffer(value: unknown): string {
  return canonicalText(value).replaceAll('要不要', '要唔要');
}
