// The expense ledger: currencies and amounts, entries and their sync rows,
// summaries, recurring rules, statement import and CSV export, the exchange
// with the backend (the sync cycle's expense pass) and the expenses page.

export * from './categories';
export * from './currency';
export * from './ledger';
export * from './summary';
export * from './recurring';
export * from './statement';
export * from './statementEntries';
export * from './expenseCsv';
export * from './statementFile';
export * from './expenseSync';
export { ExpensesPage, expenseCurrencyChoices, type ExpensesPageProps } from './ExpensesPage';
export { ExpensesPageModule, type ExpensesPageModuleProps } from './ExpensesPageModule';
