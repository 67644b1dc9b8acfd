// The desktop bridge: the interface's only way to the host. Each export wraps
// one host command, one host event or one operation of the current window
// behind a plain function. In a plain browser (the preview) the storage
// exports fall back to local storage and IndexedDB, and the exports that need
// the host refuse with a sentence or do nothing.
//
// Host failures reach callers unchanged: the host's plain error string, which
// callers compare ("unavailable", "cancelled"). The bridge's own refusals are
// Error objects carrying the sentences below.
//
// Loading this module has no effect of its own.

import type { HostEvent, Monitor, PhysicalPosition, PhysicalSize, QuilloraHostShim } from './host-shim';
import {
  browserListOwner,
  browserPurgeOwner,
  browserReadAttachment,
  browserRemoveAttachment,
  browserSaveAttachment,
} from './bridge-attachment-store';
import { AUTHORIZE_HOSTS, AUTHORIZE_PATH, WEB_HOST } from './bridge-hosts';

export const SNAPSHOT_STORAGE_KEY = 'quillora-desktop-v1';

const SNAPSHOT_REFUSED = 'Stored data has no valid snapshot; the original data was preserved.';
const INVALID_IDENTIFIER = 'Invalid attachment identifier.';
const UNSUPPORTED_ATTACHMENT = 'Unsupported attachment (maximum 20 MB).';
const URL_NOT_PERMITTED = 'This external URL is not permitted.';
const BROWSER_LOGIN = 'Browser login requires the installed desktop application.';
/** What a call that needs the host answers where there is none. */
const HOST_UNAVAILABLE = 'unavailable';

const MAX_ATTACHMENT_BYTES = 20_971_520;
const MAX_IDENTIFIER_LENGTH = 240;

const COMPANION_SIZE = { width: 180, height: 210 } as const;
const WORKSPACE_MIN_SIZE = { width: 760, height: 540 } as const;

/** The legacy single-user document as stored, not yet checked: boot validates it before use. */
export type StoredSnapshot = Record<string, unknown>;

export interface AttachmentDescriptor {
  id: string;
  mimeType: string;
  size: number;
}

export interface AttachmentContent {
  mimeType: string;
  bytes: number[];
}

export interface AttachmentListEntry {
  taskId: string;
  id: string;
  size: number;
}

export type UnlistenFn = () => void;

interface LogicalSize {
  width: number;
  height: number;
}

// Module state, one copy per page.
let quitIntent = false;
let rememberedWorkspaceSize: LogicalSize = { width: 1180, height: 780 };
let wasMaximized = false;

function host(): QuilloraHostShim | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUILLORA_HOST__;
}

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

// ---------------------------------------------------------------------------
// Platform tests and shortcut texts

/** True when the page runs inside the desktop host. */
export function isDesktop(): boolean {
  return host() !== undefined;
}

// Inside the host the platform comes from the host itself; a Linux host counts
// as the Windows family (frame, title-bar buttons, widget, shortcut labels).
function hostPlatform(): string | undefined {
  return host()?.platform;
}

export function isMacPlatform(): boolean {
  const platform = hostPlatform();
  if (platform !== undefined) return platform === 'macos';
  return userAgent().includes('Macintosh');
}

export function isWindowsPlatform(): boolean {
  const platform = hostPlatform();
  if (platform !== undefined) return platform !== 'macos';
  return userAgent().includes('Windows NT');
}

export function shortcutLabel(key: string): string {
  return (isMacPlatform() ? '⌘' : 'Ctrl+') + key.toUpperCase();
}

export function shortcutAccelerator(key: string): string {
  return (isMacPlatform() ? 'Meta' : 'Control') + '+' + key;
}

// ---------------------------------------------------------------------------
// Commands and events

/**
 * Invokes a named host command with one object of camelCase arguments and
 * answers its JSON result. Rejects with the host's error value unchanged; in a
 * plain browser with the plain text "unavailable".
 */
export async function invokeCommand<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const shim = host();
  if (!shim) throw HOST_UNAVAILABLE;
  return shim.invoke<T>(name, args);
}

