// Where the session text is kept. The desktop program keeps it only in the
// host's protected store (`read_auth`/`write_auth`); the page's own storage is
// used only by the interface preview in a plain browser. A desktop page whose
// host is missing keeps nothing and refuses, rather than falling back to page
// storage where any script of the origin could read the tokens.

import { cloudError } from './errors';

export interface SessionStore {
  /** The stored session text, or null when none is stored. */
  read(): Promise<string | null>;
  /** Stores the text, or removes the stored session on null. */
  write(text: string | null): Promise<void>;
}

/** Sends a host command and answers its JSON result; fails with the host's error text. */
export type InvokeHost = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

/** The preview's session-storage key. */
export const PREVIEW_SESSION_KEY = 'quillora.desktop.preview.auth.v2';

export function hostSessionStore(invoke: InvokeHost): SessionStore {
  return {
    async read() {
      const text = await invoke<unknown>('read_auth', {});
      if (text === null || text === undefined) return null;
      if (typeof text !== 'string') throw cloudError('storage');
      return text;
    },
    async write(text) {
      await invoke('write_auth', { session: text });
    },
  };
}

/** Session storage of a plain browser: the interface preview only. */
export function previewSessionStore(
  storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>,
): SessionStore {
  return {
    async read() {
      return storage.getItem(PREVIEW_SESSION_KEY);
    },
    async write(text) {
      if (text === null) storage.removeItem(PREVIEW_SESSION_KEY);
      else storage.setItem(PREVIEW_SESSION_KEY, text);
    },
  };
}

/** Keeps nothing: every read and write fails with `storage`. */
export const failClosedSessionStore: SessionStore = {
  read: () => Promise.reject(cloudError('storage')),
  write: () => Promise.reject(cloudError('storage')),
};

export interface SessionStoreChoice {
  /** The host's command call, when the page runs inside the desktop host. */
  invoke?: InvokeHost;
  /**
   * True for a page of the desktop program (served by the host, or built for
   * it); such a page never keeps tokens in page storage.
   */
  desktopPage: boolean;
  /** The browser's session storage, for the preview. */
  storage?: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
}

/** The host's protected store when there is a host; page storage only in the preview; else nothing. */
export function chooseSessionStore(choice: SessionStoreChoice): SessionStore {
  if (choice.invoke) return hostSessionStore(choice.invoke);
  if (!choice.desktopPage && choice.storage) return previewSessionStore(choice.storage);
  return failClosedSessionStore;
}
