// Statement import: WeChat Pay and Alipay bill exports, PayPal activity
// downloads and plain CSV files (this program's own export among them) read
// into expense candidates. Whole-file problems throw StatementImportError;
// a row that gives no candidate is only counted.

import { guessExpenseCategory, expenseCategories, type ExpenseCategory } from './categories';
import { currencyDecimals, parseExpenseAmount, type CurrencyCode } from './currency';
import { splitDelimited, StatementImportError } from './statementCsv';

export { StatementImportError, type StatementErrorCode } from './statementCsv';

export type StatementSource = 'wechat' | 'alipay' | 'paypal' | 'generic';

export interface StatementCandidate {
  day: string;
  minute?: number;
  initialVersionAt: string;
  title: string;
  direction: 'expense';
  currency: CurrencyCode;
  amountMinor: number;
  category: ExpenseCategory;
  source: 'payment';
  note?: string;
  transactionId: string;
}

export interface StatementImport {
  source: StatementSource;
  candidates: StatementCandidate[];
  skipped: number;
}

const MAX_TEXT = 1_000_000;
const HEADER_SEARCH_ROWS = 100;
const MAX_DATA_ROWS = 2_500;

export const knownCurrencyCodes: ReadonlySet<string> = new Set(
  (
    'AED AFN ALL AMD ANG AOA ARS AUD AWG AZN BAM BBD BDT BGN BHD BIF BMD BND BOB BRL BSD BTN BWP BYN BZD ' +
    'CAD CDF CHF CLP CNY COP CRC CUP CVE CZK DJF DKK DOP DZD EGP ERN ETB EUR FJD FKP GBP GEL GHS GIP GMD ' +
    'GNF GTQ GYD HKD HNL HTG HUF IDR ILS INR IQD IRR ISK JMD JOD JPY KES KGS KHR KMF KPW KRW KWD KYD KZT ' +
    'LAK LBP LKR LRD LSL LYD MAD MDL MGA MKD MMK MNT MOP MRU MUR MVR MWK MXN MYR MZN NAD NGN NIO NOK NPR ' +
    'NZD OMR PAB PEN PGK PHP PKR PLN PYG QAR RON RSD RUB RWF SAR SBD SCR SDG SEK SGD SHP SLE SOS SRD SSP ' +
    'STN SYP SZL THB TJS TMT TND TOP TRY TTD TWD TZS UAH UGX USD UYU UZS VES VND VUV WST XAF XCD XCG XOF ' +
    'XPF YER ZAR ZMW ZWG'
  ).split(' '),
);

/** A known code from a cell (trimmed, upper-cased), or undefined. */
function knownCode(cell: string | undefined): CurrencyCode | undefined {
  const code = (cell ?? '').trim().toUpperCase();
  return knownCurrencyCodes.has(code) ? code : undefined;
}

// --- zones, times and amounts ----------------------------------------------------------------

const ZONE_NAMES = new Map<string, number>([
  ['UTC', 0],
  ['GMT', 0],
  ['PST', -480],
  ['PDT', -420],
  ['MST', -420],
  ['MDT', -360],
  ['CST', -360],
  ['CDT', -300],
  ['EST', -300],
  ['EDT', -240],
  ['HKT', 480],
  ['SGT', 480],
  ['JST', 540],
  ['KST', 540],
  ['CET', 60],
  ['CEST', 120],
  ['AEST', 600],
  ['AEDT', 660],
  ['NZST', 720],
  ['NZDT', 780],
]);

function offsetMinutes(sign: string, hours: string, minutes: string): number | null {
  const h = Number(hours);
  const m = Number(minutes);
  if (h > 14 || m >= 60 || (h === 14 && m !== 0)) return null;
  return (sign === '-' ? -1 : 1) * (h * 60 + m);
}

/** Minutes east of UTC of a zone name or offset ("HKT", "UTC+08:00", "-0500", "Z"), or null. */
export function zoneOffsetOf(name: unknown): number | null {
  if (typeof name !== 'string') return null;
  const text = name.trim();
  if (text === 'Z') return 0;
  if (ZONE_NAMES.has(text)) return ZONE_NAMES.get(text)!;
  const match = /^(?:UTC|GMT)?([+-])(\d{2}):?(\d{2})$/.exec(text);
  return match ? offsetMinutes(match[1], match[2], match[3]) : null;
}

