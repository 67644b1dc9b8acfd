// The interface's one client of attachment files kept on this computer, and
// the two workspace-file functions boot uses. It adds to the bridge's
// attachment calls a size check before any bytes are read, a per-owner purge
// guard (the purge generation every attachment user consults), and the
// copying of a task's files to a new task id.
//
// The model does not import the bridge: the page's one instance is made with
// `createLocalAttachments` over the host calls it needs, and its state (the
// in-flight saves and the purge guard) lives as long as that instance.

import type { Task } from './task';
import type { TaskAttachment } from './structureTypes';
import { isRecord } from './util';
import type { WorkspaceDocument } from './workspace';
import { type WorkspaceDelta, workspaceSaveOf } from './workspaceJson';

export const MAX_ATTACHMENT_BYTES = 20_971_520;
export const BROWSER_WORKSPACE_KEY = 'quillora-desktop-workspace-v2';

export interface AttachmentHost {
  /** true inside the desktop host */
  isDesktop(): boolean;
  invoke(command: 'read_workspace' | 'write_workspace', args?: Record<string, unknown>): Promise<unknown>;
  saveAttachment(
    ownerId: string,
    taskId: string,
    id: string,
    mimeType: string,
    bytes: Uint8Array,
  ): Promise<unknown>;
  readAttachment(
    ownerId: string,
    taskId: string,
    id: string,
  ): Promise<{ mimeType: string; bytes: Uint8Array | readonly number[] }>;
  /** copies (owner, task, id) to (owner, target task, id) where the files are kept, without reading it here */
  copyAttachment(ownerId: string, taskId: string, targetTaskId: string, id: string): Promise<unknown>;
  removeAttachment(ownerId: string, taskId: string, id: string): Promise<unknown>;
  purgeAttachmentOwner(ownerId: string): Promise<unknown>;
  /** forgets the owner's attachment backup confirmations; never throws */
  forgetAttachmentBackupOwner?(ownerId: string): void;
  /** the page's local storage (plain browser); defaults to the global one */
  storage?: Pick<Storage, 'getItem' | 'setItem'>;
}

function browserStorage(current: AttachmentHost): Pick<Storage, 'getItem' | 'setItem'> {
  const storage = current.storage ?? globalThis.localStorage;
  if (!storage) throw new Error('Workspace storage unavailable.');
  return storage;
}

/** Host errors arrive as plain sentences; they are thrown as errors carrying that sentence. */
function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

function isBytes(value: unknown): value is Uint8Array {
  return ArrayBuffer.isView(value) && Object.prototype.toString.call(value) === '[object Uint8Array]';
}

/**
 * The text as what it shares with the text read at start, or undefined when that is less than half of
 * it: the common beginning and end, with the bytes between sent new. One region covers the common
 * first save (an edit or two close together, or nothing changed at all).
 */
export function deltaFromRead(
  text: Uint8Array,
  baseId: string,
  base: Uint8Array,
): WorkspaceDelta | undefined {
  const most = Math.min(text.length, base.length);
  let head = 0;
  while (head < most && text[head] === base[head]) head += 1;
  let tail = 0;
  const tailMost = most - head;
  while (tail < tailMost && text[text.length - 1 - tail] === base[base.length - 1 - tail]) tail += 1;
  if (head + tail <= text.length - head - tail) return undefined;
  const middle = text.length - head - tail;
  const runs = head > 0 ? [0, 0, head, middle] : [middle];
  if (tail > 0) runs.push(base.length - tail, tail, 0);
  return { base: baseId, runs, fresh: text.slice(head, text.length - tail) };
}

/** How the host begins its refusal of a delta itself (not of the text it makes): the whole text is sent instead. */
export const DELTA_REFUSED = 'delta refused: ';

function isDeltaRefusal(error: unknown): boolean {
  return typeof error === 'string' && error.startsWith(DELTA_REFUSED);
}

const fail = (code: string): never => {
  throw new Error(code);
};

/** Saves a blob as a download through a temporary link. */
export function downloadBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 30_000);
}

