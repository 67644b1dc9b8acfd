import { openExternal } from '../../bridge';
import type { WorkspaceStore } from '../store';

/**
 * The two callbacks the update views take, over the page's workspace store:
 * a download waits for the store's flush (its failure ignored) and then
 * opens the address in the browser; an install first saves everything.
 */
export function storeUpdateActions(store: WorkspaceStore) {
  return {
    onDownload(url: string) {
      void (async () => {
        try {
          await store.flush();
        } catch {
          // the download is offered anyway
        }
        await openExternal(url).catch(() => {});
      })();
    },
    onBeforeInstall: () => store.flush(),
  };
}
