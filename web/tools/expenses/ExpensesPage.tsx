// The expenses page: the month's entries and totals, the budget, adding and
// deleting entries, the home currency and currency mode, recurring rules, CSV
// export, statement import and a sync button. The page works on its own copy
// of the ledger and rule record and hands every changed one to its owner.

import { RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { localDayKeyOfTime, strictDayKey } from '../../model/dayKey';
import { downloadBlob } from '../../model/localAttachments';
import { guessExpenseCategory, type ExpenseDirection } from './categories';
import { formatMinorAmount, formatMoney, parseExpenseAmount } from './currency';
import { expenseCsv } from './expenseCsv';
import { ExpenseActions } from './ExpenseActions';
import { ExpenseBudgetBar } from './ExpenseBudgetBar';
import { ExpenseEntryForm, type EntryFormState } from './ExpenseEntryForm';
import { ExpenseMonthList } from './ExpenseMonthList';
import { exchangeExpenses, type ExpenseRequester } from './expenseSync';
import { expensesTexts } from './expensesTexts';
import {
  newExpenseId,
  normalizeExpenseLedger,
  putExpenseEntry,
  removeExpenseEntry,
  setCurrencyMode,
  setDefaultCurrency,
  setMonthlyBudget,
  type CurrencyMode,
  type ExpenseEntry,
  type ExpenseLedger,
} from './ledger';
import {
  materializeRecurringExpenses,
  newRecurringRuleId,
  normalizeRecurringExpenses,
  normalizeRecurringRule,
  type RecurringExpenses,
  type RecurringFrequency,
} from './recurring';
import { RecurringRulesPanel } from './RecurringRulesPanel';
import { parseStatement } from './statement';
import { importStatementCandidates, statementImportFeedback } from './statementEntries';
import { decodeStatementBytes, isStatementFileTooLarge } from './statementFile';
import { budgetStatus, monthSummary } from './summary';
import styles from './ExpensesPage.module.css';

export const expenseCurrencyChoices = [
  'CNY',
  'HKD',
  'TWD',
  'MOP',
  'JPY',
  'USD',
  'EUR',
  'GBP',
  'KRW',
  'SGD',
  'AUD',
  'CAD',
] as const;

export interface ExpensesPageProps {
  /** The cloud client; the sync button needs it and a user id. */
  cloud?: ExpenseRequester | null;
  locale: string;
  userId: string | null;
  cloudSyncEnabled: boolean;
  initialLedger: unknown;
  initialRecurring: unknown;
  onLedgerChange(ledger: ExpenseLedger): void;
  onRecurringChange(record: RecurringExpenses): void;
  /** The clock; the page reads it when it opens and at every change. */
  now?: () => number;
  /** Saves a file for the user; the browser's download by default. */
  download?: (blob: Blob, fileName: string) => void;
}

const DEFAULT_HOME_CURRENCY = 'TWD';

/** Newest day first; within a day the latest minute first and entries without a minute last. */
function monthEntries(ledger: ExpenseLedger, month: string): ExpenseEntry[] {
  return Object.values(ledger.entries)
    .filter((entry) => entry.day.startsWith(month))
    .sort(
      (a, b) =>
        (a.day < b.day ? 1 : a.day > b.day ? -1 : 0) ||
        (b.minute ?? -1) - (a.minute ?? -1) ||
        (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0) ||
        (a.id < b.id ? -1 : 1),
    );
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : '';
}

export function ExpensesPage(props: ExpensesPageProps) {
  const { locale, onLedgerChange, onRecurringChange } = props;
  const clock = props.now ?? Date.now;
  const texts = expensesTexts(locale);

  const [opened] = useState(() => {
    const at = clock();
    const rules = normalizeRecurringExpenses(props.initialRecurring);
    const ledger = materializeRecurringExpenses(normalizeExpenseLedger(props.initialLedger), rules, at);
    return { at, rules, ledger };
  });
  const [ledger, setLedger] = useState(opened.ledger);
  const [rules, setRules] = useState(opened.rules);
  const ledgerRef = useRef(opened.ledger);
  const rulesRef = useRef(opened.rules);
  const today = localDayKeyOfTime(opened.at);
  const homeCurrency = ledger.defaultCurrency ?? DEFAULT_HOME_CURRENCY;
  const mode: CurrencyMode = ledger.currencyMode ?? 'separate';

  const [month, setMonth] = useState(today.slice(0, 7));
  const [syncing, setSyncing] = useState(false);
  const [feedback, setFeedback] = useState('');
  const [error, setError] = useState('');
  const [form, setForm] = useState<EntryFormState>({
    direction: 'expense',
    amount: '',
    currency: homeCurrency,
    category: 'food',
    note: '',
    day: today,
  });
  const [budgetText, setBudgetText] = useState(() => {
    const budget = opened.ledger.monthlyBudget;
    return budget && budget.amountMinor > 0 ? formatMinorAmount(budget.amountMinor, budget.currency) : '';
  });
  const [recurringOpen, setRecurringOpen] = useState(false);
  const [ruleTitle, setRuleTitle] = useState('');
  const [ruleAmount, setRuleAmount] = useState('');
  const [ruleFrequency, setRuleFrequency] = useState<RecurringFrequency>('monthly');

  // A page left while a file was read or a sync was out hands nothing on: the page shown
  // now works on its own copy, which a late answer must not overwrite.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const commit = (next: ExpenseLedger) => {
    if (!mounted.current || next === ledgerRef.current) return;
    ledgerRef.current = next;
    setLedger(next);
    onLedgerChange(next);
  };
  const report = (text: string, failure = false) => {
    setFeedback(failure ? '' : text);
    setError(failure ? text : '');
  };

  const settings = useMemo(
    () => ({ currencyMode: mode, exchangeRates: ledger.exchangeRates }),
    [mode, ledger.exchangeRates],
  );
  const allEntries = useMemo(() => Object.values(ledger.entries), [ledger.entries]);
  const summary = useMemo(
    () => monthSummary(allEntries, month, homeCurrency, settings),
    [allEntries, month, homeCurrency, settings],
  );
  const budget = useMemo(
    () => budgetStatus(allEntries, month, ledger.monthlyBudget ?? null, settings),
    [allEntries, month, ledger.monthlyBudget, settings],
  );
  const listed = useMemo(() => monthEntries(ledger, month), [ledger, month]);
  const currencies = useMemo(() => {
    const list: string[] = [...expenseCurrencyChoices];
    for (const code of [homeCurrency, form.currency]) if (!list.includes(code)) list.push(code);
    return list;
  }, [homeCurrency, form.currency]);
  const ruleList = useMemo(() => Object.values(rules.rules), [rules]);

  const totalText = (total: number, others: readonly { currency: string; amountMinor: number }[]) =>
    [
      formatMoney(total, summary.primaryCurrency, locale),
      ...others.map((other) => formatMoney(other.amountMinor, other.currency, locale)),
    ].join(' + ');

  const addEntry = () => {
    const amount = parseExpenseAmount(form.amount, form.currency);
    if (amount === null || amount <= 0) {
      report(texts.invalidAmount, true);
      return;
    }
    // The date field takes any year the platform allows (0050, 20000): a day the ledger cannot
    // keep is refused here with the form left as typed, not reported as added and then dropped.
    if (strictDayKey(form.day) !== form.day) {
      report(texts.invalidDay, true);
      return;
    }
    const at = clock();
    const stamp = new Date(at).toISOString();
    commit(
      putExpenseEntry(
        ledgerRef.current,
        {
          id: newExpenseId(),
          day: form.day,
          direction: form.direction,
          amountMinor: amount,
          currency: form.currency,
          category: form.category,
          title: form.note.trim() || form.category,
          source: 'manual',
          createdAt: stamp,
          updatedAt: stamp,
        },
        at,
      ),
    );
    setForm((current) => ({ ...current, amount: '', note: '' }));
    report(texts.entryAdded);
  };

  const changeNote = (note: string) => {
    setForm((current) => {
      if (note.trim() === '') return { ...current, note };
      const guess = guessExpenseCategory(note, current.direction);
      return guess.guessed ? { ...current, note, category: guess.category } : { ...current, note };
    });
  };

  const changeDirection = (direction: ExpenseDirection) =>
    setForm((current) => ({ ...current, direction, category: direction === 'income' ? 'salary' : 'food' }));

  const setBudget = () => {
    const amount = parseExpenseAmount(budgetText.trim() === '' ? '0' : budgetText, homeCurrency) ?? 0;
    commit(
      setMonthlyBudget(
        ledgerRef.current,
        amount > 0 ? { amountMinor: amount, currency: homeCurrency } : null,
      ),
    );
    report(texts.budgetUpdated);
  };

  const exportCsv = () => {
    const csv = expenseCsv(Object.values(ledgerRef.current.entries), month, {
      ...texts.csv,
      categoryName: (category) => category,
    });
    (props.download ?? downloadBlob)(
      new Blob([csv], { type: 'text/csv;charset=utf-8' }),
      `quillora-expenses-${month}.csv`,
    );
  };

  const importFile = async (file: File) => {
    if (isStatementFileTooLarge(file.size)) {
      report(texts.fileTooLarge, true);
      return;
    }
    try {
      const text = decodeStatementBytes(new Uint8Array(await file.arrayBuffer()));
      const at = clock();
      const statement = parseStatement(text, at);
      const result = importStatementCandidates(
        ledgerRef.current,
        statement,
        ledgerRef.current.defaultCurrency ?? DEFAULT_HOME_CURRENCY,
        at,
      );
      commit(result.ledger);
      report(statementImportFeedback(locale, { ...result, source: statement.source }));
    } catch (failure) {
      report(errorMessage(failure) || texts.importFailed, true);
    }
  };

  const addRule = () => {
    const title = ruleTitle.trim();
    if (title === '') return;
    const amount = parseExpenseAmount(ruleAmount, homeCurrency);
    if (amount === null || amount <= 0) {
      report(texts.invalidAmount, true);
      return;
    }
    const at = clock();
    const day = localDayKeyOfTime(at);
    const guess = guessExpenseCategory(title, 'expense');
    const date = new Date(at);
    const rule = normalizeRecurringRule({
      id: newRecurringRuleId(at),
      title,
      direction: 'expense',
      amountMinor: amount,
      currency: homeCurrency,
      category: guess.guessed ? guess.category : 'housing',
      frequency: ruleFrequency,
      dayOfMonth: date.getDate(),
      dayOfWeek: date.getDay(),
      startDay: day,
      enabled: true,
      updatedAt: date.toISOString(),
    });
    if (!rule) {
      report(texts.invalidAmount, true);
      return;
    }
    const next: RecurringExpenses = {
      ...rulesRef.current,
      rules: { ...rulesRef.current.rules, [rule.id]: rule },
    };
    rulesRef.current = next;
    setRules(next);
    onRecurringChange(next);
    setRuleTitle('');
    setRuleAmount('');
    report('');
  };

  const sync = async () => {
    const { cloud, userId } = props;
    if (!cloud || !userId || !props.cloudSyncEnabled || syncing) return;
    setSyncing(true);
    report('');
    try {
      const apply = await exchangeExpenses({
        cloud,
        userId,
        read: () => ledgerRef.current,
        ensure: () => {
          if (!mounted.current) throw new Error(texts.syncFailed);
        },
      });
      commit(apply(ledgerRef.current));
      report(texts.synced);
    } catch (failure) {
      report(errorMessage(failure) || texts.syncFailed, true);
    } finally {
      setSyncing(false);
    }
  };

  return (
    <section className="cloud-panel cloud-page expenses-panel" aria-labelledby="expenses-heading">
      <header className={styles.heading}>
        <div>
          <h1 className="page-heading" id="expenses-heading">
            {texts.title}
          </h1>
          <p className={styles.totals} data-testid="expense-totals" dir="auto">
            {texts.out} {totalText(summary.expenseTotal, summary.otherExpenseTotals)} · {texts.in}{' '}
            {totalText(summary.incomeTotal, summary.otherIncomeTotals)}
          </p>
        </div>
        <div className={styles.headingTools}>
          <input
            type="month"
            className={styles.control}
            aria-label={texts.month}
            value={month}
            onChange={(event) => {
              if (/^\d{4}-\d{2}$/.test(event.target.value)) setMonth(event.target.value);
            }}
          />
          {props.cloud && props.userId && (
            <button
              type="button"
              aria-label={texts.sync}
              title={texts.sync}
              disabled={syncing}
              onClick={() => void sync()}
            >
              <RefreshCw size={16} aria-hidden="true" className={syncing ? styles.spinning : undefined} />
            </button>
          )}
        </div>
      </header>
      <ExpenseBudgetBar
        texts={texts}
        currencies={currencies}
        homeCurrency={homeCurrency}
        mode={mode}
        budgetText={budgetText}
        status={budget}
        onHomeCurrency={(code) => commit(setDefaultCurrency(ledgerRef.current, code))}
        onMode={(next) => commit(setCurrencyMode(ledgerRef.current, next))}
        onBudgetText={setBudgetText}
        onSetBudget={setBudget}
      />
      <ExpenseEntryForm
        texts={texts}
        currencies={currencies}
        form={form}
        onDirection={changeDirection}
        onChange={(patch) => setForm((current) => ({ ...current, ...patch }))}
        onNote={changeNote}
        onAdd={addEntry}
      />
      <ExpenseActions
        texts={texts}
        ruleCount={ruleList.length}
        recurringOpen={recurringOpen}
        onExport={exportCsv}
        onImport={(file) => void importFile(file)}
        onToggleRecurring={() => setRecurringOpen((open) => !open)}
      />
      {recurringOpen && (
        <RecurringRulesPanel
          texts={texts}
          locale={locale}
          rules={ruleList}
          title={ruleTitle}
          amount={ruleAmount}
          frequency={ruleFrequency}
          onTitle={setRuleTitle}
          onAmount={setRuleAmount}
          onFrequency={setRuleFrequency}
          onAdd={addRule}
        />
      )}
      <ExpenseMonthList
        texts={texts}
        locale={locale}
        entries={listed}
        onDelete={(id) => commit(removeExpenseEntry(ledgerRef.current, id, clock()))}
      />
      <p role="status" className={feedback ? 'cloud-feedback' : styles.quiet}>
        {feedback}
      </p>
      <p role="alert" className={error ? 'cloud-error' : styles.quiet}>
        {error}
      </p>
    </section>
  );
}
