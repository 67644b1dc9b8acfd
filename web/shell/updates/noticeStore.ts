// The notice state of one page load: the last notice fetched from the
// download site and the ids the user dismissed.

import { readStored, writeStored, type UpdateDeps } from './deps';
import { fetchBoundedJson } from './fetchBoundedJson';
import { addDismissed, DISMISSED_STORAGE_KEY, normalizeDismissed, parseNoticeManifest, type Notice } from './notice';
import { NOTICE_URL } from './versions';

export const NOTICE_INTERVAL_MS = 300_000;

export interface NoticeState {
  notice: Notice | null;
  dismissed: string[];
}

export interface Notices {
  getState(): NoticeState;
  subscribe(listener: () => void): () => void;
  /** fetches the notice unless one was fetched in the last 5 minutes, a fetch runs or the page is hidden */
  refreshNotice(): Promise<void>;
  /** re-reads the dismissed ids from local storage */
  loadDismissed(): void;
  dismiss(id: string): void;
}

export function createNotices(deps: UpdateDeps): Notices {
  let state: NoticeState = { notice: null, dismissed: [] };
  const listeners = new Set<() => void>();
  let lastStart: number | null = null;
  let fetching = false;

  const set = (change: Partial<NoticeState>) => {
    state = { ...state, ...change };
    for (const listener of [...listeners]) listener();
  };

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    async refreshNotice() {
      if (!deps.isDesktop() || deps.hidden() || fetching) return;
      const now = deps.now();
      // A last start in the future (the clock was set back) does not block.
      if (lastStart !== null && now >= lastStart && now - lastStart < NOTICE_INTERVAL_MS) return;
      lastStart = now;
      fetching = true;
      try {
        const notice = parseNoticeManifest(await fetchBoundedJson(NOTICE_URL, 'Notice', deps.fetch));
        set({ notice });
      } catch {
        // the previous notice stays
      } finally {
        fetching = false;
      }
    },
    loadDismissed() {
      set({ dismissed: normalizeDismissed(readStored(deps, DISMISSED_STORAGE_KEY)) });
    },
    dismiss(id) {
      const dismissed = addDismissed(state.dismissed, id);
      set({ dismissed });
      writeStored(deps, DISMISSED_STORAGE_KEY, dismissed);
    },
  };
}