const TIME =
  /^(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?\s*(Z|[+-]\d{2}:?\d{2})?)?$/;

const pad2 = (n: number) => String(n).padStart(2, '0');

export interface StatementTime {
  day: string;
  minute?: number;
  initialVersionAt: string;
}

/**
 * Reads a statement date or date-time. A written zone must be valid; without one the default
 * offset (minutes east of UTC) applies, and without a default the time is local. Times later
 * than now are refused.
 */
export function parseStatementTime(text: unknown, now: number, defaultOffset?: number): StatementTime | null {
  if (typeof text !== 'string') return null;
  const match = TIME.exec(text.trim());
  if (!match) return null;
  const [, ys, ms, ds, hs, mins, ss, fs, zone] = match;
  const year = Number(ys);
  const month = Number(ms);
  const date = Number(ds);
  const hasTime = hs !== undefined;
  const hour = hasTime ? Number(hs) : 0;
  const minute = hasTime ? Number(mins) : 0;
  const second = ss !== undefined ? Number(ss) : 0;
  const milli = fs !== undefined ? Number(fs.padEnd(3, '0')) : 0;
  if (year < 1900 || hour > 23 || minute > 59 || second > 59) return null;
  const check = new Date(Date.UTC(2000, 0, 1));
  check.setUTCFullYear(year, month - 1, date);
  if (check.getUTCFullYear() !== year || check.getUTCMonth() !== month - 1 || check.getUTCDate() !== date)
    return null;
  let instant: number;
  const offset = zone !== undefined ? zoneOffsetOf(zone) : (defaultOffset ?? null);
  if (zone !== undefined && offset === null) return null;
  if (offset !== null) {
    instant = check.getTime() + ((hour * 60 + minute - offset) * 60 + second) * 1000 + milli;
  } else {
    const local = new Date(2000, 0, 1);
    local.setFullYear(year, month - 1, date);
    local.setHours(hour, minute, second, milli);
    instant = local.getTime();
  }
  if (!Number.isFinite(instant) || instant > now) return null;
  const result: StatementTime = {
    day: `${ys}-${pad2(month)}-${pad2(date)}`,
    initialVersionAt: new Date(instant).toISOString(),
  };
  if (hasTime) result.minute = hour * 60 + minute;
  return result;
}

const POINT_DECIMAL = /^(\d+|\d{1,3}(?:,\d{3})+)(?:\.(\d+))?$/;
const COMMA_DECIMAL = /^(\d+|\d{1,3}(?:\.\d{3})+),(\d{1,3})$/;

/** Minor units of a statement amount with either decimal mark, or null (ambiguous, too precise or invalid). */
export function parseStatementAmount(text: unknown, currency: CurrencyCode): number | null {
  if (typeof text !== 'string') return null;
  const value = text.normalize('NFKC').trim();
  const digits = currencyDecimals(currency);
  if (digits === 3 && /^\d{1,3},\d{3}$/.test(value)) return null;
  let whole: string;
  let fraction: string;
  const point = POINT_DECIMAL.exec(value);
  const comma = point ? null : COMMA_DECIMAL.exec(value);
  if (point) {
    whole = point[1].replace(/,/g, '');
    fraction = point[2] ?? '';
  } else if (comma) {
    whole = comma[1].replace(/\./g, '');
    fraction = comma[2];
  } else {
    return null;
  }
  if (fraction.length > digits) return null;
  return parseExpenseAmount(fraction ? `${whole}.${fraction}` : whole, currency);
}

// --- cells ------------------------------------------------------------------------------------

const EXCLUDED_WORDS = [
  '退款',
  '退款中',
  '退货',
  '退貨',
  '转账',
  '轉帳',
  '轉賬',
  '转入',
  '轉入',
  '转出',
  '轉出',
  '收款',
  '红包',
  '紅包',
  '充值',
  '儲值',
  '储值',
  '提现',
  '提現',
  '还款',
  '還款',
  '理财',
  '理財',
  '亲友代付',
  '親友代付',
];
const EXCLUDED_LATIN =
  /rebate|refund|chargeback|top[ -]?up|withdrawal|transfer|reversal|currency conversion|balance funding/i;

