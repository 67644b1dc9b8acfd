// Start-up and shut-down of the cloud client, and the store watch that sees
// every change of the workspace: an owner switch cancels the old owner's
// requests at once, and a local change is journalled and may ask for a sync.

import { cloudError } from './errors';
import { cancelRequests, publish, serializeAuth, type CloudCore } from './core';
import { probeEndpoints } from './request';
import { lookUpServer } from './serverChoice';
import { updateRemote } from './remote';
import { stampLocalEdit } from './sync/editClock';

/** Runs after every change of the workspace document, synchronously. */
export function watchStoreChange(core: CloudCore): void {
  const current = core.store.getSnapshot().data;
  const previous = core.watchedDocument;
  // The store also calls for changes of its save status only.
  if (previous === null || current === previous) {
    core.watchedDocument = current;
    return;
  }
  if (current.owner !== previous.owner) cancelRequests(core);
  core.watchedDocument = current;

  let kept = current;
  let journalled = false;
  if (!core.applyingRemote) {
    // A local edit never carries a time older than what this device has seen of the backend.
    kept = stampLocalEdit(previous, current);
    try {
      kept = core.hooks.journalLocalChanges(core, previous, kept);
    } catch {
      publish(core, { sync: 'error', error: 'storage' });
    }
    if (kept !== current) {
      journalled = true;
      // Re-enters this watch as a remote change, so nothing is journalled twice.
      updateRemote(core, () => kept);
    }
  }
  if (!core.applyingRemote) core.hooks.noteLocalChange(core, previous, kept, journalled);
  core.watchedDocument = core.store.getSnapshot().data;
}

export function installStoreWatch(core: CloudCore): void {
  if (core.offStore) return;
  core.watchedDocument = core.store.getSnapshot().data;
  core.offStore = core.store.subscribe(() => watchStoreChange(core));
}

/**
 * Start-up, once the pages are rendered: in the sign-in queue purge accounts
 * marked for deletion, probe the endpoints and restore the stored session;
 * then publish `ready`, start the scheduler, watch the store and sync once
 * when a user came back.
 */
export async function initialize(core: CloudCore): Promise<void> {
  await serializeAuth(core, async () => {
    if (core.disposed) return;
    try {
      await lookUpServer(core);
      await core.hooks.purgeDeletedAccounts(core);
      await probeEndpoints(core);
      await core.hooks.restoreSession(core);
    } catch (error) {
      await core.hooks.failRestore(core, error);
    }
    if (!core.disposed) publish(core, { ready: true });
  });
  if (core.disposed) return;
  core.hooks.startScheduler(core);
  installStoreWatch(core);
  if (core.state.user) {
    // The cycle publishes its own state; a failure changes nothing here.
    await core.hooks.sync(core, false).catch(() => undefined);
  }
}

/** Ends the client: every guarded operation fails with `accountChanged` from now on. */
export function dispose(core: CloudCore): void {
  core.disposed = true;
  cancelRequests(core);
  core.hooks.stopScheduler(core);
  core.offStore?.();
  core.offStore = null;
  core.watchedDocument = null;
  core.listeners.clear();
}

/** Aborts every running AI request because consent was withdrawn; they fail with `consent`. */
export function abortAiRequests(core: CloudCore): void {
  const controllers = [...core.aiControllers];
  core.aiControllers.clear();
  for (const controller of controllers) {
    core.consentRevoked.add(controller);
    controller.abort(cloudError('consent'));
  }
}
