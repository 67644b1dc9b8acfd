// The single in-memory owner of the workspace document. Every change goes
// through `update`, which replaces the document and starts saving at once,
// inside the change itself: the write's request leaves before the listeners'
// work (the interface's render of the change), however long that takes.
// Saves run one at a time and repeat until the newest revision is written, so
// a burst of changes (several in one turn too) costs at most one write in
// flight plus one of the latest state. A change made while typing (a form's
// draft) may ask to be saved only once the typing has paused, so that a
// keystroke's write never stands in the way of the next real change; any
// other change or a flush writes it at once.

import type { WorkspaceDocument } from './workspace';
import { hasOwn, modelError } from './util';

export type SaveStatus = 'saved' | 'saving' | 'error';

export interface WorkspaceSnapshot {
  data: WorkspaceDocument;
  status: SaveStatus;
  /** The sentence of the last failed save, for the banner; null again once a save succeeds. */
  lastError: string | null;
}

export type WorkspaceWriter = (document: WorkspaceDocument) => Promise<void> | void;

/** How long a change made with `whenQuiet` waits, after the last such change, before it is written. */
export const QUIET_SAVE_MS = 1_000;

export interface UpdateOptions {
  /**
   * Saved only after `QUIET_SAVE_MS` without another such change, or with the next ordinary change
   * or flush, whichever comes first; the document itself changes at once.
   */
  whenQuiet?: boolean;
}

export interface WorkspaceStore {
  getSnapshot(): WorkspaceSnapshot;
  subscribe(listener: () => void): () => void;
  update(change: (document: WorkspaceDocument) => WorkspaceDocument, options?: UpdateOptions): void;
  flush(): Promise<boolean>;
  isDirty(): boolean;
}

/** The text of a writer's failure: the host answers plain sentences, the bridge wraps them in errors. */
function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The document with `timer` null when the timer's task no longer exists in its owner's account. */
export function dropOrphanTimer(document: WorkspaceDocument): WorkspaceDocument {
  const timer = document.timer;
  if (!timer) return document;
  const account = hasOwn(document.accounts, timer.owner) ? document.accounts[timer.owner] : undefined;
  if (account && account.tasks.some((task) => task.id === timer.taskId)) return document;
  return { ...document, timer: null };
}

export function createWorkspaceStore(document: WorkspaceDocument, writer: WorkspaceWriter): WorkspaceStore {
  let snapshot: WorkspaceSnapshot = { data: document, status: 'saved', lastError: null };
  let currentRevision = 0;
  let savedRevision = 0;
  // The revision that must be written now; the ones after it wait for the quiet timer.
  let dueRevision = 0;
  let quietTimer: ReturnType<typeof setTimeout> | null = null;
  let running: Promise<boolean> | null = null;
  const listeners = new Set<() => void>();

  const notify = () => {
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch (error) {
        // One broken listener must neither stop the save nor keep the others from hearing of it.
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  };

  const setStatus = (status: SaveStatus, lastError = snapshot.lastError) => {
    if (snapshot.status === status && snapshot.lastError === lastError) return;
    snapshot = { data: snapshot.data, status, lastError };
    notify();
  };

  // Starts writing at once: the first write is made before the caller goes on.
  const saveLoop = async (): Promise<boolean> => {
    while (savedRevision < dueRevision) {
      // The whole document is written: changes still waiting for quiet go along with it.
      const revision = currentRevision;
      const data = snapshot.data;
      try {
        await writer(data);
      } catch (error) {
        setStatus('error', failureText(error));
        return false;
      }
      savedRevision = revision;
    }
    if (savedRevision === currentRevision) setStatus('saved', null);
    else setStatus('saving', null);
    return true;
  };

  /** Writes up to the revision due, and waits for it; answers whether it was written. */
  const save = async (): Promise<boolean> => {
    if (running) {
      const result = await running;
      if (result && savedRevision < dueRevision) return save();
      return result;
    }
    if (savedRevision >= dueRevision) return true;
    setStatus('saving');
    // Another save may have started a loop from inside a listener.
    if (!running) {
      // Forgotten once it has ended, never before it is remembered (a writer may fail at once).
      const loop: Promise<boolean> = saveLoop().finally(() => {
        if (running === loop) running = null;
      });
      running = loop;
    }
    return save();
  };

  /** Makes every change due now, those waiting for quiet included. */
  const makeAllDue = () => {
    if (quietTimer !== null) clearTimeout(quietTimer);
    quietTimer = null;
    dueRevision = currentRevision;
  };

  const flush = async (): Promise<boolean> => {
    makeAllDue();
    const result = await save();
    // A change made while waiting (one waiting for quiet too) is written before a flush answers.
    return result && savedRevision !== currentRevision ? flush() : result;
  };

  return {
    getSnapshot: () => snapshot,
    subscribe(listener) {
      // Wrapped so that subscribing the same function twice gives two independent subscriptions.
      const entry = () => listener();
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },
    update(change, options = {}) {
      const changed = change(snapshot.data);
      if (changed === snapshot.data) return;
      const next = dropOrphanTimer(changed);
      if (!hasOwn(next.accounts, next.owner)) throw modelError('missing-account');
      currentRevision += 1;
      snapshot = { data: next, status: 'saving', lastError: snapshot.lastError };
      if (options.whenQuiet) {
        if (quietTimer !== null) clearTimeout(quietTimer);
        quietTimer = setTimeout(() => void flush(), QUIET_SAVE_MS);
      } else {
        makeAllDue();
      }
      // Written before the listeners hear of it: their work (a render) may take a while.
      void save();
      notify();
    },
    flush,
    isDirty: () => savedRevision !== currentRevision,
  };
}