export interface LocalAttachments {
  /** The stored workspace document value, or null when there is none. Not validated here. */
  readWorkspace(): Promise<unknown>;
  writeWorkspace(document: WorkspaceDocument): Promise<void>;
  /** Writes the document given as its JSON text, or that text's UTF-8 bytes (as `workspaceJsonWriter` makes them). */
  writeWorkspaceText(text: string | Uint8Array): Promise<void>;
  /**
   * Takes the writer's bytes of the document as it was read, before any change, written ahead of
   * the first save: when they are the very text the host answered the read with, the host's copy
   * stands for them, and the first save sends only what changed since, as every later one.
   * Answers whether they were that text.
   */
  primeWorkspaceText(bytes: Uint8Array): boolean;
  saveLocalAttachment(owner: string, taskId: string, id: string, blob: Blob): Promise<void>;
  readLocalAttachment(owner: string, taskId: string, id: string): Promise<Blob>;
  deleteLocalAttachment(owner: string, taskId: string, id: string): Promise<void>;
  purgeLocalAttachmentOwner(owner: string): Promise<void>;
  cloneTaskAttachments(owner: string, source: Task, target: Task): Promise<Task>;
  attachmentGeneration(owner: string): number;
  isAttachmentOwnerBusy(owner: string): boolean;
  downloadBlob(blob: Blob, fileName: string): void;
}

