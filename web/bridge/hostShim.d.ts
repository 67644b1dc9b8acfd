// The contract between the desktop host and the interface. The host injects
// one global object, `window.__QUILLORA_HOST__`, as a document-start script
// into pages of its own origin (app://localhost) only. In a plain browser the
// object is absent. The bridge module in this folder is the only code that
// touches it.

export interface HostEvent<T = unknown> {
  /** the event's name, for example "desktop-quit-requested" */
  event: string;
  /** listener id given by listen() */
  id: number;
  payload: T;
}

export interface CloseRequestedEvent {
  /** Keeps the page's own default handling from running; the host itself decides what the window does
   * (window `main` stays and the request counts as the answer to a quit request; window `widget` turns
   * the widget off). */
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}
export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

export interface QuilloraHostShim {
  /** always "linux" in this host */
  readonly platform: 'linux';
  /** the calling window's label: "main" or "widget" */
  readonly windowLabel: string;
  /**
   * Invokes a named command with one JSON object of camelCase arguments. Resolves with the command's JSON
   * answer; rejects with the host's error value unchanged: for the program's own commands one plain string
   * (a sentence, or a short code such as "unavailable"); for refused calls the framework's own text
   * ("Command <name> not allowed by ACL", "Command <name> not found", "invalid args ...").
   *
   * Window operations act on the calling window only and are invoked as "plugin:window|<op>":
   *   set_size {width, height} (logical px) · start_dragging {} · close {} (a close request, never a
   *   destroy) · current_monitor {} → Monitor | null · inner_size {} → PhysicalSize · outer_size {} →
   *   PhysicalSize · outer_position {} → PhysicalPosition · scale_factor {} → number · is_maximized {} →
   *   boolean · maximize {} · unmaximize {} · toggle_maximize {} · minimize {} · set_always_on_top
   *   {value: boolean} · set_min_size {value: {width, height} | null} (logical px) · set_position {x, y}
   *   (physical px). Operations answer null unless a result is shown.
   * HTTP goes through "plugin:http|fetch", "|fetch_send", "|fetch_read_body", "|fetch_cancel",
   * "|fetch_cancel_body" (shapes defined with the page's fetch client).
   */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Listens to a host event; resolves (asynchronously) with a listener id for unlisten(). */
  listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<number>;
  /** Removes a listener; a second call or an unknown id is harmless. */
  unlisten(event: string, id: number): Promise<void>;
  /** Every close request of the calling window (its close button, Alt+F4, "plugin:window|close"). Returns a
   * function that removes the handler. */
  onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): () => void;
}

declare global {
  interface Window {
    __QUILLORA_HOST__?: QuilloraHostShim;
  }
}
