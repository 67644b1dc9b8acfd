// The widget window's only ways to the host: read the last summary, send an
// action back, fit the window to the page and start dragging it. Every call
// is best effort for the page; failures are the caller's to ignore.

import { invokeCommand, startDragging } from '../../bridge';
// The bridge index has no size operation for the current window; the widget's
// capability grants exactly this one besides dragging.
import { invokeHost } from '../../bridge/commands';
import type { WidgetAction } from '../payloads';

export const WIDGET_WIDTH = 300;

export function readDesktopWidget(): Promise<unknown> {
  return invokeCommand('read_desktop_widget');
}

export function sendWidgetAction(action: WidgetAction): Promise<unknown> {
  return invokeCommand('desktop_widget_action', { action });
}

/** Sets the window's inner size to the widget's width and this height, in logical pixels. */
export function setWidgetHeight(height: number): Promise<unknown> {
  return invokeHost('plugin:window|set_size', { width: WIDGET_WIDTH, height });
}

export function dragWidget(): Promise<void> {
  return startDragging();
}