/** The ten operations over one host; the page makes one instance and passes it on. */
export function createLocalAttachments(host: AttachmentHost): LocalAttachments {
  // State for the life of the instance (one per page).
  const inFlightSaves = new Map<string, Set<Promise<void>>>();
  const purgeGenerations = new Map<string, number>();
  const purgingOwners = new Set<string>();
  // The id of the last workspace text the host took and keeps (see `workspaceJsonWriter`): a save
  // whose delta is from it sends only what changed. Cleared by any failure, so the next save is whole.
  let hostKeeps: string | null = null;
  // The writer's id of that same text: the host's own id, except for the read's text when the
  // writer's first answer was found to be it (`primeWorkspaceText`).
  let keptAs: string | null = null;
  // The text the host answered the workspace read with, kept as the host keeps it (named `id`) until
  // the first save, which then sends only what changed since the read.
  let readBase: { id: string; bytes: Uint8Array } | null = null;

  function attachmentGeneration(owner: string): number {
    return purgeGenerations.get(owner) ?? 0;
  }

  function isAttachmentOwnerBusy(owner: string): boolean {
    return purgingOwners.has(owner);
  }

  /** The stored workspace document value, or null when there is none. Not validated here. */
  async function readWorkspace(): Promise<unknown> {
    const current = host;
    if (current.isDesktop()) {
      hostKeeps = null;
      keptAs = null;
      readBase = null;
      const id = `read-${Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join('')}`;
      let answer: unknown;
      try {
        answer = await current.invoke('read_workspace', { delta: { save: id } });
      } catch (error) {
        throw asError(error);
      }
      // The host object hands a named read's answer over as its text's bytes (JSON values never are bytes).
      if (!isBytes(answer)) return answer ?? null;
      const value: unknown = JSON.parse(new TextDecoder().decode(answer));
      if (value !== null && typeof value === 'object') {
        readBase = { id, bytes: answer };
        hostKeeps = id;
        keptAs = id;
      }
      return value;
    }
    const text = browserStorage(current).getItem(BROWSER_WORKSPACE_KEY);
    return text === null ? null : (JSON.parse(text) as unknown);
  }

  async function writeWorkspace(document: WorkspaceDocument): Promise<void> {
    const current = host;
    if (current.isDesktop()) {
      try {
        await current.invoke('write_workspace', { value: document });
      } catch (error) {
        throw asError(error);
      }
      return;
    }
    browserStorage(current).setItem(BROWSER_WORKSPACE_KEY, JSON.stringify(document));
  }

  async function writeWorkspaceText(text: string | Uint8Array): Promise<void> {
    const current = host;
    if (current.isDesktop()) {
      try {
        // Given as bytes, the value is the host's as it stands: its text is not written again.
        const value = typeof text === 'string' ? new TextEncoder().encode(text) : text;
        const save = typeof text === 'string' ? undefined : workspaceSaveOf(text);
        const base = readBase;
        readBase = null;
        if (save === undefined) {
          hostKeeps = null;
          keptAs = null;
          await current.invoke('write_workspace', { value });
          return;
        }
        const kept = hostKeeps;
        const keptName = keptAs;
        hostKeeps = null;
        keptAs = null;
        // The writer's delta when it is from the text the host keeps; the writer's first text (or one
        // from a text the host never took) is compared with the text read.
        const delta =
          save.delta !== undefined && save.delta.base === keptName
            ? { ...save.delta, base: kept }
            : base !== null && base.id === kept
              ? deltaFromRead(value, base.id, base.bytes)
              : undefined;
        // Only what changed, when the host keeps the text it changed from and some of it is copied.
        if (delta !== undefined && delta.base !== null && delta.runs.length > 1) {
          try {
            await current.invoke('write_workspace', {
              value: delta.fresh,
              delta: { save: save.id, base: delta.base, runs: delta.runs },
            });
            hostKeeps = save.id;
            keptAs = save.id;
            return;
          } catch (error) {
            // The host does not hold that text (restarted, another page's save in between): whole.
            if (!isDeltaRefusal(error)) throw error;
          }
        }
        await current.invoke('write_workspace', { value, delta: { save: save.id } });
        hostKeeps = save.id;
        keptAs = save.id;
      } catch (error) {
        throw asError(error);
      }
      return;
    }
    browserStorage(current).setItem(
      BROWSER_WORKSPACE_KEY,
      typeof text === 'string' ? text : new TextDecoder().decode(text),
    );
  }

  function primeWorkspaceText(bytes: Uint8Array): boolean {
    const base = readBase;
    const save = workspaceSaveOf(bytes);
    if (base === null || save === undefined || hostKeeps !== base.id || keptAs !== base.id) return false;
    if (bytes.length !== base.bytes.length) return false;
    for (let index = 0; index < bytes.length; index += 1)
      if (bytes[index] !== base.bytes[index]) return false;
    keptAs = save.id;
    readBase = null;
    return true;
  }

  /**
   * Waits for a started write of the owner's files. It is registered before the caller's first wait,
   * so a purge started at any later moment waits for it.
   */
  async function awaitWrite(owner: string, operation: Promise<void>): Promise<void> {
    let saves = inFlightSaves.get(owner);
    if (!saves) {
      saves = new Set();
      inFlightSaves.set(owner, saves);
    }
    saves.add(operation);
    try {
      await operation;
    } finally {
      saves.delete(operation);
      if (saves.size === 0 && inFlightSaves.get(owner) === saves) inFlightSaves.delete(owner);
    }
  }

  async function saveLocalAttachment(owner: string, taskId: string, id: string, blob: Blob): Promise<void> {
    if (blob.size > MAX_ATTACHMENT_BYTES) fail('attachment-too-large');
    if (purgingOwners.has(owner)) fail('attachment-owner-cleared');
    const current = host;
    const generation = attachmentGeneration(owner);
    const operation = (async () => {
      // The file's own buffer goes to the host as it is: a list of numbers would
      // cost the page three passes over every byte and eight times the memory.
      const bytes = new Uint8Array(await blob.arrayBuffer());
      if (purgingOwners.has(owner) || attachmentGeneration(owner) !== generation)
        fail('attachment-owner-cleared');
      await current.saveAttachment(owner, taskId, id, blob.type, bytes);
    })();
    await awaitWrite(owner, operation);
  }

  /** Copies one file to another task of the same owner, as a save of it there would store it. */
  async function copyLocalAttachment(
    owner: string,
    taskId: string,
    targetTaskId: string,
    id: string,
    generation: number,
  ): Promise<void> {
    if (purgingOwners.has(owner) || attachmentGeneration(owner) !== generation)
      fail('attachment-owner-cleared');
    const operation = host.copyAttachment(owner, taskId, targetTaskId, id).then(() => undefined);
    await awaitWrite(owner, operation);
  }

  async function readLocalAttachment(owner: string, taskId: string, id: string): Promise<Blob> {
    const record = await host.readAttachment(owner, taskId, id);
    const bytes = ArrayBuffer.isView(record.bytes)
      ? record.bytes
      : Uint8Array.from(record.bytes as readonly number[]);
    return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: record.mimeType });
  }

  async function deleteLocalAttachment(owner: string, taskId: string, id: string): Promise<void> {
    await host.removeAttachment(owner, taskId, id);
  }

  async function purgeLocalAttachmentOwner(owner: string): Promise<void> {
    if (purgingOwners.has(owner)) fail('attachment-purge-in-progress');
    const current = host;
    purgingOwners.add(owner);
    try {
      purgeGenerations.set(owner, attachmentGeneration(owner) + 1);
      try {
        current.forgetAttachmentBackupOwner?.(owner);
      } catch {
        // Forgetting confirmations is best effort; the purge itself must go on.
      }
      await Promise.allSettled([...(inFlightSaves.get(owner) ?? [])]);
      await current.purgeAttachmentOwner(owner);
    } finally {
      purgingOwners.delete(owner);
    }
  }

  /**
   * The target task with its attachment records (and those of its repetition snapshots) pointing at
   * copies of the source task's files. Files are copied one after another; a file shared by the task
   * and its snapshots is copied once. The source files stay where they are (the trash still needs
   * them), and each copy counts as a save of the owner's, so a purge waits for it.
   */
  async function cloneTaskAttachments(owner: string, source: Task, target: Task): Promise<Task> {
    const generation = attachmentGeneration(owner);
    const copied = new Set<string>();
    const sourcePrefix = `desktop/${owner}/${source.id}/`;

    const fixRecord = async <T extends { attachments?: TaskAttachment[] }>(record: T): Promise<T> => {
      if (!record.attachments) return record;
      const attachments: TaskAttachment[] = [];
      for (const attachment of record.attachments) {
        if (
          typeof attachment?.relativePath !== 'string' ||
          !attachment.relativePath.startsWith(sourcePrefix)
        ) {
          attachments.push(attachment);
          continue;
        }
        if (!copied.has(attachment.id)) {
          // Copied where the files are kept: the bytes of a 20 MB file never cross into the page.
          await copyLocalAttachment(owner, source.id, target.id, attachment.id, generation);
          copied.add(attachment.id);
        }
        attachments.push({ ...attachment, relativePath: `desktop/${owner}/${target.id}/${attachment.id}` });
      }
      return { ...record, attachments };
    };

    let result = await fixRecord(target);
    const state = result.recurrenceState;
    if (state) {
      const exceptions: Record<string, unknown> = {};
      for (const day of Object.keys(state.exceptions ?? {})) {
        const exception = state.exceptions[day];
        const fixed =
          isRecord(exception) && isRecord(exception.task)
            ? { ...exception, task: await fixRecord(exception.task) }
            : isRecord(exception)
              ? { ...exception }
              : exception;
        Object.defineProperty(exceptions, day, {
          value: fixed,
          writable: true,
          enumerable: true,
          configurable: true,
        });
      }
      const revisions = [];
      for (const revision of state.revisions ?? []) {
        revisions.push(
          isRecord(revision.task) ? { ...revision, task: await fixRecord(revision.task) } : { ...revision },
        );
      }
      result = { ...result, recurrenceState: { exceptions, revisions } as Task['recurrenceState'] };
    }
    if (attachmentGeneration(owner) !== generation) fail('attachment-owner-cleared');
    return result;
  }

  return {
    readWorkspace,
    writeWorkspace,
    writeWorkspaceText,
    primeWorkspaceText,
    saveLocalAttachment,
    readLocalAttachment,
    deleteLocalAttachment,
    purgeLocalAttachmentOwner,
    cloneTaskAttachments,
    attachmentGeneration,
    isAttachmentOwnerBusy,
    downloadBlob,
  };
}
