// The main window's cloud client and attachment collector, made once the
// shell has rendered: this module and the client's code load after the first
// render (see deferredCloud).

import {
  chooseSessionStore,
  type AssistantModules,
  collectorOptionsFor,
  createDesktopCloudClient,
  startAttachmentGc,
} from '../../cloud';
import type { LocalAttachments } from '../../model/localAttachments';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { hostFetch, invokeCommand, isDesktop, type HostCommand } from '../../bridge';
import { translate } from '../../i18n';

/**
 * The assistant's extraction prompts and chat turn, which the cloud client runs on the assistant's
 * behalf: each its own sub-folder's index, fetched on the first call that needs it rather than with
 * the window's first chunk (the whole assistant index would bring every assistant module along).
 */
export const assistantModules: AssistantModules = {
  prompts: () => import('../../assistant/prompts'),
  turn: () => import('../../assistant/turn'),
};

export function createMainWindowCloud(store: WorkspaceStore, attachments: LocalAttachments) {
  return createDesktopCloudClient(store, {
    assistantCopyLookup: translate,
    assistant: assistantModules,
    // The feature passes load with their pages' code, on the first cycle that needs them.
    sync: {
      passes: {
        moods: (context, full) => import('../../tools/moods').then((m) => m.moodSyncPass(context, full)),
        diary: (context) => import('../../tools/diary').then((m) => m.diarySyncPass(context)),
        expenses: (context) => import('../../tools/expenses').then((m) => m.expenseSyncPass(context)),
      },
    },
    // Inside the host the session lives only in its protected store and requests go
    // through its HTTP client; the browser preview keeps it in session storage.
    sessionStore: chooseSessionStore({
      invoke: isDesktop() ? (name, args) => invokeCommand(name as HostCommand, args) : undefined,
      desktopPage: isDesktop(),
      storage: window.sessionStorage,
    }),
    fetch: (url, init) => hostFetch(url, init),
    host: { purgeLocalAttachmentOwner: (owner) => attachments.purgeLocalAttachmentOwner(owner) },
    attachments,
  });
}

/** Orphaned local files are removed through the local store, so its purge guard holds. */
export function startMainWindowAttachmentGc(store: WorkspaceStore, attachments: LocalAttachments) {
  return startAttachmentGc(store, collectorOptionsFor(attachments));
}
