// The form that adds one entry: direction, category, currency, amount, note and day.

import { categoriesOf, type ExpenseCategory, type ExpenseDirection } from './categories';
import type { ExpensesTexts } from './expensesTexts';
import styles from './ExpensesPage.module.css';

export interface EntryFormState {
  direction: ExpenseDirection;
  amount: string;
  currency: string;
  category: ExpenseCategory;
  note: string;
  day: string;
}

export interface ExpenseEntryFormProps {
  texts: ExpensesTexts;
  currencies: readonly string[];
  form: EntryFormState;
  onDirection(direction: ExpenseDirection): void;
  onChange(patch: Partial<EntryFormState>): void;
  onNote(note: string): void;
  onAdd(): void;
}

export function ExpenseEntryForm({ texts, currencies, form, ...on }: ExpenseEntryFormProps) {
  return (
    <form
      className={styles.row}
      onSubmit={(event) => {
        event.preventDefault();
        on.onAdd();
      }}
    >
      <select
        className={styles.control}
        aria-label={texts.direction}
        value={form.direction}
        onChange={(event) => on.onDirection(event.target.value as ExpenseDirection)}
      >
        <option value="expense">{texts.expense}</option>
        <option value="income">{texts.income}</option>
      </select>
      <select
        className={styles.control}
        aria-label={texts.category}
        value={form.category}
        onChange={(event) => on.onChange({ category: event.target.value as ExpenseCategory })}
      >
        {categoriesOf(form.direction).map((category) => (
          <option key={category} value={category}>
            {texts.categories[category] ?? category}
          </option>
        ))}
      </select>
      <select
        className={styles.control}
        aria-label={texts.currency}
        value={form.currency}
        onChange={(event) => on.onChange({ currency: event.target.value })}
      >
        {currencies.map((code) => (
          <option key={code} value={code}>
            {code}
          </option>
        ))}
      </select>
      <input
        className={`${styles.control} ${styles.amountField}`}
        inputMode="decimal"
        aria-label={texts.amount}
        placeholder={texts.amount}
        value={form.amount}
        onChange={(event) => on.onChange({ amount: event.target.value })}
      />
      <input
        className={`${styles.control} ${styles.noteField}`}
        aria-label={texts.note}
        placeholder={texts.note}
        value={form.note}
        onChange={(event) => on.onNote(event.target.value)}
      />
      <input
        type="date"
        className={styles.control}
        aria-label={texts.date}
        value={form.day}
        onChange={(event) => {
          if (event.target.value) on.onChange({ day: event.target.value });
        }}
      />
      <button type="submit" className="cloud-primary">
        {texts.add}
      </button>
    </form>
  );
}
