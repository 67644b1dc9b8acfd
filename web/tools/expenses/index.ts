// The expense ledger's model: currencies and amounts, entries and their sync
// rows, summaries, recurring rules, statement import and CSV export.

export * from './categories';
export * from './currency';
export * from './ledger';
export * from './summary';
export * from './recurring';
export * from './statement';
export * from './statementEntries';
export * from './expenseCsv';
export * from './statementFile';
