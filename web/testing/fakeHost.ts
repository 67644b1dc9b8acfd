// A stand-in for the host's page-side object, for interface tests. It records
// every call, answers commands from a table, keeps a small model of the
// current window, and delivers events and close requests on demand.

import type {
  CloseRequestedEvent,
  HostEvent,
  Monitor,
  PhysicalPosition,
  PhysicalSize,
  QuilloraHostShim,
} from '../bridge/hostShim';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>) => unknown;
type CloseHandler = (event: CloseRequestedEvent) => void | Promise<void>;

export interface FakeWindow {
  maximized: boolean;
  /** inner size, physical pixels */
  inner: PhysicalSize;
  outerPosition: PhysicalPosition;
  outerSize: PhysicalSize;
  scaleFactor: number;
  monitor: Monitor | null;
}

export function monitorWithWorkArea(x: number, y: number, width: number, height: number): Monitor {
  return {
    name: 'fake',
    position: { x, y },
    size: { width, height },
    workArea: { position: { x, y }, size: { width, height } },
    scaleFactor: 1,
  };
}

/** Commands whose value the host also takes as the UTF-8 bytes of its JSON text, by key. */
const TEXT_VALUE_COMMANDS = new Map([['write_workspace', 'value']]);
/** Commands whose text answer a page may name, for the host to keep as the base of its next delta. */
const TEXT_BASE_COMMANDS = new Set(['read_workspace']);

function isBytes(value: unknown): value is Uint8Array {
  return ArrayBuffer.isView(value) && Object.prototype.toString.call(value) === '[object Uint8Array]';
}

/** A text from its delta: `runs` is n0, f1, l1, n1, …: new bytes, a run of the base, new bytes, … */
function rebuildText(base: Uint8Array, runs: number[], fresh: Uint8Array): Uint8Array {
  const parts: Uint8Array[] = [];
  let at = 0;
  for (let index = 0; index < runs.length; index += 3) {
    parts.push(fresh.subarray(at, at + runs[index]));
    at += runs[index];
    if (index + 2 < runs.length)
      parts.push(base.subarray(runs[index + 1], runs[index + 1] + runs[index + 2]));
  }
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let filled = 0;
  for (const part of parts) {
    out.set(part, filled);
    filled += part.length;
  }
  return out;
}

export class FakeHost implements QuilloraHostShim {
  platform = 'linux' as const;
  windowLabel = 'main';
  readonly calls: RecordedCall[] = [];
  readonly unlistened: Array<{ event: string; id: number }> = [];
  readonly window: FakeWindow = {
    maximized: false,
    inner: { width: 1180, height: 780 },
    outerPosition: { x: 100, y: 100 },
    outerSize: { width: 1180, height: 780 },
    scaleFactor: 1,
    monitor: monitorWithWorkArea(0, 0, 1920, 1040),
  };
  /** While true, listen() answers only when releaseListens() is called. */
  holdListens = false;

  private readonly answers = new Map<string, Answer>();
  private readonly listeners = new Map<number, { event: string; handler: (e: HostEvent) => void }>();
  private readonly heldListens: Array<() => void> = [];
  private readonly closeHandlers = new Set<CloseHandler>();
  private nextListenerId = 1;

  constructor() {
    const win = this.window;
    this.answer('plugin:window|is_maximized', () => win.maximized);
    this.answer('plugin:window|maximize', () => {
      win.maximized = true;
      return null;
    });
    this.answer('plugin:window|unmaximize', () => {
      win.maximized = false;
      return null;
    });
    this.answer('plugin:window|inner_size', () => ({ ...win.inner }));
    this.answer('plugin:window|scale_factor', () => win.scaleFactor);
    this.answer('plugin:window|current_monitor', () => win.monitor);
    this.answer('plugin:window|outer_position', () => ({ ...win.outerPosition }));
    this.answer('plugin:window|outer_size', () => ({ ...win.outerSize }));
    this.answer('plugin:window|set_size', (args) => {
      const width = Number(args.width) * win.scaleFactor;
      const height = Number(args.height) * win.scaleFactor;
      win.inner = { width, height };
      win.outerSize = { width, height };
      return null;
    });
    this.answer('plugin:window|set_position', (args) => {
      win.outerPosition = { x: Number(args.x), y: Number(args.y) };
      return null;
    });
    // A close request reaches the page's handlers, as the real window's does.
    this.answer('plugin:window|close', () => {
      void this.requestClose().done;
      return null;
    });
  }

