// The state of the server the client found at run time, as the client
// publishes it (no imports: the snapshot's type module reads it).

export type ServerStatus =
  /** Being looked for or checked. */
  | 'resolving'
  /** No server is set up. */
  | 'none'
  /** In use: its key is known and its certificate trusted or confirmed. */
  | 'ready'
  /** Its certificate waits for the user's confirmation. */
  | 'unconfirmed'
  /** Its certificate is not the one the user confirmed. */
  | 'changed'
  /** It did not answer, or not as this program's server. */
  | 'unreachable';

export type ServerSource = 'setting' | 'local' | 'build';

export interface ServerState {
  status: ServerStatus;
  /** The server in use or waiting for confirmation; null when none. */
  url: string | null;
  source: ServerSource | null;
  /** The fingerprint of the certificate the server shows now (SHA-256), when it is not trusted. */
  fingerprint: string | null;
  /** The fingerprint the user confirmed earlier, if any. */
  confirmed: string | null;
  /** The server's version, once it answered. */
  version: string | null;
  /** Why the server at `url` is unreachable: it did not answer at all, or not as this program's server. */
  problem: 'silent' | 'foreign' | null;
  /** The look-up that found this server came after none was found: the card says it found one. */
  found: boolean;
}

export const initialServerState: ServerState = Object.freeze({
  status: 'resolving',
  url: null,
  source: null,
  fingerprint: null,
  confirmed: null,
  version: null,
  problem: null,
  found: false,
});

