// The widget shows whatever the main window published; this reads it
// tolerantly, so that a summary from another version of the main window (or a
// damaged one) shows what it can instead of breaking the page.

import type { WidgetFocus, WidgetItem, WidgetLabels, WidgetSummary } from '../payloads';

const text = (value: unknown, fallback = ''): string => (typeof value === 'string' ? value : fallback);
const count = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
const record = (value: unknown): Record<string, unknown> | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;

const LABEL_KEYS = ['open', 'add', 'hide', 'complete', 'empty', 'allDone', 'overdue', 'focus'] as const;

function readLabels(value: unknown): WidgetLabels | null {
  const labels = record(value);
  if (!labels) return null;
  return Object.fromEntries(LABEL_KEYS.map((key) => [key, text(labels[key])])) as unknown as WidgetLabels;
}

function readItem(value: unknown): WidgetItem | null {
  const item = record(value);
  if (!item || typeof item.key !== 'string' || typeof item.taskId !== 'string') return null;
  const read: WidgetItem = {
    key: item.key,
    taskId: item.taskId,
    title: text(item.title),
    time: text(item.time),
    overdue: item.overdue === true,
    canToggle: item.canToggle === true,
  };
  if (typeof item.date === 'string') read.date = item.date;
  return read;
}

function readFocus(value: unknown): WidgetFocus | null {
  const focus = record(value);
  if (!focus) return null;
  const endsAt = typeof focus.endsAt === 'number' && Number.isFinite(focus.endsAt) ? focus.endsAt : null;
  return { title: text(focus.title), endsAt, remainingMs: count(focus.remainingMs) };
}

/** A summary as the page shows it: without labels only the header is drawn. */
export type ShownSummary = Omit<WidgetSummary, 'labels'> & { labels: WidgetLabels | null };

/** The summary in a published value, or null when it is no summary at all. */
export function readWidgetSummary(value: unknown): ShownSummary | null {
  const summary = record(value);
  if (!summary) return null;
  const seen = new Set<string>();
  const items: WidgetItem[] = [];
  for (const entry of Array.isArray(summary.items) ? summary.items : []) {
    const item = readItem(entry);
    // Keys identify rows and their pending ticks; a repeated key would share one.
    if (item && !seen.has(item.key)) {
      seen.add(item.key);
      items.push(item);
    }
  }
  const theme = summary.theme === 'light' || summary.theme === 'dark' ? summary.theme : 'system';
  return {
    locale: text(summary.locale, 'zh-Hant'),
    dir: summary.dir === 'rtl' ? 'rtl' : 'ltr',
    theme,
    date: text(summary.date),
    items,
    more: count(summary.more),
    done: count(summary.done),
    focus: readFocus(summary.focus),
    labels: readLabels(summary.labels),
  };
}
