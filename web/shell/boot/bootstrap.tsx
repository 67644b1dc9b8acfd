// Bringing the main window up, in a fixed order: the context-menu policy and
// the close guard first (so closing and quitting work at every later moment),
// then the saved workspace (or the migrated legacy snapshot, or a new one),
// the locale, the store and the cloud client, and finally the shell. When the
// saved data cannot be read, boot stops at the read-error screen. Nothing is
// written during boot: a repaired or migrated document reaches the disk with
// the store's first save after the first change.

import { migrateLegacyWorkspace, validateLegacySnapshot } from '../../model/legacySnapshot';
import type { LocalAttachments } from '../../model/localAttachments';
import { createOwnApiKeyHandOver, validateWorkspace, type WorkspaceDocument } from '../../model/workspace';
import { workspaceJsonWriter, writeWarm } from '../../model/workspaceJson';
import { createWorkspaceStore, type WorkspaceStore } from '../../model/workspaceStore';
import { pickSupportedLocale, type LoadOptions } from '../../i18n';
import { prepareOverlapCheck } from '../actions/overlap';
import type { ShellCloud } from '../layout/shellCloud';
import { afterNextFrame, nextFrameDone } from '../kit/afterNextFrame';
import { installContextMenuPolicy } from './contextMenu';

/** How long after the shell's first frame the writer writes the document as read. */
export const PRIME_DELAY_MS = 2_000;

/** Everything boot needs from outside, so that tests can hand it a fake host and a fake screen. */
export interface BootDependencies {
  desktop: boolean;
  /** the browser's language list, or its single language */
  languages: readonly string[];
  guardClose(flush: () => Promise<boolean>): unknown;
  /** listens to the host's quit requests (tray Quit); answers nothing the boot needs */
  onQuitRequested(listener: () => void): void;
  /** issues a close request to the current window */
  closeWindow(): Promise<void>;
  attachments: LocalAttachments;
  readSnapshot(): Promise<unknown>;
  loadLocale(code: string, options?: LoadOptions): Promise<void>;
  /** makes the texts written inline ready for a locale (the Simplified-Chinese phrase table) */
  prepareInlineTexts?(code: string): Promise<void>;
  setAlwaysOnTop(on: boolean): Promise<void>;
  createCloud(store: WorkspaceStore): ShellCloud;
  /** keeps an own AI key found in the stored document in the protected store */
  writeOwnApiKey?(owner: string, key: string): Promise<void>;
  startAttachmentGc?(store: WorkspaceStore): unknown;
  now(): number;
  /** shows the read-error screen in this locale */
  showReadError(locale: string): void;
  /** renders the shell; `onReload` saves first and then reloads */
  renderShell(parts: {
    store: WorkspaceStore;
    cloud: ShellCloud;
    locale: string;
    onReload: () => void;
  }): void;
  /** the page's window, for the unload guard and reloading */
  window: Pick<Window, 'addEventListener' | 'location'>;
}

export interface BootResult {
  store: WorkspaceStore;
  cloud: ShellCloud;
}

/** The browser's language list when it has entries, else its single language. */
export function systemLanguages(nav: Pick<Navigator, 'languages' | 'language'> = navigator): string[] {
  if (Array.isArray(nav.languages) && nav.languages.length > 0) return [...nav.languages];
  return nav.language ? [nav.language] : [];
}

async function readDocument(deps: BootDependencies, systemLocale: string): Promise<WorkspaceDocument> {
  const stored = await deps.attachments.readWorkspace();
  // Keys found in a stored document move to the protected store and are left out of the next save.
  const found: Array<[string, string]> = [];
  const ownKeys = createOwnApiKeyHandOver((owner, key) => {
    if (!deps.writeOwnApiKey) throw new Error('no protected store');
    found.push([owner, key]);
  });
  if (stored === null || stored === undefined) {
    const snapshot = await deps.readSnapshot();
    const checked = snapshot === null || snapshot === undefined ? null : validateLegacySnapshot(snapshot);
    return migrateLegacyWorkspace(checked, systemLocale);
  }
  const document = validateWorkspace(stored, { now: deps.now(), ownApiKey: ownKeys.handOver });
  for (const [owner, key] of found) {
    try {
      await deps.writeOwnApiKey!(owner, key);
    } catch {
      // The store refused it: the key stays where it was found rather than being lost with the next save.
      const account = document.accounts[owner] as unknown as Record<string, unknown> | undefined;
      if (account) account.ownDeepSeekKey = key;
    }
  }
  return document;
}

