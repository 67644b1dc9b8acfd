// i18n-zh: inline-texts
// The expenses page's own texts: Traditional Chinese for every "zh" locale
// (through the Simplified phrase table for Simplified locales), English for all
// others. The labels that only assistive technology reads (month, home
// currency, rate mode, delete) are the same in every locale.

import { isSimplifiedChinese, localizeZh, zhTemplate } from '../../i18n';

export interface ExpensesTexts {
  title: string;
  out: string;
  in: string;
  month: string;
  sync: string;
  homeCurrency: string;
  rateMode: string;
  monthlyBudget: string;
  setBudget: string;
  budgetUsed: string;
  direction: string;
  expense: string;
  income: string;
  category: string;
  currency: string;
  amount: string;
  note: string;
  date: string;
  add: string;
  exportCsv: string;
  importStatement: string;
  recurring: (count: number) => string;
  ruleTitle: string;
  frequency: string;
  monthly: string;
  weekly: string;
  yearly: string;
  addRule: string;
  deleteEntry: string;
  empty: string;
  invalidAmount: string;
  invalidDay: string;
  entryAdded: string;
  budgetUpdated: string;
  fileTooLarge: string;
  importFailed: string;
  synced: string;
  syncFailed: string;
  csv: { date: string; category: string; title: string; amount: string; currency: string; note: string };
  /** the names of the stored category keys and currency modes */
  categories: Readonly<Record<string, string>>;
  modes: Readonly<Record<string, string>>;
}

// [key, Traditional Chinese, English]: the stored keys stay; these are what the selects show.
const CATEGORY_NAMES: ReadonlyArray<readonly [string, string, string]> = [
  ['food', '餐飲', 'Food'],
  ['transport', '交通', 'Transport'],
  ['shopping', '購物', 'Shopping'],
  ['daily', '日用品', 'Daily needs'],
  ['fun', '娛樂', 'Fun'],
  ['housing', '居住', 'Housing'],
  ['health', '醫療保健', 'Health'],
  ['learning', '學習', 'Learning'],
  ['social', '社交', 'Social'],
  ['other', '其他', 'Other'],
  ['salary', '薪資', 'Salary'],
  ['bonus', '獎金', 'Bonus'],
  ['gift', '禮金', 'Gift'],
  ['refund', '退款', 'Refund'],
  ['sideJob', '副業', 'Side job'],
  ['otherIncome', '其他收入', 'Other income'],
];

const MODE_NAMES: ReadonlyArray<readonly [string, string, string]> = [
  ['separate', '各幣別分開', 'Each currency apart'],
  ['budgetOnly', '僅預算換算', 'Convert for the budget'],
  ['all', '全部換算', 'Convert everything'],
];

const names = (
  rows: ReadonlyArray<readonly [string, string, string]>,
  name: (row: readonly [string, string, string]) => string,
) => Object.fromEntries(rows.map((row) => [row[0], name(row)]));

/** The Chinese texts; a Simplified locale gets each one through the phrase table. */
function chineseTexts(locale: string): ExpensesTexts {
  const t = (text: string) => localizeZh(locale, text);
  const zh = zhTemplate(locale);
  return {
    title: t('記帳與預算'),
    out: t('支出'),
    in: t('收入'),
    month: 'Month',
    sync: t('同步記帳'),
    homeCurrency: 'Home currency',
    rateMode: 'Rate mode',
    monthlyBudget: t('月預算'),
    setBudget: t('設預算'),
    budgetUsed: t('預算已用'),
    direction: t('收支'),
    expense: t('支出'),
    income: t('收入'),
    category: t('分類'),
    currency: t('幣別'),
    amount: t('金額'),
    note: t('品項備註'),
    date: t('日期'),
    add: t('記一筆'),
    exportCsv: t('匯出 CSV'),
    importStatement: t('匯入帳單 (微信/支付寶/PayPal/CSV)'),
    recurring: (count) => zh`週期記帳 (${count})`,
    ruleTitle: t('固定扣款名稱'),
    frequency: t('頻率'),
    monthly: t('每月'),
    weekly: t('每週'),
    yearly: t('每年'),
    addRule: t('新增規則'),
    deleteEntry: 'Delete',
    empty: t('本月還沒有紀錄'),
    invalidAmount: t('請輸入有效金額'),
    invalidDay: t('請選擇有效日期'),
    entryAdded: t('已新增紀錄'),
    budgetUpdated: t('預算已更新'),
    fileTooLarge: t('檔案需小於 1MB'),
    importFailed: t('匯入失敗'),
    synced: t('記帳已同步'),
    syncFailed: t('同步失敗'),
    // The exported file's column labels: part of the file format, the same in both scripts.
    csv: { date: '日期', category: '分類', title: '標題', amount: '金額', currency: '幣別', note: '備註' },
    categories: names(CATEGORY_NAMES, (row) => t(row[1])),
    modes: names(MODE_NAMES, (row) => t(row[1])),
  };
}

const en: ExpensesTexts = {
  title: 'Expenses & Budgets',
  out: 'Out',
  in: 'In',
  month: 'Month',
  sync: 'Sync expenses',
  homeCurrency: 'Home currency',
  rateMode: 'Rate mode',
  monthlyBudget: 'Monthly budget',
  setBudget: 'Set',
  budgetUsed: 'Budget used',
  direction: 'Direction',
  expense: 'Expense',
  income: 'Income',
  category: 'Category',
  currency: 'Currency',
  amount: 'Amount',
  note: 'Note',
  date: 'Date',
  add: 'Add',
  exportCsv: 'Export CSV',
  importStatement: 'Import Statement',
  recurring: (count) => `Recurring (${count})`,
  ruleTitle: 'Rule title',
  frequency: 'Frequency',
  monthly: 'Monthly',
  weekly: 'Weekly',
  yearly: 'Yearly',
  addRule: 'Add rule',
  deleteEntry: 'Delete',
  empty: 'No entries this month',
  invalidAmount: 'Enter a valid amount',
  invalidDay: 'Choose a valid date',
  entryAdded: 'Entry added',
  budgetUpdated: 'Budget updated',
  fileTooLarge: 'File must be under 1MB',
  importFailed: 'Import failed',
  synced: 'Expenses synced',
  syncFailed: 'Sync failed',
  csv: {
    date: 'Date',
    category: 'Category',
    title: 'Title',
    amount: 'Amount',
    currency: 'Currency',
    note: 'Note',
  },
  categories: names(CATEGORY_NAMES, (row) => row[2]),
  modes: names(MODE_NAMES, (row) => row[2]),
};

const chinese = new Map<string, ExpensesTexts>();

export function expensesTexts(locale: string): ExpensesTexts {
  if (!locale.toLowerCase().startsWith('zh')) return en;
  const key = isSimplifiedChinese(locale) ? 'zh-Hans' : 'zh-Hant';
  let texts = chinese.get(key);
  if (!texts) chinese.set(key, (texts = chineseTexts(locale)));
  return texts;
}