interface Subscription {
  /** Ends the subscription at once, even while the host has not yet confirmed it. */
  stop: UnlistenFn;
  /** Settles when the host has registered the listener (or refused it). */
  ready: Promise<void>;
}

// A subscription that can be ended before the host has answered: no event is
// delivered after stop(), and a listener registered late is removed as soon as
// its id arrives.
function subscribe<T>(
  shim: QuilloraHostShim,
  event: string,
  handler: (e: HostEvent<T>) => void,
): Subscription {
  let active = true;
  let id: number | undefined;
  const release = (listenerId: number) => {
    shim.unlisten(event, listenerId).catch(() => {
      // the page is going away or the listener is gone already
    });
  };
  const ready = shim
    .listen<T>(event, (e) => {
      if (active) handler(e);
    })
    .then((listenerId) => {
      id = listenerId;
      if (!active) release(listenerId);
    });
  return {
    stop() {
      if (!active) return;
      active = false;
      if (id !== undefined) release(id);
    },
    ready,
  };
}

/**
 * Listens to a host event. Resolves, once the host has registered the
 * listener, with a function that ends it; that function is safe to call any
 * time later, and more than once. In a plain browser it resolves with a
 * function that does nothing.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (e: HostEvent<T>) => void,
): Promise<UnlistenFn> {
  const shim = host();
  if (!shim) return () => {};
  const subscription = subscribe(shim, event, handler);
  await subscription.ready;
  return subscription.stop;
}

/**
 * The framework's HTTP client: fetch's arguments and response, the request
 * being made by the host (the browser's own fetch in a plain browser).
 */
export { httpFetch as hostFetch } from './http';

// ---------------------------------------------------------------------------
// Window operations on the current window (no effect in a plain browser)

function windowOp<T = null>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  return invokeCommand<T>(`plugin:window|${op}`, args);
}

export async function setAlwaysOnTop(on: boolean): Promise<void> {
  if (!isDesktop()) return;
  await windowOp('set_always_on_top', { value: on });
}

export async function startDragging(): Promise<void> {
  if (!isDesktop()) return;
  await windowOp('start_dragging');
}

export async function minimizeWindow(): Promise<void> {
  if (!isDesktop()) return;
  await windowOp('minimize');
}

export async function toggleMaximize(): Promise<void> {
  if (!isDesktop()) return;
  await windowOp('toggle_maximize');
}

/** Issues a close request; the close guard turns it into hiding or quitting. */
export async function closeWindow(): Promise<void> {
  if (!isDesktop()) return;
  await windowOp('close');
}

/** Shows or hides the native window buttons; only macOS has any. A failure is ignored. */
export async function setWindowButtonsVisible(visible: boolean): Promise<void> {
  if (!isDesktop() || !isMacPlatform()) return;
  try {
    await invokeCommand('set_window_buttons', { visible });
  } catch {
    // cosmetic only
  }
}

/** Switches the current window to the small mascot window. */
export async function setCompanionMode(): Promise<void> {
  if (!isDesktop()) return;
  const maximized = await windowOp<boolean>('is_maximized');
  wasMaximized = maximized;
  if (maximized) await windowOp('unmaximize');
  const inner = await windowOp<PhysicalSize>('inner_size');
  const scale = await windowOp<number>('scale_factor');
  const logical = { width: inner.width / scale, height: inner.height / scale };
  if (logical.width >= WORKSPACE_MIN_SIZE.width && logical.height >= WORKSPACE_MIN_SIZE.height) {
    rememberedWorkspaceSize = logical;
  }
  await windowOp('set_min_size', { value: { ...COMPANION_SIZE } });
  await windowOp('set_size', { ...COMPANION_SIZE });
  await windowOp('set_always_on_top', { value: true });
  await setWindowButtonsVisible(false);
}

