// Operations on the current window, its close guard, quitting, and the labels
// of the host's tray and menu. Outside the host they do nothing.

import { invokeCommand, invokeHost, subscribe, type UnlistenFn } from './commands';
import { host } from './host';
import type { Monitor, PhysicalPosition, PhysicalSize } from './hostShim';
import { isDesktop, isMacPlatform } from './platform';

const COMPANION_SIZE = { width: 180, height: 210 } as const;
const WORKSPACE_MIN_SIZE = { width: 760, height: 540 } as const;

interface LogicalSize {
  width: number;
  height: number;
}

// The window's own state, one copy per page.
let quitIntent = false;
let rememberedWorkspaceSize: LogicalSize = { width: 1180, height: 780 };
let wasMaximized = false;

function windowOp<T = null>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  return invokeHost<T>(`plugin:window|${op}`, args);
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
