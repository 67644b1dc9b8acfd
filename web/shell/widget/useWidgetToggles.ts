// Ticking a row: the row shows checked at once and the toggle is sent 450 ms
// later, so a second click in between takes it back without the main window
// ever hearing of it. A sent toggle keeps its row checked until the next
// summary (which normally no longer lists it); a failed one unchecks it.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { WidgetAction, WidgetItem } from '../payloads';

export const TOGGLE_DELAY_MS = 450;

export interface WidgetToggles {
  checked: ReadonlySet<string>;
  toggle(item: WidgetItem): void;
  /** A new summary arrived: forget the checks of toggles already sent. */
  dropSent(): void;
}

export function useWidgetToggles(send: (action: WidgetAction) => Promise<unknown>): WidgetToggles {
  const [checked, setChecked] = useState<ReadonlySet<string>>(() => new Set());
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const uncheck = useCallback((key: string) => {
    setChecked((previous) => {
      if (!previous.has(key)) return previous;
      const next = new Set(previous);
      next.delete(key);
      return next;
    });
  }, []);

  const toggle = useCallback(
    (item: WidgetItem) => {
      const pending = timers.current.get(item.key);
      if (pending !== undefined) {
        clearTimeout(pending);
        timers.current.delete(item.key);
        uncheck(item.key);
        return;
      }
      setChecked((previous) => new Set(previous).add(item.key));
      const timer = setTimeout(() => {
        timers.current.delete(item.key);
        send({ kind: 'toggle', taskId: item.taskId, date: item.date ?? null }).catch(() => uncheck(item.key));
      }, TOGGLE_DELAY_MS);
      timers.current.set(item.key, timer);
    },
    [send, uncheck],
  );

  const dropSent = useCallback(() => {
    setChecked((previous) => {
      const kept = [...previous].filter((key) => timers.current.has(key));
      return kept.length === previous.size ? previous : new Set(kept);
    });
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  return { checked, toggle, dropSent };
}
