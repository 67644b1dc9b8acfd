// The parcel parser's vocabulary: fixed word lists and the patterns built
// from them. Alternations keep the lists' order, so where members overlap the
// earlier one is tried first. Every pattern here has bounded repetition.

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');
export const alt = (words: readonly string[]) => `(?:${words.map(escape).join('|')})`;

/** CJK ideographs (the unified blocks and their extension A). */
export const CJK = '[\\u3400-\\u4dbf\\u4e00-\\u9fff\\uf900-\\ufaff]';
export const CJK_RE = new RegExp(CJK);

export const SENTENCE_PUNCTUATION = ['。', '；', ';', '！', '？', '!', '?'];
export const OPENING_MARKS = ['【', '[', '「', '『', '(', '"', '“'];
export const CLOSING_MARKS = ['】', ']', '」', '』', ')', '"', '”'];

// 1. Pickup-code labels.
const PICKUP_VERBS = ['取件', '取货', '取貨', '提货', '提貨', '自提', '提取', '提件'];
const PICKUP_NOUNS = [
  '验证码',
  '驗證碼',
  '密码',
  '密碼',
  '编码',
  '編碼',
  '编号',
  '編號',
  '号码',
  '號碼',
  '码',
  '碼',
  '号',
  '號',
];
const LOCKER_VERBS = ['开箱', '開箱', '开柜', '開櫃', '柜门', '櫃門'];
const LOCKER_NOUNS = ['密码', '密碼', '码', '碼'];
export const LABEL =
  `(?:${alt(PICKUP_VERBS)}\\s{0,4}${alt(PICKUP_NOUNS)}` +
  `|${alt(LOCKER_VERBS)}\\s{0,4}${alt(LOCKER_NOUNS)}` +
  `|(?<![A-Za-z])(?:pickup|pick up|pick-up|collection|locker)\\s{0,4}(?:codes|code|pins|pin)(?![A-Za-z]))`;
export const LABEL_RE = new RegExp(LABEL, 'i');
export const LABEL_GLOBAL = new RegExp(LABEL, 'gi');

// 3. Label connector words (the rest of the connector is read by hand).
export const CONNECTOR_WORDS = [
  '分别为',
  '分别為',
  '分别是',
  '分別为',
  '分別為',
  '分別是',
  '依次为',
  '依次為',
  '依次是',
  '分别',
  '分別',
  '依次',
  '为',
  '為',
  '是',
];

// 4. Station kinds.
export const STATION_KINDS = [
  '菜鸟驿站',
  '菜鳥驛站',
  '多多驿站',
  '多多驛站',
  '兔喜生活',
  '兔喜快递超市',
  '妈妈驿站',
  '媽媽驛站',
  '中邮驿站',
  '中郵驛站',
  '快递驿站',
  '快遞驛站',
  '驿站',
  '驛站',
  '喵站',
  '快递超市',
  '快遞超市',
  '快递柜',
  '快遞櫃',
  '丰巢柜',
  '豐巢櫃',
  '丰巢智能柜',
  '豐巢智能櫃',
  '蜂巢柜',
  '蜂巢櫃',
  '速递易',
  '速遞易',
  '格格柜',
  '格格櫃',
  '智能快件箱',
  '智能柜',
  '智能櫃',
  '自助柜',
  '自助櫃',
  '自提柜',
  '自提櫃',
  '自提点',
  '自提點',
  '代收点',
  '代收點',
  '服务站',
  '服務站',
  '快递站',
  '快遞站',
  '顺丰站',
  '順豐站',
  '营业点',
  '營業點',
  '营业部',
  '營業部',
  '门店',
  '門店',
  '门市',
  '門市',
  '便利店',
  '超市',
  'i郵箱',
  'i邮箱',
];
export const KIND = alt(STATION_KINDS);
export const STATION_KIND_SET = new Set(STATION_KINDS);

// 5. Arrival words, not counting those followed by a date.
const ARRIVAL_WORDS = [
  '已到達',
  '已到达',
  '已到',
  '已送达',
  '已送達',
  '已存入',
  '已放入',
  '已放至',
  '放入',
  '存入',
  '放进',
  '放進',
  '放在',
  '存放在',
  '存放于',
  '存放於',
  '前往',
  '请到',
  '請到',
  '到达',
  '到達',
  '送达',
  '送達',
  '送到',
  '送至',
  '放至',
  '到',
  '至',
  '于',
  '於',
  '在',
];
const DATE_AFTER =
  '(?!\\s{0,4}(?:\\d{1,4}(?:/|月|年|日|天|号前|號前)|本週|本周|下週|下周|今天|明天|今日|明日))';
export const ARRIVAL = `(?:${alt(ARRIVAL_WORDS)}了?)${DATE_AFTER}`;

