// The assistant's confirmed tool actions (expenses, diary days, wishes,
// anniversaries, check-ins), written through the tools' own model functions,
// which load with the tools' code on the first action rather than with the shell.

import { useCallback } from 'react';
import {
  applyToolAction as runToolAction,
  hasToolApplier,
  type ToolAction,
  type ToolModels,
} from '../actions/toolActions';
import {
  ACTION_FAILED_EN,
  ACTION_FAILED_ZH,
  updateOwnerAccount,
  useLatestContext,
  type DataActionContext,
} from './dataActionSupport';
import { pick } from './texts';

let toolModels: Promise<ToolModels> | null = null;

/**
 * The personal tools' model functions that the assistant's tool actions write through, loaded with
 * the tools' code on the first action rather than with the shell. A failed load is tried again next time.
 */
export function loadToolModels(): Promise<ToolModels> {
  toolModels ??= Promise.all([
    import('../../tools/expenses'),
    import('../../tools/diary'),
    import('../../tools/wishlist'),
    import('../../tools/lifeTools'),
    import('../../tools/habits'),
  ]).then(
    ([expenses, diary, wishlist, lifeTools, habits]): ToolModels => ({
      newExpenseId: expenses.newExpenseId,
      parseExpenseAmount: expenses.parseExpenseAmount,
      normalizeExpenseCategory: expenses.normalizeExpenseCategory,
      normalizeExpenseLedger: expenses.normalizeExpenseLedger,
      putExpenseEntry: expenses.putExpenseEntry,
      normalizeDiary: diary.normalizeDiary,
      setDiaryEntry: diary.setDiaryEntry,
      wishCategories: wishlist.wishCategories,
      normalizeWish: wishlist.normalizeWish,
      normalizeWishlist: wishlist.normalizeWishlist,
      normalizeAnniversary: lifeTools.normalizeAnniversary,
      normalizeAnniversaries: lifeTools.normalizeAnniversaries,
      addCheckIn: habits.addCheckIn,
    }),
    (error: unknown) => {
      toolModels = null;
      throw error;
    },
  );
  return toolModels;
}

export function useToolActions(
  context: Pick<DataActionContext, 'store' | 'locale' | 'showNotice' | 'setPage' | 'openDiaryTab' | 'now'>,
) {
  const { ref, doc } = useLatestContext(context);

  /**
   * The assistant's confirmed tool action: true when the shell has an applier for its type. The
   * notice is cleared at once; the change is made once the tools' models are loaded, on the owner of
   * the moment of confirming (another owner by then leaves everything as it is), and a refusal shows
   * the action notice. Actions confirmed together are applied in the order they were handed over.
   */
  const applyToolAction = useCallback(
    (action: ToolAction): boolean => {
      if (!hasToolApplier(action.type)) return false;
      ref.current.showNotice('');
      const owner = doc().owner;
      const failed = () =>
        ref.current.showNotice(pick(ref.current.locale, ACTION_FAILED_ZH, ACTION_FAILED_EN));
      loadToolModels().then((models) => {
        const { store, now, setPage, openDiaryTab } = ref.current;
        const document = doc();
        if (document.owner !== owner) return;
        const context = { now: now(), permissions: document.settings.assistantPermissions, models };
        let outcome: ReturnType<typeof runToolAction> = null;
        try {
          updateOwnerAccount(store, owner, (account) => {
            outcome = runToolAction(account, action, context);
            return outcome?.kind === 'account' ? outcome.account : account;
          });
        } catch {
          failed();
          return;
        }
        const result = outcome as ReturnType<typeof runToolAction>;
        if (result?.kind !== 'open') return;
        if (result.diaryTab) openDiaryTab?.();
        setPage(result.page);
      }, failed);
      return true;
    },
    [doc, ref],
  );

  return { applyToolAction };
}