  /** Sets what a command answers; a thrown value becomes the rejection. */
  answer(command: string, answer: Answer): void {
    this.answers.set(command, answer);
  }

  /** Makes a command reject with this error value. */
  fail(command: string, error: unknown): void {
    this.answers.set(command, () => {
      throw error;
    });
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  /** The last text a text command took with a save id, for the next delta (as the host keeps it). */
  keptText: { save: string; bytes: Uint8Array } | null = null;
  /** How many text commands came as a delta and were rebuilt. */
  deltas = 0;

  invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    // Like the host, a command that takes its value as JSON text reads given bytes as that text.
    const textKey = TEXT_VALUE_COMMANDS.get(command);
    let given = textKey === undefined ? undefined : args[textKey];
    let keep: { save: string; bytes: Uint8Array } | null = null;
    if (textKey !== undefined && 'delta' in args) {
      // As the host's channel: the text rebuilt from the kept one, the command given it whole.
      const { delta, ...rest } = args as { delta: { save: string; base?: string; runs?: number[] } };
      if (!isBytes(given)) return Promise.reject('delta refused: malformed delta');
      if (delta.base !== undefined) {
        if (this.keptText === null || this.keptText.save !== delta.base)
          return Promise.reject('delta refused: unknown base');
        given = rebuildText(this.keptText.bytes, delta.runs ?? [], given);
        this.deltas += 1;
      }
      this.keptText = null;
      // A copy, as the host keeps one: the writer writes into its answers' buffers again.
      keep = { save: delta.save, bytes: (given as Uint8Array).slice() };
      args = { ...rest, [textKey]: given };
    }
    if (isBytes(given)) {
      args = { ...args, [textKey!]: JSON.parse(new TextDecoder().decode(given)) };
    }
    this.calls.push({ command, args });
    const named = args.delta as { save?: unknown; base?: unknown } | undefined;
    if (TEXT_BASE_COMMANDS.has(command) && named !== null && typeof named === 'object') {
      // A named read: its answer's text kept under the name, and handed over as bytes (as the host
      // object does); any failure forgets the kept text.
      this.keptText = null;
      if (typeof named.save !== 'string' || named.base !== undefined)
        return Promise.reject('delta refused: malformed delta');
      try {
        const text = new TextEncoder().encode(JSON.stringify(this.answers.get(command)?.(args) ?? null));
        this.keptText = { save: named.save, bytes: text.slice() };
        return Promise.resolve(text as T);
      } catch (error) {
        return Promise.reject(error);
      }
    }
    const answer = this.answers.get(command);
    if (!answer) {
      if (keep !== null) this.keptText = keep;
      return Promise.resolve(null as T);
    }
    try {
      const answered = answer(args) as T;
      if (keep !== null) this.keptText = keep;
      return Promise.resolve(answered);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<number> {
    const id = this.nextListenerId++;
    return new Promise((resolve) => {
      const register = () => {
        this.listeners.set(id, { event, handler: handler as (e: HostEvent) => void });
        resolve(id);
      };
      if (this.holdListens) this.heldListens.push(register);
      else setTimeout(register, 0);
    });
  }

  releaseListens(): void {
    for (const register of this.heldListens.splice(0)) register();
  }

  // Like the real round trip, the listener goes away a little later: events
  // already on their way may still arrive.
  unlisten(event: string, id: number): Promise<void> {
    this.unlistened.push({ event, id });
    return new Promise((resolve) =>
      setTimeout(() => {
        this.listeners.delete(id);
        resolve();
      }, 0),
    );
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  emit(event: string, payload: unknown = null): void {
    for (const [id, listener] of [...this.listeners]) {
      if (listener.event === event) listener.handler({ event, id, payload });
    }
  }

  onCloseRequested(handler: CloseHandler): () => void {
    this.closeHandlers.add(handler);
    return () => {
      this.closeHandlers.delete(handler);
    };
  }

  closeHandlerCount(): number {
    return this.closeHandlers.size;
  }

  /**
   * Delivers one close request. `prevented` tells whether a handler cancelled
   * the default closing before returning; `done` settles when every handler has.
   */
  requestClose(): { prevented: boolean; done: Promise<void> } {
    let prevented = false;
    const event: CloseRequestedEvent = {
      preventDefault() {
        prevented = true;
      },
      get defaultPrevented() {
        return prevented;
      },
    };
    const running = [...this.closeHandlers].map((handler) => handler(event));
    return { prevented, done: Promise.all(running).then(() => undefined) };
  }
}
