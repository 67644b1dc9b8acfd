// The month's entries, newest first, each with its signed amount and a delete button.

import { Trash2 } from 'lucide-react';
import { formatMoney } from './currency';
import type { ExpenseEntry } from './ledger';
import type { ExpensesTexts } from './expensesTexts';

export interface ExpenseMonthListProps {
  texts: ExpensesTexts;
  locale: string;
  entries: readonly ExpenseEntry[];
  onDelete(id: string): void;
}

export function ExpenseMonthList({ texts, locale, entries, onDelete }: ExpenseMonthListProps) {
  if (entries.length === 0)
    return (
      <p className="cloud-empty" dir="auto">
        {texts.empty}
      </p>
    );
  return (
    <ul className="expense-list" aria-label={texts.title}>
      {entries.map((entry) => (
        <li key={entry.id} className="expense-row">
          <span>
            {entry.day} · {texts.categories[entry.category] ?? entry.category}
            {entry.title ? ` · ${entry.title}` : ''}
          </span>
          <strong>
            {entry.direction === 'income' ? '+' : '-'}
            {formatMoney(entry.amountMinor, entry.currency, locale)}
          </strong>
          <div>
            <button
              type="button"
              className="cloud-danger"
              aria-label={texts.deleteEntry}
              title={texts.deleteEntry}
              onClick={() => onDelete(entry.id)}
            >
              <Trash2 size={15} aria-hidden="true" />
            </button>
          </div>
        </li>
      ))}
    </ul>
  );
}
