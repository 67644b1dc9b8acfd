// The page-side host object: web/host/hostObject.js, embedded in the host at
// build time and given to the top frame of every page of the app's own origin
// as a document-start script, followed by one call of installQuilloraHost.
import type { QuilloraHostShim } from '../bridge/hostShim';

export interface HostObjectConfig {
  /** the window's label: "main" or "widget" */
  label: string;
  /** commands sent as binary ipc:// requests: command → key of its byte array ("" when only the answer carries bytes) */
  binary: Record<string, string>;
  /** commands of `binary` whose key's value travels as its UTF-8 JSON text (a Uint8Array is taken as that text) */
  text?: string[];
  /** the window's call secret: every call carries it; frames without it are refused */
  secret: string;
}

/** What the page's window offers the host object (a browser window in the desktop host). */
export type HostWindow = Window &
  typeof globalThis & {
    webkit?: {
      messageHandlers?: Record<string, { postMessage(message: string): Promise<unknown> } | undefined>;
    };
  };

/**
 * Installs `window.__QUILLORA_HOST__` (and the host's event and close entry points) in a top frame of
 * app://localhost; does nothing elsewhere or when the host's message handler is missing. Answers the
 * installed object, or undefined.
 */
export type InstallQuilloraHost = (win: HostWindow, config: HostObjectConfig) => QuilloraHostShim | undefined;
