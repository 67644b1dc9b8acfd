// The expenses page's own texts: Traditional Chinese for every "zh" locale,
// English for all others. The labels that only assistive technology reads
// (month, home currency, rate mode, delete) are the same in every locale.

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
  entryAdded: string;
  budgetUpdated: string;
  fileTooLarge: string;
  importFailed: string;
  synced: string;
  syncFailed: string;
  csv: { date: string; category: string; title: string; amount: string; currency: string; note: string };
}

const zh: ExpensesTexts = {
  title: '記帳與預算',
  out: '支出',
  in: '收入',
  month: 'Month',
  sync: '同步記帳',
  homeCurrency: 'Home currency',
  rateMode: 'Rate mode',
  monthlyBudget: '月預算',
  setBudget: '設預算',
  budgetUsed: '預算已用',
  direction: '收支',
  expense: '支出',
  income: '收入',
  category: '分類',
  currency: '幣別',
  amount: '金額',
  note: '品項備註',
  date: '日期',
  add: '記一筆',
  exportCsv: '匯出 CSV',
  importStatement: '匯入帳單 (微信/支付寶/PayPal/CSV)',
  recurring: (count) => `週期記帳 (${count})`,
  ruleTitle: '固定扣款名稱',
  frequency: '頻率',
  monthly: '每月',
  weekly: '每週',
  yearly: '每年',
  addRule: '新增規則',
  deleteEntry: 'Delete',
  empty: '本月還沒有紀錄',
  invalidAmount: '請輸入有效金額',
  entryAdded: '已新增紀錄',
  budgetUpdated: '預算已更新',
  fileTooLarge: '檔案需小於 1MB',
  importFailed: '匯入失敗',
  synced: '記帳已同步',
  syncFailed: '同步失敗',
  csv: { date: '日期', category: '分類', title: '標題', amount: '金額', currency: '幣別', note: '備註' },
};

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
};

export function expensesTexts(locale: string): ExpensesTexts {
  return locale.toLowerCase().startsWith('zh') ? zh : en;
}