// 6. Convenience-store brands.
export const STORE_BRAND =
  '(?:7-ELEVEN|7ELEVEN|7-11|711|統一超商|统一超商|小七|全家便利商店|全家便利店|FamilyMart|全家|萊爾富|莱尔富|Hi-Life|HiLife|OK ?mart|OK超商|OK便利商店|蝦皮店到店|虾皮店到店)';
export const BARE_BRANDS = new Set([
  '全家便利商店',
  '全家便利店',
  '蝦皮店到店',
  '虾皮店到店',
  'OK便利商店',
  '統一超商',
  '统一超商',
]);
export const BRACKET_BRAND = '(?:7-ELEVEN|7ELEVEN|7-11|711|FamilyMart|Hi-Life|HiLife|OK ?mart)';
export const BRACKET_BRAND_ONLY_RE = new RegExp(`^${BRACKET_BRAND}$`, 'i');

// 7. Parcel words.
const PARCEL_WORDS = [
  '快递',
  '快遞',
  '快件',
  '包裹',
  '邮件',
  '郵件',
  '驿站',
  '驛站',
  '丰巢',
  '豐巢',
  '菜鸟',
  '菜鳥',
  '兔喜',
  '喵站',
  '快递柜',
  '快遞櫃',
  '智能柜',
  '智能櫃',
  '自提',
  '取件',
  '取货',
  '取貨',
  '提货',
  '提貨',
  '签收',
  '簽收',
  '派送',
  '派件',
  '到站',
  '入柜',
  '入櫃',
  '店到店',
  '交貨便',
  '賣貨便',
  '超商取貨',
  'parcel',
  'package',
  'locker',
  'courier',
];
export const PARCEL_WORD_RE = new RegExp(`${alt(PARCEL_WORDS)}|pick\\s{0,4}-?\\s{0,4}up`, 'i');

// 8. Cloud drives; 9. file-transfer services.
const CLOUD_WORDS = [
  '网盘',
  '網盤',
  '云盘',
  '雲盤',
  'pan.',
  '百度',
  '夸克',
  '誇克',
  '阿里云盘',
  '分享文件',
  '分享的文件',
  '分享檔案',
  '分享的檔案',
  '链接',
  '鏈接',
  '連結',
];
export const CLOUD_RE = new RegExp(alt(CLOUD_WORDS), 'i');
const FILE_TRANSFER = [
  'wetransfer.com',
  'send-anywhere.com',
  'filecodebox',
  '文件快递柜',
  '文件快遞櫃',
  '文件中转',
  '文件中轉',
  '文件待查收',
  '檔案待查收',
];
export const FILE_TRANSFER_RE = new RegExp(alt(FILE_TRANSFER), 'i');
export const FILE_TRANSFER_KEEP_RE = /包裹|快件|驿站|驛站|自提柜|自提櫃|丰巢|豐巢/;

// 10. Lockers; 11. several items.
const LOCKER_WORDS = [
  '丰巢',
  '豐巢',
  '蜂巢',
  '快递柜',
  '快遞櫃',
  '智能柜',
  '智能櫃',
  '自提柜',
  '自提櫃',
  '速递易',
  '速遞易',
  '格格柜',
  '格格櫃',
  '智能快件箱',
  'locker',
];
export const LOCKER_RE = new RegExp(alt(LOCKER_WORDS), 'i');
export const SEVERAL_ITEMS_RE = /(?:[2-9]|\d{2,})\s{0,4}[個个件]|[多两兩][個个件]/;

// 12. Verification words.
export const VERIFICATION = '(?:验证码|驗證碼|校验码|校驗碼|动态码|動態碼|verification\\s{0,4}code)';
export const PICKUP_BEFORE_VERIFICATION = /(?:取件|取货|取貨|提货|提貨|领货|領貨)\s{0,4}$/;

// 13. Stop words.
export const STOP_WORDS = new Set([
  'is',
  'are',
  'code',
  'pin',
  'none',
  'null',
  'unknown',
  'unavailable',
  'invalid',
  'expired',
  'ready',
  'pending',
  'waiting',
  'please',
  'http',
  'https',
]);

// 14. Spoken digits.
export const SPOKEN_DIGITS: Readonly<Record<string, string>> = {
  零: '0',
  〇: '0',
  洞: '0',
  一: '1',
  幺: '1',
  么: '1',
  二: '2',
  两: '2',
  兩: '2',
  三: '3',
  四: '4',
  五: '5',
  六: '6',
  七: '7',
  拐: '7',
  八: '8',
  九: '9',
  勾: '9',
};

