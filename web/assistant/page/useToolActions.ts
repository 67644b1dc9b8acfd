import { useState } from 'react';
import { cloudError, cloudErrorText } from '../../cloud';
import type { AssistantPermissions } from '../../model/workspace';
import { copy } from './copy';
import { toolActionPermission, type PageToolAction } from './reviewItems';
import type { AssistantOperation } from './useAssistantOperation';

/** The other pages' records a reply proposes (an expense, a memo, ...), waiting for the user's word. */
export interface ToolActions {
  actions: PageToolAction[];
  /** shows a reply's proposals, when the shell can apply them */
  offer(actions: PageToolAction[]): void;
  discard(): void;
  confirm(): void;
}

interface ToolOptions {
  onToolAction: ((action: PageToolAction) => void) | undefined;
  locale: string;
  /** signed in, with consent */
  allowed: boolean;
  permissions: AssistantPermissions;
  operation: AssistantOperation;
}

/** A reply's tool actions, handed to the shell's appliers once confirmed with the permissions on. */
export function useToolActions({
  onToolAction,
  locale,
  allowed,
  permissions,
  operation,
}: ToolOptions): ToolActions {
  const [actions, setActions] = useState<PageToolAction[]>([]);

  const confirm = () => {
    if (operation.busy || !allowed || !onToolAction) return;
    const refused = actions.some((action) => {
      const name = toolActionPermission(action.type);
      return name !== null && !permissions[name];
    });
    operation.setError('');
    if (refused) {
      operation.setError(cloudErrorText(locale, cloudError('consent')));
      return;
    }
    for (const action of actions) onToolAction(action);
    setActions([]);
    operation.setNotice(copy(locale, 'actionsApplied'));
  };

  return {
    actions,
    offer: (offered) => {
      if (offered.length > 0 && onToolAction) setActions(offered);
    },
    discard: () => setActions([]),
    confirm,
  };
}
