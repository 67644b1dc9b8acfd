// The desktop widget: today's open tasks, the running focus countdown and
// three buttons, all from the summary the main window publishes. Every click
// goes back to the host as an action; the page keeps no data of its own.

import { Check, Maximize2, Plus, X } from 'lucide-react';
import { useEffect, useRef, type MouseEvent } from 'react';
import type { WidgetAction } from '../payloads';
import { useFitWindow } from './useFitWindow';
import { useWidgetSummary } from './useWidgetSummary';
import { useWidgetToggles } from './useWidgetToggles';
import { dragWidget, sendWidgetAction } from './widgetHost';
import { WidgetFocusRow } from './WidgetFocusRow';
import { WidgetRow } from './WidgetRow';

/** Sends an action whose failure shows nothing. */
function sendQuietly(action: WidgetAction): void {
  sendWidgetAction(action).catch(() => {
    // best effort: the widget stays as it is
  });
}

function startDrag(event: MouseEvent<HTMLElement>): void {
  if (event.button !== 0) return;
  if (event.target instanceof Element && event.target.closest('button')) return;
  dragWidget().catch(() => {
    // the window stays where it is
  });
}

export function Widget() {
  const toggles = useWidgetToggles(sendWidgetAction);
  const summary = useWidgetSummary(toggles.dropSent);
  const outer = useRef<HTMLElement>(null);
  useFitWindow(outer);

  useEffect(() => {
    if (!summary) return;
    const root = document.documentElement;
    root.lang = summary.locale;
    root.dir = summary.dir;
    root.dataset.theme = summary.theme;
  }, [summary]);

  useEffect(() => {
    const suppress = (event: Event) => event.preventDefault();
    document.addEventListener('contextmenu', suppress);
    return () => document.removeEventListener('contextmenu', suppress);
  }, []);

  const labels = summary?.labels ?? null;
  const openLabel = labels?.open || 'Quillora';

  return (
    <main ref={outer} className="desktop-widget" aria-label="Quillora" data-testid="widget-root">
      <header className="desktop-widget-header" onMouseDown={startDrag}>
        <h1 className="desktop-widget-heading">{summary?.date || 'Quillora'}</h1>
        <div className="desktop-widget-actions">
          {labels && (
            <button
              type="button"
              aria-label={labels.add}
              title={labels.add}
              onClick={() => sendQuietly({ kind: 'new' })}
            >
              <Plus size={17} aria-hidden="true" />
            </button>
          )}
          <button
            type="button"
            aria-label={openLabel}
            title={openLabel}
            onClick={() => sendQuietly({ kind: 'open' })}
          >
            <Maximize2 size={15} aria-hidden="true" />
          </button>
          {labels && (
            <button
              type="button"
              aria-label={labels.hide}
              title={labels.hide}
              onClick={() => sendQuietly({ kind: 'hide' })}
            >
              <X size={17} aria-hidden="true" />
            </button>
          )}
        </div>
      </header>
      {summary?.focus && labels && (
        <WidgetFocusRow
          focus={summary.focus}
          label={labels.focus}
          onOpen={() => sendQuietly({ kind: 'open' })}
        />
      )}
      {summary &&
        labels &&
        (summary.items.length > 0 ? (
          <ul className="desktop-widget-list">
            {summary.items.map((item) => (
              <WidgetRow
                key={item.key}
                item={item}
                labels={labels}
                checked={toggles.checked.has(item.key)}
                onToggle={toggles.toggle}
                onOpen={() => sendQuietly({ kind: 'open', taskId: item.taskId, date: item.date ?? null })}
              />
            ))}
            {summary.more > 0 && (
              <li className="desktop-widget-more">
                <button
                  type="button"
                  aria-label={`${labels.open} (+${summary.more})`}
                  onClick={() => sendQuietly({ kind: 'open' })}
                >
                  {/* Isolated so that a right-to-left page does not draw the count as "6+". */}
                  <bdi>+{summary.more}</bdi>
                </button>
              </li>
            )}
          </ul>
        ) : (
          <p className="desktop-widget-empty">
            {summary.done > 0 ? (
              <>
                <Check size={16} aria-hidden="true" />
                {labels.allDone}
              </>
            ) : (
              labels.empty
            )}
          </p>
        ))}
    </main>
  );
}
