import { useContext } from 'react';
import type { LocalAttachments } from '../../model/localAttachments';
import { LocalAttachmentsContext } from './workspaceContext';

const NO_CLIENT =
  'useLocalAttachments needs a WorkspaceProvider with an attachment client above the component.';

/** The page's one local attachment client (its purge guard is shared by every user). */
export function useLocalAttachments(): LocalAttachments {
  const attachments = useContext(LocalAttachmentsContext);
  if (!attachments) throw new Error(NO_CLIENT);
  return attachments;
}
