// The budget bar: home currency, currency mode, the monthly budget and how much of it is used.

import type { BudgetStatus } from './summary';
import type { CurrencyMode } from './ledger';
import type { ExpensesTexts } from './expensesTexts';
import styles from './ExpensesPage.module.css';

export const currencyModes: readonly CurrencyMode[] = ['separate', 'budgetOnly', 'all'];

export interface ExpenseBudgetBarProps {
  texts: ExpensesTexts;
  currencies: readonly string[];
  homeCurrency: string;
  mode: CurrencyMode;
  budgetText: string;
  status: BudgetStatus | null;
  onHomeCurrency(code: string): void;
  onMode(mode: CurrencyMode): void;
  onBudgetText(text: string): void;
  onSetBudget(): void;
}

export function ExpenseBudgetBar(props: ExpenseBudgetBarProps) {
  const { texts, status } = props;
  const percent = status ? Math.round(status.ratio * 100) : 0;
  return (
    <section className={styles.row}>
      <select
        className={styles.control}
        aria-label={texts.homeCurrency}
        value={props.homeCurrency}
        onChange={(event) => props.onHomeCurrency(event.target.value)}
      >
        {props.currencies.map((code) => (
          <option key={code} value={code}>
            {code}
          </option>
        ))}
      </select>
      <select
        className={styles.control}
        aria-label={texts.rateMode}
        value={props.mode}
        onChange={(event) => props.onMode(event.target.value as CurrencyMode)}
      >
        {currencyModes.map((mode) => (
          <option key={mode} value={mode}>
            {texts.modes[mode] ?? mode}
          </option>
        ))}
      </select>
      <form
        className={styles.inline}
        onSubmit={(event) => {
          event.preventDefault();
          props.onSetBudget();
        }}
      >
        <input
          className={`${styles.control} ${styles.amountField} ${styles.budgetField}`}
          inputMode="decimal"
          aria-label={texts.monthlyBudget}
          placeholder={texts.monthlyBudget}
          value={props.budgetText}
          onChange={(event) => props.onBudgetText(event.target.value)}
        />
        <button type="submit">{texts.setBudget}</button>
      </form>
      {status && (
        <div className={styles.budgetUse}>
          <div
            className={styles.budgetTrack}
            role="progressbar"
            aria-label={texts.budgetUsed}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <div
              className={status.over ? `${styles.budgetFill} ${styles.over}` : styles.budgetFill}
              style={{ width: `${percent}%` }}
            />
          </div>
          <span
            className={status.over ? styles.over : undefined}
            data-over={status.over ? 'true' : undefined}
          >
            {percent}%
          </span>
        </div>
      )}
    </section>
  );
}
