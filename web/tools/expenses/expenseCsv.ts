// The month's entries as a CSV file that spreadsheets open as UTF-8 and that
// this program's statement import reads back.

import type { ExpenseCategory } from './categories';
import { formatMinorAmount } from './currency';
import type { ExpenseEntry } from './ledger';

export interface ExpenseCsvLabels {
  date: string;
  category: string;
  title: string;
  amount: string;
  currency: string;
  note: string;
  categoryName: (category: ExpenseCategory) => string;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** A cell a spreadsheet will not run as a formula, quoted when it needs to be. */
export function csvCell(text: string, guard = true): string {
  const value = guard && /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
  return /[",\r\n]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

const textOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function expenseCsv(
  entries: readonly ExpenseEntry[],
  month: string,
  labels: ExpenseCsvLabels,
): string {
  const rows = entries
    .filter((entry) => entry.day.startsWith(month))
    .sort(
      (a, b) =>
        textOrder(a.day, b.day) || (a.minute ?? -1) - (b.minute ?? -1) || textOrder(a.createdAt, b.createdAt),
    )
    .map((entry) => {
      const date =
        entry.minute === undefined
          ? entry.day
          : `${entry.day} ${pad2(Math.floor(entry.minute / 60))}:${pad2(entry.minute % 60)}`;
      const amount = `${entry.direction === 'expense' ? '-' : ''}${formatMinorAmount(entry.amountMinor, entry.currency)}`;
      return [
        csvCell(date),
        csvCell(labels.categoryName(entry.category)),
        csvCell(entry.title),
        csvCell(amount, false),
        csvCell(entry.currency),
        csvCell(entry.note ?? ''),
      ].join(',');
    });
  const head = [labels.date, labels.category, labels.title, labels.amount, labels.currency, labels.note]
    .map((label) => csvCell(label))
    .join(',');
  return `\uFEFF${[head, ...rows].map((line) => `${line}\r\n`).join('')}`;
}
