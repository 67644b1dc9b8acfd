// Statement candidates into the ledger. Each entry's id is derived from the
// statement's source and transaction number, so importing the same statement
// again (on this or another device) finds the entries it already made, and an
// imported entry the user deleted stays deleted.

import { zhTemplate } from '../../i18n';
import { hasOwn } from '../../model/util';
import { cleanCurrencyCode, type CurrencyCode } from './currency';
import { putExpenseEntry, type ExpenseLedger } from './ledger';
import { derivedExpenseId } from './recurring';
import type { StatementCandidate, StatementImport, StatementSource } from './statement';

export function statementEntryId(source: StatementSource, transactionId: string): string {
  return derivedExpenseId(`ql-stmt-exp:${source}:${transactionId}`);
}

export interface StatementIntoLedger {
  ledger: ExpenseLedger;
  imported: number;
  alreadyImported: number;
}

/** Puts every candidate not imported before; counts both kinds. */
export function importStatementCandidates(
  ledger: ExpenseLedger,
  statement: StatementImport,
  homeCurrency: CurrencyCode,
  now: number,
): StatementIntoLedger {
  let next = ledger;
  let imported = 0;
  let alreadyImported = 0;
  for (const candidate of statement.candidates as StatementCandidate[]) {
    const id = statementEntryId(statement.source, candidate.transactionId);
    if (hasOwn(next.entries, id) || hasOwn(next.cleared, id)) {
      alreadyImported += 1;
      continue;
    }
    const after = putExpenseEntry(
      next,
      {
        id,
        day: candidate.day,
        minute: candidate.minute,
        direction: candidate.direction,
        amountMinor: candidate.amountMinor,
        currency: cleanCurrencyCode(candidate.currency) ?? homeCurrency,
        category: candidate.category,
        title: candidate.title,
        note: candidate.note,
        source: candidate.source,
        createdAt: candidate.initialVersionAt,
        updatedAt: candidate.initialVersionAt,
      },
      now,
    );
    if (after !== next) imported += 1;
    next = after;
  }
  return { ledger: next, imported, alreadyImported };
}

/** The import's feedback line, naming what was skipped as imported before. */
export function statementImportFeedback(
  locale: string,
  result: { imported: number; alreadyImported: number; source: StatementSource },
): string {
  const chinese = locale.startsWith('zh');
  const zh = zhTemplate(locale);
  const base = chinese
    ? zh`已匯入 ${result.imported} 筆（${result.source}）`
    : `Imported ${result.imported} (${result.source})`;
  if (result.alreadyImported === 0) return base;
  return chinese
    ? zh`${base}，${result.alreadyImported} 筆先前已匯入`
    : `${base}; ${result.alreadyImported} already imported`;
}
