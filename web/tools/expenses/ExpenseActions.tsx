// The action row: CSV export, statement import and the recurring panel's toggle.

import { Download, Repeat, Upload } from 'lucide-react';
import type { ChangeEvent } from 'react';
import type { ExpensesTexts } from './expensesTexts';
import styles from './ExpensesPage.module.css';

export interface ExpenseActionsProps {
  texts: ExpensesTexts;
  ruleCount: number;
  recurringOpen: boolean;
  onExport(): void;
  onImport(file: File): void;
  onToggleRecurring(): void;
}

export function ExpenseActions({ texts, ruleCount, recurringOpen, ...on }: ExpenseActionsProps) {
  const choose = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Reset first, so choosing the same file again is noticed.
    event.target.value = '';
    if (file) on.onImport(file);
  };
  return (
    <div className={styles.actions}>
      <button type="button" onClick={on.onExport}>
        <Download size={15} aria-hidden="true" />
        {texts.exportCsv}
      </button>
      <label className="import-file-btn">
        <Upload size={15} aria-hidden="true" />
        {texts.importStatement}
        <input type="file" accept=".csv,.txt" className={styles.fileInput} onChange={choose} />
      </label>
      <button
        type="button"
        aria-expanded={recurringOpen}
        aria-controls={recurringOpen ? 'expense-recurring-panel' : undefined}
        onClick={on.onToggleRecurring}
      >
        <Repeat size={15} aria-hidden="true" />
        {texts.recurring(ruleCount)}
      </button>
    </div>
  );
}