/** Switches the current window back to the full workspace window. */
export async function setWorkspaceMode(alwaysOnTop = false): Promise<void> {
  if (!isDesktop()) return;
  await setWindowButtonsVisible(true);
  await windowOp('set_min_size', { value: { ...WORKSPACE_MIN_SIZE } });
  await windowOp('set_size', { ...rememberedWorkspaceSize });
  await windowOp('set_always_on_top', { value: alwaysOnTop });
  if (wasMaximized) {
    await windowOp('maximize');
    return;
  }
  try {
    await keepInsideWorkArea();
  } catch {
    // the window stays where it is
  }
}

function clampStart(start: number, length: number, areaStart: number, areaLength: number): number {
  return Math.max(areaStart, Math.min(start, areaStart + areaLength - length));
}

/**
 * Moves the current window back inside its monitor's work area, in physical
 * pixels. A window larger than the area ends up at the area's left or top edge.
 */
export async function keepInsideWorkArea(): Promise<void> {
  if (!isDesktop()) return;
  const monitor = await windowOp<Monitor | null>('current_monitor');
  if (!monitor) return;
  const position = await windowOp<PhysicalPosition>('outer_position');
  const size = await windowOp<PhysicalSize>('outer_size');
  const area = monitor.workArea;
  const x = clampStart(position.x, size.width, area.position.x, area.size.width);
  const y = clampStart(position.y, size.height, area.position.y, area.size.height);
  if (x !== position.x || y !== position.y) await windowOp('set_position', { x, y });
}

// ---------------------------------------------------------------------------
// Close, quit and host labels

/**
 * Installs the close guard of the current window: every close request is
 * cancelled, the pending changes are flushed, and only a flush that answers
 * true lets the host hide the window (or quit, after a quit request). Answers
 * a function that removes both listeners; in a plain browser one that does
 * nothing.
 */
export function guardClose(flush: () => Promise<boolean>): UnlistenFn {
  const shim = host();
  if (!shim) return () => {};
  let handling = false;
  const quitRequests = subscribe(shim, 'desktop-quit-requested', () => {
    quitIntent = true;
    closeWindow().catch(() => {
      // the host ends the program by itself when no close request arrives
    });
  });
  quitRequests.ready.catch(() => {
    // same fallback as above
  });
  const removeCloseHandler = shim.onCloseRequested(async (event) => {
    event.preventDefault();
    // A request arriving while another is being handled is dropped; a quit
    // intent set meanwhile waits for the next request.
    if (handling) return;
    handling = true;
    const quit = quitIntent;
    quitIntent = false;
    try {
      if (await flush()) await invokeCommand('finish_close', { quit });
    } catch {
      // the window stays open with its unsaved changes
    } finally {
      handling = false;
    }
  });
  return () => {
    quitRequests.stop();
    removeCloseHandler();
  };
}

/** Ends the program once the pending changes are saved. */
export async function quitDesktop(): Promise<void> {
  if (!isDesktop()) return;
  quitIntent = true;
  await closeWindow();
}

export async function setTrayLabels(
  open: string,
  quit: string,
  tooltip: string,
  widget?: string | null,
): Promise<void> {
  if (!isDesktop()) return;
  await invokeCommand('set_tray_labels', { open, quit, tooltip, widget: widget ?? null });
}

export async function setMenuLabels(labels: Record<string, string>): Promise<void> {
  if (!isDesktop() || !isMacPlatform()) return;
  await invokeCommand('set_menu_labels', { labels });
}

// ---------------------------------------------------------------------------
// Stored documents

export async function readSnapshot(): Promise<StoredSnapshot | null> {
  if (isDesktop()) return invokeCommand<StoredSnapshot | null>('read_snapshot');
  const text = globalThis.localStorage.getItem(SNAPSHOT_STORAGE_KEY);
  if (text === null) return null;
  const value: unknown = JSON.parse(text);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new Error(SNAPSHOT_REFUSED);
  return value as StoredSnapshot;
}

// ---------------------------------------------------------------------------
// Attachments

export const allowedAttachmentTypes: ReadonlySet<string> = new Set([
  'image/jpeg',
  'image/png',
  'image/webp',
  'image/gif',
  'image/heic',
  'image/heif',
  'audio/mpeg',
  'audio/mp4',
  'audio/x-m4a',
  'audio/wav',
  'audio/x-wav',
  'audio/webm',
  'audio/ogg',
  'application/pdf',
]);

