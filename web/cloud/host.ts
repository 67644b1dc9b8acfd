// What the cloud client asks of the desktop host beyond HTTP and the session
// file: the browser sign-in listener, the external-URL opener, the Apple
// re-authorisation entry and the purge of an owner's local attachment files.
// The default loads the bridge on first use, so creating the client (at boot)
// costs nothing and a plain browser never touches host commands it lacks.

export interface CloudHost {
  /** True inside the desktop host. */
  isDesktop(): Promise<boolean>;
  startOAuthLoopback(): Promise<{ redirectUri: string }>;
  cancelOAuthLoopback(): Promise<void>;
  /** Subscribes to the listener's callback event (payload: the callback URL); answers the unsubscribe. */
  onOAuthCallback(handler: (url: string) => void): Promise<() => void>;
  /** Subscribes to the listener's time-out event; answers the unsubscribe. */
  onOAuthTimeout(handler: () => void): Promise<() => void>;
  /** `serverOrigin`: the server whose own sign-in page `url` is, beside the fixed hosts. */
  openExternal(url: string, serverOrigin?: string): Promise<void>;
  /** Rejects with the host's plain code ("unavailable", "cancelled", …) when it refuses. */
  reauthorizeApple(): Promise<unknown>;
  /** Deletes every local attachment file of the owner. */
  purgeLocalAttachmentOwner(owner: string): Promise<void>;
}

type Bridge = typeof import('../bridge');

let bridge: Promise<Bridge> | null = null;
function loadBridge(): Promise<Bridge> {
  bridge ??= import('../bridge');
  return bridge;
}

/** The real host, through the bridge index, loaded when first needed. */
export const bridgeHost: CloudHost = {
  isDesktop: async () => (await loadBridge()).isDesktop(),
  startOAuthLoopback: async () => (await loadBridge()).startOAuthLoopback(),
  cancelOAuthLoopback: async () => (await loadBridge()).cancelOAuthLoopback(),
  onOAuthCallback: async (handler) => (await loadBridge()).onOAuthCallback(handler),
  onOAuthTimeout: async (handler) => (await loadBridge()).onOAuthTimeout(() => handler()),
  openExternal: async (url, serverOrigin) => (await loadBridge()).openExternal(url, serverOrigin),
  reauthorizeApple: async () => (await loadBridge()).reauthorizeApple(),
  purgeLocalAttachmentOwner: async (owner) => (await loadBridge()).purgeAttachmentOwner(owner),
};