/**
 * Runs boot once. Answers the store and the cloud client, or null when it
 * stopped at the read-error screen.
 */
export async function bootstrap(deps: BootDependencies): Promise<BootResult | null> {
  const systemLocale = pickSupportedLocale(deps.languages);
  installContextMenuPolicy(deps.desktop);
  // Both error screens speak the system's language.
  const showReadError = async () => {
    await deps.prepareInlineTexts?.(systemLocale);
    deps.showReadError(systemLocale);
  };

  let flushCallback: () => Promise<boolean> = async () => true;
  // A tray Quit that arrives while a close is being saved is dropped by the guard as a second
  // request; it is carried out once that save has succeeded.
  let flushing = false;
  let quitWhileFlushing = false;
  const guardedFlush = async (): Promise<boolean> => {
    flushing = true;
    quitWhileFlushing = false;
    let saved = false;
    try {
      saved = await flushCallback();
    } finally {
      flushing = false;
    }
    if (saved && quitWhileFlushing) {
      quitWhileFlushing = false;
      // Keep the window for now and send a fresh close request, which the guard answers with
      // the quit it has remembered.
      setTimeout(() => {
        deps.closeWindow().catch(() => undefined);
      }, 0);
      return false;
    }
    return saved;
  };
  try {
    deps.guardClose(guardedFlush);
    if (deps.desktop) {
      deps.onQuitRequested(() => {
        if (flushing) quitWhileFlushing = true;
      });
    }
  } catch {
    await showReadError();
    return null;
  }

  let document: WorkspaceDocument;
  try {
    document = await readDocument(deps, systemLocale);
  } catch {
    await showReadError();
    return null;
  }

  // The shell shows with its own language's dictionary; the zh-TW base follows its first frame.
  await Promise.all([
    deps.loadLocale(document.settings.locale, { withBase: false }),
    deps.prepareInlineTexts?.(document.settings.locale),
    deps.prepareInlineTexts?.(systemLocale),
  ]);

  const attachments = deps.attachments;
  // Each save writes again only the records that changed since the last one. Once the writer has
  // written the document whole (its warm-up at idle after the start, or a first save), a save takes
  // a few milliseconds and its request leaves at once, before the frame showing the change; only a
  // first save that must write the whole document waits until that frame has been painted.
  const json = workspaceJsonWriter();
  let warm = false;
  const write = (doc: WorkspaceDocument) => {
    warm = true;
    return attachments.writeWorkspaceText(json(doc));
  };
  const store = createWorkspaceStore(document, (doc) =>
    warm ? write(doc) : nextFrameDone().then(() => write(doc)),
  );
  flushCallback = () => store.flush();

  deps.setAlwaysOnTop(document.settings.alwaysOnTop).catch(() => undefined);

  deps.window.addEventListener('beforeunload', (event: BeforeUnloadEvent) => {
    if (!store.isDirty()) return;
    event.preventDefault();
    event.returnValue = '';
  });

  const cloud = deps.createCloud(store);
  const onReload = () => {
    store
      .flush()
      .catch(() => false)
      .then(() => deps.window.location.reload());
  };
  deps.renderShell({ store, cloud, locale: systemLocale, onReload });

  // The writer writes the document as read once the start's own work is over, so that the first
  // save, like every later one, writes and sends only what changed, and costs what a later one does
  // (`writeWarm`); a change before then makes the first save write it all, as it would have.
  // What a signed-out user's first screen does not need (the cloud client's code, the attachment
  // collector, the base dictionary) is fetched and compiled only once that screen is painted.
  afterNextFrame(() => {
    deps.loadLocale(document.settings.locale).catch(() => undefined);
    cloud.initialize().catch(() => undefined);
    deps.startAttachmentGc?.(store);
    setTimeout(() => {
      if (store.getSnapshot().data === document && !store.isDirty()) {
        attachments.primeWorkspaceText(writeWarm(json, document));
        warm = true;
      }
      // And the tasks the first save of a timed task checks for overlaps, found by their days.
      const { data } = store.getSnapshot();
      prepareOverlapCheck(data.accounts[data.owner].tasks);
    }, PRIME_DELAY_MS);
  });
  return { store, cloud };
}