/** Refunds, transfers, top-ups and the like, which are not spending. */
export function isExcludedKind(text: string | undefined): boolean {
  if (!text) return false;
  return EXCLUDED_WORDS.some((word) => text.includes(word)) || EXCLUDED_LATIN.test(text);
}

const stripGuard = (text: string) => text.replace(/^'(?=[=+\-@])/, '');

/** A readable title, or the empty text for links, e-mail addresses and card or phone numbers. */
export function cleanStatementTitle(cell: string | undefined): string {
  const text = stripGuard((cell ?? '').trim()).replace(/\s+/g, ' ');
  if (text === '' || text === '/' || /^https?:\//i.test(text)) return '';
  if (/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text)) return '';
  if (/\d(?:[ -]?\d){11}/.test(text)) return '';
  return text.slice(0, 80);
}

function cleanTransactionNumber(cell: string | undefined): string | undefined {
  const text = (cell ?? '').replace(/^['`]/, '').trim();
  return /^[A-Za-z0-9][A-Za-z0-9_-]{5,79}$/.test(text) ? text : undefined;
}

// --- formats ---------------------------------------------------------------------------------

/** Header cells compare without case, spacing, "/", "_" and parentheses. */
function headerName(cell: string): string {
  return cell
    .normalize('NFKC')
    .toLowerCase()
    .replace(/[\s/_()]/g, '');
}

type Row = Map<string, string>;

const firstPresent = (names: Set<string>, candidates: readonly string[]) =>
  candidates.find((name) => names.has(name));
const firstCell = (row: Row, candidates: readonly string[]) => {
  for (const name of candidates) {
    const cell = row.get(name);
    if (cell !== undefined && cell !== '') return cell;
  }
  return undefined;
};

const WALLET_TIME = ['交易时间', '交易時間', '付款时间', '付款時間'];
const WALLET_AMOUNT = [
  '实付金额',
  '實付金額',
  '实付金额元',
  '實付金額元',
  '金额元',
  '金額元',
  '金额',
  '金額',
];
const WALLET_PAID = ['实付金额', '實付金額', '实付金额元', '實付金額元'];
const WALLET_PLAIN_AMOUNT = ['金额元', '金額元', '金额', '金額'];
const WALLET_DIRECTION = ['收支', '收支类型', '收支類型'];
const WALLET_NUMBER = [
  '交易单号',
  '交易單號',
  '交易订单号',
  '交易訂單號',
  '支付宝交易号',
  '支付寶交易號',
  '交易号',
  '交易號',
];
const WECHAT_STATUS = ['当前状态', '目前狀態', '當前狀態'];
const WECHAT_TYPE = ['交易类型', '交易類型'];
const ALIPAY_STATUS = ['交易状态', '交易狀態'];
const ALIPAY_CATEGORY = ['交易分类', '交易分類'];
const WALLET_KIND = ['交易类型', '交易類型', '交易分类', '交易分類'];
const WALLET_ANY_STATUS = ['当前状态', '當前狀態', '目前狀態', '交易状态', '交易狀態'];
const WALLET_SUCCESS = new Set(['交易成功', '支付成功', '付款成功', '已支付', '已付款', '交易完成']);
const WALLET_PAID_CURRENCY = ['实付币种', '實付幣種', '付款币种', '付款幣種'];
const WALLET_CURRENCY = ['币种', '幣種', 'currency'];
const WALLET_COUNTERPARTY = ['交易对方', '交易對方', '商户名称', '商戶名稱'];
const WALLET_GOODS = ['商品', '商品说明', '商品說明'];

const PAYPAL_CODES = new Set(
  'T0002 T0003 T0004 T0006 T0007 T0008 T0009 T0010 T0011 T0012 T0013 T0018 T0500 T0501 T0503 T1000'.split(
    ' ',
  ),
);
const PAYPAL_TYPES = new Set([
  'express checkout payment',
  'standard web checkout payment',
  'website payment',
  'shopping cart payment',
  'mobile payment',
  'general paypal debit card transaction',
  'virtual paypal debit card transaction',
  'payment to merchant',
  'subscription payment',
  'preapproved payment from a user for a recurring bill',
  'ebay auction payment',
  'postage payment',
  'gift certificate payment (purchase)',
  'third-party auction payment',
  'virtual terminal payment',
  'donation payment',
  'pos payment',
  'billpay transaction',
]);

interface GenericColumns {
  date: string;
  category: string;
  title: string;
  amount: string;
  currency: string;
  note: string;
}

// The second and third sets also accept the title name of this program's Chinese export
// ("標題", "标题"), so that an exported month re-imports in either script.
const GENERIC_SETS: {
  date: string;
  category: string;
  title: string[];
  amount: string;
  currency: string;
  note: string;
}[] = [
  {
    date: 'date',
    category: 'category',
    title: ['title'],
    amount: 'amount',
    currency: 'currency',
    note: 'note',
  },
  { date: '日期', category: '分類', title: ['名稱', '標題'], amount: '金額', currency: '幣別', note: '備註' },
  { date: '日期', category: '分类', title: ['名称', '标题'], amount: '金额', currency: '币种', note: '备注' },
  { date: '日期', category: '類別', title: ['項目'], amount: '金額', currency: '貨幣', note: '備註' },
];

type Format =
  { source: 'paypal' } | { source: 'wechat' | 'alipay' } | { source: 'generic'; columns: GenericColumns };

function matchFormat(names: Set<string>): Format | null {
  if (
    ['date', 'time', 'type', 'status', 'currency', 'gross', 'transactionid'].every((name) =>
      names.has(name),
    ) &&
    (names.has('name') || names.has('itemtitle'))
  ) {
    return { source: 'paypal' };
  }
  if (
    firstPresent(names, WALLET_TIME) &&
    firstPresent(names, WALLET_AMOUNT) &&
    firstPresent(names, WALLET_DIRECTION) &&
    firstPresent(names, WALLET_NUMBER)
  ) {
    if (firstPresent(names, WECHAT_STATUS) && firstPresent(names, WECHAT_TYPE)) return { source: 'wechat' };
    if (firstPresent(names, ALIPAY_STATUS) && firstPresent(names, ALIPAY_CATEGORY))
      return { source: 'alipay' };
  }
  for (const set of GENERIC_SETS) {
    const title = firstPresent(names, set.title);
    if (names.has(set.date) && title && names.has(set.amount) && names.has(set.currency)) {
      return { source: 'generic', columns: { ...set, title } };
    }
  }
  return null;
}

// --- row rules -------------------------------------------------------------------------------

type Draft = Omit<StatementCandidate, 'category' | 'source' | 'direction' | 'transactionId'> & {
  transactionId?: string;
  category?: ExpenseCategory;
};

function walletRow(row: Row, source: 'wechat' | 'alipay', now: number): Draft | null {
  const kind = firstCell(row, WALLET_KIND);
  if (!kind || isExcludedKind(kind)) return null;
  if (!WALLET_SUCCESS.has(firstCell(row, WALLET_ANY_STATUS) ?? '')) return null;
  const directionName = WALLET_DIRECTION.find((name) => row.has(name));
  const direction = directionName ? row.get(directionName) : undefined;
  if (direction !== '支出' && direction !== '付款') return null;

  const paid = WALLET_PAID.find((name) => row.has(name));
  const amountName = paid ?? WALLET_PLAIN_AMOUNT.find((name) => row.has(name));
  if (!amountName) return null;
  let cell = (row.get(amountName) ?? '').normalize('NFKC').trim();
  const currencyNames = (paid ? WALLET_PAID_CURRENCY : WALLET_CURRENCY).filter((name) => row.has(name));
  const codes = currencyNames.map((name) => knownCode(row.get(name)));
  if (codes.some((code) => !code) || new Set(codes).size > 1) return null;
  const yuan = amountName.endsWith('元') || /^(?:¥|(?:CNY|RMB)\s)/i.test(cell) || cell.endsWith('元');
  if (paid && currencyNames.length === 0 && !yuan) return null;
  if (!paid && WALLET_PAID_CURRENCY.some((name) => row.has(name))) return null;
  const currency = codes[0] ?? 'CNY';
  if (currency !== 'CNY' && yuan) return null;
  if (currency === 'CNY')
    cell = cell
      .replace(/^(?:¥|CNY|RMB)\s*/i, '')
      .replace(/元$/, '')
      .trim();
  const amountMinor = parseStatementAmount(cell, currency);
  if (amountMinor === null) return null;

  const time = parseStatementTime(firstCell(row, WALLET_TIME), now, 480);
  if (!time || time.minute === undefined) return null;
  const numberName = WALLET_NUMBER.find((name) => row.has(name));
  const counterparty = WALLET_COUNTERPARTY.map((name) => cleanStatementTitle(row.get(name))).find(Boolean);
  const goods = WALLET_GOODS.map((name) => cleanStatementTitle(row.get(name))).find(Boolean);
  return {
    ...time,
    title: counterparty || goods || (source === 'wechat' ? 'WeChat Pay' : 'Alipay'),
    currency,
    amountMinor,
    transactionId: cleanTransactionNumber(numberName ? row.get(numberName) : undefined),
  };
}

type DayOrder = 'dayFirst' | 'monthFirst' | null;
const NUMERIC_DATE = /^(\d{1,2})[./-](\d{1,2})[./-](\d{4})$/;

/** The day/month order all rows agree on, from rows whose numbers decide it. */
function paypalFileOrder(rows: Row[]): DayOrder {
  let dayFirst = false;
  let monthFirst = false;
  for (const row of rows) {
    const match = NUMERIC_DATE.exec((row.get('date') ?? '').trim());
    if (!match) continue;
    const a = Number(match[1]);
    const b = Number(match[2]);
    if (a >= 13 && a <= 31 && b >= 1 && b <= 12) dayFirst = true;
    if (b >= 13 && b <= 31 && a >= 1 && a <= 12) monthFirst = true;
  }
  return dayFirst === monthFirst ? null : dayFirst ? 'dayFirst' : 'monthFirst';
}

function paypalRow(row: Row, fileOrder: DayOrder, now: number): Draft | null {
  const gross = (row.get('gross') ?? '').trim();
  if (!gross.startsWith('-') || (row.get('status') ?? '').trim().toLowerCase() !== 'completed') return null;
  const type = (row.get('type') ?? '').trim().toLowerCase();
  if (isExcludedKind(type)) return null;
  const eventCode = row.get('transactioneventcode');
  if (eventCode !== undefined && eventCode.trim() !== '') {
    if (!PAYPAL_CODES.has(eventCode.trim().toUpperCase())) return null;
  } else if (!PAYPAL_TYPES.has(type)) {
    return null;
  }
  const time = (row.get('time') ?? '').trim();
  const offset = zoneOffsetOf(row.get('timezone'));
  if (!time || offset === null) return null;
  let date = (row.get('date') ?? '').trim();
  const numeric = NUMERIC_DATE.exec(date);
  if (numeric) {
    const a = Number(numeric[1]);
    const b = Number(numeric[2]);
    let order: DayOrder;
    if (a > 12) order = 'dayFirst';
    else if (b > 12 || numeric[1] === numeric[2]) order = 'monthFirst';
    else order = fileOrder;
    if (!order) return null;
    const [day, month] = order === 'dayFirst' ? [a, b] : [b, a];
    date = `${numeric[3]}-${pad2(month)}-${pad2(day)}`;
  }
  const parsed = parseStatementTime(`${date} ${time}`, now, offset);
  const currency = knownCode(row.get('currency'));
  if (!parsed || !currency) return null;
  const amountMinor = parseStatementAmount(gross.slice(1), currency);
  const transactionId = cleanTransactionNumber(row.get('transactionid'));
  if (amountMinor === null || !transactionId) return null;
  return {
    ...parsed,
    title: cleanStatementTitle(row.get('itemtitle')) || cleanStatementTitle(row.get('name')) || 'PayPal',
    currency,
    amountMinor,
    transactionId,
  };
}

function genericRow(row: Row, columns: GenericColumns, now: number): Draft | null {
  const amount = (row.get(columns.amount) ?? '').trim();
  const title = cleanStatementTitle(row.get(columns.title));
  if (!amount.startsWith('-') || !title) return null;
  const categoryCell = (row.get(columns.category) ?? '').trim();
  if (isExcludedKind(categoryCell) || isExcludedKind(row.get('type'))) return null;
  const status = (row.get('status') ?? '').trim().toLowerCase();
  if (status !== '' && status !== 'completed' && status !== 'paid' && status !== 'success') return null;
  const currency = knownCode(row.get(columns.currency));
  const time = parseStatementTime(row.get(columns.date), now);
  if (!currency || !time) return null;
  const amountMinor = parseStatementAmount(amount.slice(1), currency);
  if (amountMinor === null) return null;
  const draft: Draft = {
    ...time,
    title,
    currency,
    amountMinor,
    transactionId: cleanTransactionNumber(row.get('transactionid')) ?? cleanTransactionNumber(row.get('id')),
    category: (expenseCategories as readonly string[]).includes(categoryCell)
      ? (categoryCell as ExpenseCategory)
      : guessExpenseCategory(title, 'expense').category,
  };
  const note = stripGuard((row.get(columns.note) ?? '').trim()).slice(0, 500);
  if (note) draft.note = note;
  return draft;
}

// --- the reader ------------------------------------------------------------------------------

function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      bytes += 4;
      i += 1;
    } else bytes += 3;
  }
  return bytes;
}

