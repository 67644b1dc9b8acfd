// The summary the widget shows: the payload of every "desktop-widget-state"
// event, and at start the host's last published one, unless an event came
// first (an event is always newer than the answer to the read).

import { useEffect, useEffectEvent, useState } from 'react';
import { listen } from '../../bridge';
import { readWidgetSummary, type ShownSummary } from './readSummary';
import { readDesktopWidget } from './widgetHost';

/** `onEvent` runs on every event, before its summary is shown. */
export function useWidgetSummary(onEvent: () => void): ShownSummary | null {
  const [summary, setSummary] = useState<ShownSummary | null>(null);
  const eventSeen = useEffectEvent(() => onEvent());
  useEffect(() => {
    let active = true;
    let eventArrived = false;
    let stop: (() => void) | null = null;
    listen('desktop-widget-state', (event) => {
      if (!active) return;
      const next = readWidgetSummary(event.payload);
      if (!next) return;
      eventArrived = true;
      eventSeen();
      setSummary(next);
    })
      .then((unlisten) => {
        if (!active) {
          unlisten();
          return;
        }
        stop = unlisten;
        return readDesktopWidget().then((answer) => {
          const read = readWidgetSummary(answer);
          if (active && read && !eventArrived) setSummary(read);
        });
      })
      .catch(() => {
        // the page stays empty until an event arrives
      });
    return () => {
      active = false;
      stop?.();
    };
  }, []);
  return summary;
}