export const attachmentExtensionTypes: ReadonlyMap<string, string> = new Map([
  ['jpg', 'image/jpeg'],
  ['jpeg', 'image/jpeg'],
  ['png', 'image/png'],
  ['webp', 'image/webp'],
  ['gif', 'image/gif'],
  ['heic', 'image/heic'],
  ['heif', 'image/heif'],
  ['mp3', 'audio/mpeg'],
  ['m4a', 'audio/x-m4a'],
  ['mp4', 'audio/mp4'],
  ['wav', 'audio/wav'],
  ['webm', 'audio/webm'],
  ['ogg', 'audio/ogg'],
  ['oga', 'audio/ogg'],
  ['opus', 'audio/ogg'],
  ['pdf', 'application/pdf'],
]);

export const PHOTO_ACCEPT =
  'image/jpeg,image/png,image/webp,image/gif,image/heic,image/heif,.jpg,.jpeg,.png,.webp,.gif,.heic,.heif';
export const AUDIO_ACCEPT =
  'audio/mpeg,audio/mp4,audio/x-m4a,audio/wav,audio/x-wav,audio/webm,audio/ogg,.mp3,.m4a,.mp4,.wav,.webm,.ogg,.oga,.opus';

/** The type without parameters, trimmed and in ASCII lower case. */
function normalizeMimeType(type: string): string {
  const cut = type.indexOf(';');
  return (cut < 0 ? type : type.slice(0, cut)).trim().toLowerCase();
}

/** The attachment type of a picked file: its own type when allowed, else by extension, else "". */
export function attachmentMimeType(type: string, fileName: string): string {
  const normalized = normalizeMimeType(type);
  if (allowedAttachmentTypes.has(normalized)) return normalized;
  const extension = /\.([A-Za-z0-9]+)$/.exec(fileName)?.[1]?.toLowerCase();
  return (extension && attachmentExtensionTypes.get(extension)) || '';
}

function validIdentifier(value: unknown): boolean {
  if (typeof value !== 'string' || value.length === 0 || value.length > MAX_IDENTIFIER_LENGTH) return false;
  if (value === '.' || value === '..') return false;
  // eslint-disable-next-line no-control-regex
  return !/[/\\\u0000-\u001f\u007f]/.test(value);
}

/** Checks the three ids and answers the browser record key, the JSON text of [ownerId, taskId, id]. */
export function validateAttachmentIds(ownerId: string, taskId: string, id: string): string {
  if (!validIdentifier(ownerId) || !validIdentifier(taskId) || !validIdentifier(id)) {
    throw new Error(INVALID_IDENTIFIER);
  }
  return JSON.stringify([ownerId, taskId, id]);
}

function validateOwner(ownerId: string): void {
  validateAttachmentIds(ownerId, 'validation', 'validation');
}

function acceptableBytes(bytes: unknown): bytes is number[] {
  if (!Array.isArray(bytes) || bytes.length === 0 || bytes.length > MAX_ATTACHMENT_BYTES) return false;
  for (const value of bytes) {
    if (!Number.isInteger(value) || value < 0 || value > 255) return false;
  }
  return true;
}

export async function saveAttachment(
  ownerId: string,
  taskId: string,
  id: string,
  mimeType: string,
  bytes: number[],
): Promise<AttachmentDescriptor> {
  const key = validateAttachmentIds(ownerId, taskId, id);
  const type = typeof mimeType === 'string' ? normalizeMimeType(mimeType) : '';
  if (!allowedAttachmentTypes.has(type) || !acceptableBytes(bytes)) throw new Error(UNSUPPORTED_ATTACHMENT);
  if (isDesktop()) {
    return invokeCommand<AttachmentDescriptor>('save_attachment', {
      ownerId,
      taskId,
      id,
      mimeType: type,
      bytes,
    });
  }
  return browserSaveAttachment(key, id, type, bytes);
}