interface Found {
  rows: string[][];
  headerIndex: number;
  header: string[];
  format: Format;
}

function findHeader(text: string, separator: string): Found {
  const rows = splitDelimited(text, separator);
  const limit = Math.min(rows.length, HEADER_SEARCH_ROWS);
  for (let index = 0; index < limit; index += 1) {
    const header = rows[index].map(headerName);
    const names = new Set(header.filter((name) => name !== ''));
    const format = matchFormat(names);
    if (!format) continue;
    if (names.size !== header.filter((name) => name !== '').length) throw new StatementImportError('format');
    if (rows.length - index - 1 > MAX_DATA_ROWS) throw new StatementImportError('tooLarge');
    return { rows, headerIndex: index, header, format };
  }
  throw new StatementImportError('format');
}

/** Reads a statement's text into expense candidates; throws StatementImportError for a file it cannot read. */
export function parseStatement(input: string, now: number): StatementImport {
  if (typeof input !== 'string') throw new StatementImportError('format');
  const text = input.startsWith('\uFEFF') ? input.slice(1) : input;
  if (text.length > MAX_TEXT || utf8Length(text) > MAX_TEXT) throw new StatementImportError('tooLarge');
  if (text.includes('\u0000') || text.includes('\uFFFD')) throw new StatementImportError('encoding');
  let found: Found | null = null;
  let failure: StatementImportError = new StatementImportError('format');
  for (const separator of [',', '\t', ';']) {
    if (!text.includes(separator)) continue;
    try {
      found = findHeader(text, separator);
      break;
    } catch (error) {
      if (error instanceof StatementImportError && error.code === 'format') failure = error;
      else throw error;
    }
  }
  if (!found) throw failure;

  const { rows, headerIndex, header, format } = found;
  const records: (Row | null)[] = rows.slice(headerIndex + 1).map((cells) => {
    if (cells.length !== header.length) return null;
    const row: Row = new Map();
    header.forEach((name, i) => {
      if (name !== '') row.set(name, cells[i]);
    });
    return row;
  });
  const fileOrder =
    format.source === 'paypal' ? paypalFileOrder(records.filter((row) => row !== null)) : null;
  const candidates: StatementCandidate[] = [];
  const rowKeys = new Map<string, number>();
  let skipped = 0;
  for (const row of records) {
    let draft: Draft | null = null;
    if (row) {
      if (format.source === 'paypal') draft = paypalRow(row, fileOrder, now);
      else if (format.source === 'generic') draft = genericRow(row, format.columns, now);
      else draft = walletRow(row, format.source, now);
    }
    if (!draft) {
      skipped += 1;
      continue;
    }
    let transactionId = draft.transactionId;
    if (!transactionId) {
      const key = `row:${JSON.stringify([draft.day, draft.minute ?? null, draft.currency, draft.amountMinor, draft.title])}`;
      const count = (rowKeys.get(key) ?? 0) + 1;
      rowKeys.set(key, count);
      transactionId = `${key}:${count}`;
    }
    const candidate: StatementCandidate = {
      day: draft.day,
      initialVersionAt: draft.initialVersionAt,
      title: draft.title,
      direction: 'expense',
      currency: draft.currency,
      amountMinor: draft.amountMinor,
      category: draft.category ?? guessExpenseCategory(draft.title, 'expense').category,
      source: 'payment',
      transactionId,
    };
    if (draft.minute !== undefined) candidate.minute = draft.minute;
    if (draft.note) candidate.note = draft.note;
    candidates.push(candidate);
  }
  return { source: format.source, candidates, skipped };
}
