// Month totals, category totals and the budget status of a ledger's entries.

import type { ExpenseCategory } from './categories';
import { convertAmount, type CurrencyCode, type ExchangeRates } from './currency';
import type { CurrencyMode, ExpenseEntry, MoneyAmount } from './ledger';

export interface SummarySettings {
  currencyMode?: CurrencyMode;
  exchangeRates?: ExchangeRates | null;
}

export interface CategoryTotal {
  category: ExpenseCategory;
  amountMinor: number;
}

export interface CurrencyTotal {
  currency: CurrencyCode;
  amountMinor: number;
}

export interface ExpenseSummary {
  expenses: ExpenseEntry[];
  incomes: ExpenseEntry[];
  primaryCurrency: CurrencyCode;
  expenseTotal: number;
  otherExpenseTotals: CurrencyTotal[];
  incomeTotal: number;
  otherIncomeTotals: CurrencyTotal[];
  balance: number;
  topCategories: CategoryTotal[];
  hasConverted?: true;
}

export interface DayTotal {
  day: string;
  expenseMinor: number;
  incomeMinor: number;
  count: number;
}

export interface MonthSummary extends ExpenseSummary {
  days: DayTotal[];
  categories: CategoryTotal[];
  month: string;
}

export interface BudgetStatus {
  budgetMinor: number;
  currency: CurrencyCode;
  spentMinor: number;
  remainingMinor: number;
  ratio: number;
  over: boolean;
  convertedCount?: number;
}

const textOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Entries by minute (none first), then creation time, then id. */
export function orderExpenseEntries(entries: readonly ExpenseEntry[]): ExpenseEntry[] {
  return [...entries].sort(
    (a, b) =>
      (a.minute ?? -1) - (b.minute ?? -1) || textOrder(a.createdAt, b.createdAt) || textOrder(a.id, b.id),
  );
}

/** The entry's amount counted in the currency: as it is, converted (mode "all"), or null (stays in its own). */
function amountIn(entry: ExpenseEntry, currency: CurrencyCode, settings: SummarySettings) {
  if (entry.currency === currency) return { amount: entry.amountMinor, converted: false };
  if (settings.currencyMode !== 'all') return null;
  const amount = convertAmount(entry.amountMinor, entry.currency, currency, settings.exchangeRates);
  return amount === null ? null : { amount, converted: true };
}

export function categoryTotals(
  entries: readonly ExpenseEntry[],
  currency: CurrencyCode,
  settings: SummarySettings,
): CategoryTotal[] {
  const totals = new Map<ExpenseCategory, number>();
  for (const entry of entries) {
    if (entry.direction !== 'expense') continue;
    const counted = amountIn(entry, currency, settings);
    if (counted) totals.set(entry.category, (totals.get(entry.category) ?? 0) + counted.amount);
  }
  return [...totals]
    .map(([category, amountMinor]) => ({ category, amountMinor }))
    .sort((a, b) => b.amountMinor - a.amountMinor || textOrder(a.category, b.category));
}

function summarize(
  entries: readonly ExpenseEntry[],
  currency: CurrencyCode,
  settings: SummarySettings,
): ExpenseSummary {
  const ordered = orderExpenseEntries(entries);
  let primaryCurrency = currency;
  if (
    ordered.length > 0 &&
    !ordered.some((entry) => entry.currency === currency) &&
    !(settings.currencyMode === 'all' && ordered.some((entry) => amountIn(entry, currency, settings)))
  ) {
    primaryCurrency = ordered[0].currency;
  }
  let hasConverted = false;
  const totals = (list: ExpenseEntry[]) => {
    let total = 0;
    const others = new Map<CurrencyCode, number>();
    for (const entry of list) {
      const counted = amountIn(entry, primaryCurrency, settings);
      if (counted) {
        total += counted.amount;
        hasConverted ||= counted.converted;
      } else {
        others.set(entry.currency, (others.get(entry.currency) ?? 0) + entry.amountMinor);
      }
    }
    const other = [...others]
      .map(([code, amountMinor]) => ({ currency: code, amountMinor }))
      .sort((a, b) => textOrder(a.currency, b.currency));
    return { total, other };
  };
  const expenses = ordered.filter((entry) => entry.direction === 'expense');
  const incomes = ordered.filter((entry) => entry.direction === 'income');
  const out = totals(expenses);
  const income = totals(incomes);
  const summary: ExpenseSummary = {
    expenses,
    incomes,
    primaryCurrency,
    expenseTotal: out.total,
    otherExpenseTotals: out.other,
    incomeTotal: income.total,
    otherIncomeTotals: income.other,
    balance: income.total - out.total,
    topCategories: categoryTotals(ordered, primaryCurrency, settings).slice(0, 3),
  };
  if (hasConverted) summary.hasConverted = true;
  return summary;
}

/** Totals of one month ("YYYY-MM") in the requested currency, with per-day and per-category totals. */
export function monthSummary(
  entries: readonly ExpenseEntry[],
  month: string,
  currency: CurrencyCode,
  settings: SummarySettings = {},
): MonthSummary {
  const inMonth = entries.filter((entry) => entry.day.startsWith(month));
  const summary = summarize(inMonth, currency, settings);
  const days = new Map<string, DayTotal>();
  for (const entry of inMonth) {
    const day = days.get(entry.day) ?? { day: entry.day, expenseMinor: 0, incomeMinor: 0, count: 0 };
    day.count += 1;
    const counted = amountIn(entry, summary.primaryCurrency, settings);
    if (counted) {
      if (entry.direction === 'expense') day.expenseMinor += counted.amount;
      else day.incomeMinor += counted.amount;
    }
    days.set(entry.day, day);
  }
  return {
    ...summary,
    days: [...days.values()].sort((a, b) => textOrder(a.day, b.day)),
    categories: categoryTotals(inMonth, summary.primaryCurrency, settings),
    month,
  };
}

/** How much of a month's budget is spent; null without a budget. */
export function budgetStatus(
  entries: readonly ExpenseEntry[],
  month: string,
  budget: MoneyAmount | null | undefined,
  settings: SummarySettings = {},
): BudgetStatus | null {
  if (!budget || !(budget.amountMinor > 0)) return null;
  const converting = settings.currencyMode === 'budgetOnly' || settings.currencyMode === 'all';
  let spent = 0;
  let convertedCount = 0;
  for (const entry of entries) {
    if (entry.direction !== 'expense' || !entry.day.startsWith(month)) continue;
    if (entry.currency === budget.currency) {
      spent += entry.amountMinor;
    } else if (converting) {
      const amount = convertAmount(
        entry.amountMinor,
        entry.currency,
        budget.currency,
        settings.exchangeRates,
      );
      if (amount !== null) {
        spent += amount;
        convertedCount += 1;
      }
    }
  }
  const remaining = budget.amountMinor - spent;
  const status: BudgetStatus = {
    budgetMinor: budget.amountMinor,
    currency: budget.currency,
    spentMinor: spent,
    remainingMinor: remaining,
    ratio: Math.min(1, spent / budget.amountMinor),
    over: remaining < 0,
  };
  if (convertedCount > 0) status.convertedCount = convertedCount;
  return status;
}
