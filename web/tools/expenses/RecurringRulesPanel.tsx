// The recurring rules: a form for a new rule and one line per rule.

import { formatMoney } from './currency';
import type { RecurringExpenseRule, RecurringFrequency } from './recurring';
import type { ExpensesTexts } from './expensesTexts';
import styles from './ExpensesPage.module.css';

export interface RecurringRulesPanelProps {
  texts: ExpensesTexts;
  locale: string;
  rules: readonly RecurringExpenseRule[];
  title: string;
  amount: string;
  frequency: RecurringFrequency;
  onTitle(text: string): void;
  onAmount(text: string): void;
  onFrequency(frequency: RecurringFrequency): void;
  onAdd(): void;
}

export function RecurringRulesPanel({ texts, locale, rules, ...props }: RecurringRulesPanelProps) {
  const frequencyText: Record<RecurringFrequency, string> = {
    monthly: texts.monthly,
    weekly: texts.weekly,
    yearly: texts.yearly,
  };
  return (
    <section
      className={styles.recurring}
      id="expense-recurring-panel"
      aria-label={texts.recurring(rules.length)}
    >
      <form
        className={styles.row}
        onSubmit={(event) => {
          event.preventDefault();
          props.onAdd();
        }}
      >
        <input
          className={`${styles.control} ${styles.noteField}`}
          aria-label={texts.ruleTitle}
          placeholder={texts.ruleTitle}
          value={props.title}
          onChange={(event) => props.onTitle(event.target.value)}
        />
        <input
          className={`${styles.control} ${styles.amountField}`}
          inputMode="decimal"
          aria-label={texts.amount}
          placeholder={texts.amount}
          value={props.amount}
          onChange={(event) => props.onAmount(event.target.value)}
        />
        <select
          className={styles.control}
          aria-label={texts.frequency}
          value={props.frequency}
          onChange={(event) => props.onFrequency(event.target.value as RecurringFrequency)}
        >
          <option value="monthly">{texts.monthly}</option>
          <option value="weekly">{texts.weekly}</option>
          <option value="yearly">{texts.yearly}</option>
        </select>
        <button type="submit" disabled={props.title.trim() === ''}>
          {texts.addRule}
        </button>
      </form>
      {rules.length > 0 && (
        <ul className="expense-list">
          {rules.map((rule) => (
            <li key={rule.id} className="expense-row">
              <span>
                {rule.title} · {frequencyText[rule.frequency]}
              </span>
              <strong>{formatMoney(rule.amountMinor, rule.currency, locale)}</strong>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
