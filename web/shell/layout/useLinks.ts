// i18n-zh: inline-texts
// Links the pages open in the system's browser, after the document is saved
// where a link leaves the program for long.

import { useCallback } from 'react';
import { openExternal } from '../../bridge';
import { useLatestContext, type DataActionContext } from './dataActionSupport';

export function useLinks(context: Pick<DataActionContext, 'store' | 'locale' | 'showNotice'>) {
  const { ref, text } = useLatestContext(context);

  const openLink = useCallback(
    async (url: string) => {
      try {
        await openExternal(url);
      } catch {
        ref.current.showNotice(text('無法開啟連結。', 'Could not open the link.'));
      }
    },
    [ref, text],
  );

  const openLinkAfterFlush = useCallback(
    async (url: string) => {
      await ref.current.store.flush().catch(() => false);
      await openLink(url);
    },
    [openLink, ref],
  );

  return { openLink, openLinkAfterFlush };
}