export async function readAttachment(
  ownerId: string,
  taskId: string,
  id: string,
): Promise<AttachmentContent> {
  const key = validateAttachmentIds(ownerId, taskId, id);
  if (isDesktop()) return invokeCommand<AttachmentContent>('read_attachment', { ownerId, taskId, id });
  return browserReadAttachment(key);
}

export async function removeAttachment(ownerId: string, taskId: string, id: string): Promise<void> {
  const key = validateAttachmentIds(ownerId, taskId, id);
  if (isDesktop()) {
    await invokeCommand('remove_attachment', { ownerId, taskId, id });
    return;
  }
  await browserRemoveAttachment(key);
}

/** Removes every attachment of one owner; the host's count is not passed on. */
export async function purgeAttachmentOwner(ownerId: string): Promise<void> {
  validateOwner(ownerId);
  if (isDesktop()) {
    await invokeCommand('purge_attachments', { ownerId });
    return;
  }
  await browserPurgeOwner(ownerId);
}

export async function listAttachments(ownerId: string): Promise<AttachmentListEntry[]> {
  validateOwner(ownerId);
  if (isDesktop()) return invokeCommand<AttachmentListEntry[]>('list_attachments', { ownerId });
  return browserListOwner(ownerId);
}

// ---------------------------------------------------------------------------
// External pages, sign-in and re-authorisation

/**
 * Whether the interface may hand this address to the browser. A text that is
 * not an absolute URL throws the URL parser's own error.
 */
export function isPermittedExternalUrl(url: string): boolean {
  const parsed = new URL(url);
  if (parsed.protocol !== 'https:') return false;
  if (parsed.username !== '' || parsed.password !== '') return false;
  // The parser drops the scheme's default port, so "" covers an explicit 443.
  if (parsed.port !== '') return false;
  const hostname = parsed.hostname;
  if (hostname === WEB_HOST || hostname === `www.${WEB_HOST}`) return true;
  return AUTHORIZE_HOSTS.includes(hostname) && parsed.pathname === AUTHORIZE_PATH;
}

export async function openExternal(url: string): Promise<void> {
  if (!isPermittedExternalUrl(url)) throw new Error(URL_NOT_PERMITTED);
  if (isDesktop()) {
    await invokeCommand('open_external', { url });
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}

export async function startOAuthLoopback(): Promise<{ redirectUri: string }> {
  if (!isDesktop()) throw new Error(BROWSER_LOGIN);
  return invokeCommand<{ redirectUri: string }>('start_oauth_loopback');
}

export async function cancelOAuthLoopback(): Promise<void> {
  if (!isDesktop()) return;
  await invokeCommand('cancel_oauth_loopback');
}

/** The handler receives the full callback URL text. */
export function onOAuthCallback(handler: (url: string) => void): Promise<UnlistenFn> {
  return listen<string>('desktop-oauth-callback', (event) => handler(event.payload));
}

export function onOAuthTimeout(handler: (event: HostEvent<null>) => void): Promise<UnlistenFn> {
  return listen<null>('desktop-oauth-timeout', handler);
}

/** Rejects with the plain text "unavailable", without asking the host, outside a macOS host. */
export async function reauthorizeApple(): Promise<unknown> {
  if (!isDesktop() || !isMacPlatform()) throw HOST_UNAVAILABLE;
  return invokeCommand('apple_reauthorize');
}

// ---------------------------------------------------------------------------
// Speech (no browser fallback: outside the host the call fails with "unavailable")

export type SpeechMode = 'online' | 'offline';
export type SpeechSettingsPage = 'privacy' | 'language';

export function speechStart(locale: string, mode: SpeechMode = 'online'): Promise<number> {
  return invokeCommand<number>('speech_start', { locale, mode });
}

export function speechStop(session: number): Promise<string[]> {
  return invokeCommand<string[]>('speech_stop', { session });
}

export async function speechCancel(session: number): Promise<void> {
  await invokeCommand('speech_cancel', { session });
}

export async function openSpeechSettings(page: SpeechSettingsPage): Promise<void> {
  await invokeCommand('open_speech_settings', { page });
}