// 15. Words that make the following number something else.
const DISQUALIFYING = [
  '尾号',
  '尾號',
  '单号',
  '單號',
  '运单',
  '運單',
  '订单',
  '訂單',
  '物流号',
  '物流號',
  '手机',
  '手機',
  '电话',
  '電話',
  '致电',
  '致電',
  '联系',
  '聯繫',
  '聯絡',
  '客服',
  '热线',
  '熱線',
  '验证码',
  '驗證碼',
  '校验码',
  '校驗碼',
  '动态码',
  '動態碼',
  'tel',
  'phone',
  'mobile',
  'order',
  'tracking',
  'waybill',
];
const DISQUALIFYING_WORD = `(?:${alt(DISQUALIFYING)}|末[0-9一二三四五六七八九]{0,2}(?:位|码|碼))`;
export const DISQUALIFIED_END_RE = new RegExp(
  `(?:${DISQUALIFYING_WORD}[^\\n。；;，,]{0,4}|${DISQUALIFYING_WORD}[:：]\\n)$`,
  'i',
);

// 16. Number labels; 17. address units before a number.
export const NUMBER_LABEL_END_RE = new RegExp(
  `(?:${alt(['编号', '編號', '号码', '號碼', '会员', '會員', '卡号', '卡號', '金额', '金額', '积分', '積分', '价格', '價格', '¥', '￥', '$', '#'])}|(?<![A-Za-z])no\\.?)[:：为為是]?$`,
  'i',
);
export const ADDRESS_UNIT_END_RE = new RegExp(
  `${alt(['栋', '棟', '幢', '单元', '單元', '楼', '樓', '层', '層', '座', '弄', '巷', '路', '街', '门牌', '門牌', '商铺', '商舖', '铺', '舖', '期'])}[:：#-]?$`,
);

// 18. Units after a number.
const UNITS = [
  '年',
  '月',
  '日',
  '号',
  '號',
  '点',
  '點',
  '时',
  '時',
  '分钟',
  '分鐘',
  '分',
  '秒',
  '元',
  '块',
  '塊',
  '件',
  '个',
  '個',
  '天',
  '周',
  '週',
  '小时',
  '小時',
  '栋',
  '棟',
  '幢',
  '楼',
  '樓',
  '层',
  '層',
  '室',
  '户',
  '戶',
  '单元',
  '單元',
  '弄',
  '巷',
  '路',
  '街',
  '道',
  '米',
  '公里',
  'km',
  'kg',
  'g',
  'ml',
  '%',
  '折',
];
export const UNIT_AFTER_RE = new RegExp(`^(?:\\s{0,4}${alt(UNITS)}|[:：.]\\d)`, 'i');
export const LOCKER_UNIT_AFTER_RE = new RegExp(
  `^(?:[ \\t]{0,4}(?:(?:点|點)(?!击|擊|此|这|這)|(?:km|kg|g|ml)(?![A-Za-z0-9])|${alt(UNITS.filter((u) => !['点', '點', 'km', 'kg', 'g', 'ml'].includes(u)))})|[:：.]\\d)`,
  'i',
);

// 19. Words that are no station by themselves.
export const NON_STATION_WORDS = new Set([
  '站',
  '店',
  '柜',
  '櫃',
  '柜机',
  '櫃機',
  '门口',
  '門口',
  '现场',
  '現場',
  '附近',
  '楼下',
  '樓下',
  '指定地点',
  '指定地點',
  '货架',
  '貨架',
]);

// 20. Station-name labels.
const STATION_LABELS = [
  '驿站',
  '驛站',
  '站点',
  '站點',
  '网点',
  '網點',
  '门店',
  '門店',
  '自提点',
  '自提點',
  '代收点',
  '代收點',
  '取件点',
  '取件點',
  '取貨點',
  '取货点',
  '取件站',
  '快递柜',
  '快遞櫃',
  '智能柜',
  '智能櫃',
  '自提柜',
  '自提櫃',
  '柜机',
  '櫃機',
];
export const STATION_LABEL = `${alt(STATION_LABELS)}(?:名称|名稱)?[:：]`;

// 21. Address units inside an address; 22. shelf words.
export const ADDRESS_UNIT = alt([
  '省',
  '市',
  '区',
  '區',
  '县',
  '縣',
  '镇',
  '鎮',
  '乡',
  '鄉',
  '村',
  '街道',
  '街',
  '路',
  '巷',
  '弄',
  '号',
  '號',
  '栋',
  '棟',
  '楼',
  '樓',
  '层',
  '層',
  '室',
  '大厦',
  '大廈',
  '广场',
  '廣場',
  '门楼',
  '門樓',
]);
export const SHELF_WORD = alt(['柜', '櫃', '格', '架', '货架', '貨架', '货位', '貨位', '库位', '庫位']);

// 23. Carrier tracking numbers; 24. carrier labels.
export const TRACKING_LOOSE_RE = /^(?:SF|JDX|JD|YT|ZTO|STO|YD|EMS|JT)\d{6,}$/i;
export const TRACKING_VOUCHER_RE = /^(?:SF|JDX|JD|YT|ZTO|STO)\d{8,}$/i;
export const CARRIER_LABEL_RE =
  /(?:快遞公司|快递公司|承運商|承运商|物流公司|快遞品牌|快递品牌)[:：]([^\n，。,；;！!]{2,16})/;
