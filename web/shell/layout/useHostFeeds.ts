// i18n-zh: inline-texts
// What the main window hands the desktop host so that it can work while the
// window is hidden: the tray and menu texts, the reminder list, the desktop
// widget's summary; and what comes back: widget actions, the widget and
// start-up switches, reminder display failures. Only inside the desktop host.

import { useEffect, useEffectEvent, useMemo, useRef, useState } from 'react';
import { localDayKeyOfTime } from '../../model/dayKey';
import { todayOrderFor } from '../../model/todayOrder';
import type { WorkspaceDocument } from '../../model/workspace';
import { taskWorkspaceCopy } from '../../tasks/copy';
import {
  invokeCommand,
  isDesktop,
  isLinuxPlatform,
  isMacPlatform,
  listen,
  setMenuLabels,
  setTrayLabels,
  type HostEvent,
} from '../../bridge';
import {
  createReminderSender,
  menuLabelsFor,
  patchedReminderList,
  patchedWidgetSummary,
  trayLabelsFor,
  widgetLabelsFor,
  type PatchedWidgetSummary,
  type WidgetSummaryInput,
} from '../payloads';
import { afterNextFrame } from '../kit/afterNextFrame';
import { usePatched } from '../store';
import { ownerTimer } from '../timer/focusTimer';
import type { AutostartState } from '../settings/SettingsPage';
import { pick } from './texts';

const MINUTE_MS = 60_000;

/** The widget's summary while it shows, patched from the last one. */
function summaryWhenShown(
  last: PatchedWidgetSummary | null,
  input: WidgetSummaryInput | null,
): PatchedWidgetSummary | null {
  return input ? patchedWidgetSummary(last, input) : null;
}

/** Listens to host events for as long as the caller lives, even when it goes before a listener is confirmed. */
export function useHostEvent<T>(event: string, handler: (payload: T) => void, enabled = true): void {
  const onEvent = useEffectEvent((payload: T) => handler(payload));
  useEffect(() => {
    if (!enabled) return;
    let active = true;
    let off: (() => void) | null = null;
    listen<T>(event, (e: HostEvent<T>) => {
      if (active) onEvent(e.payload);
    })
      .then((stop) => {
        if (active) off = stop;
        else stop();
      })
      .catch(() => undefined);
    return () => {
      active = false;
      off?.();
    };
  }, [event, enabled]);
}

interface HostFeedOptions {
  document: WorkspaceDocument;
  locale: string;
  now: number;
  showNotice(text: string): void;
  onWidgetAction(payload: unknown): void;
}

export function useHostFeeds({ document, locale, now, showNotice, onWidgetAction }: HostFeedOptions) {
  const desktop = isDesktop();
  const widgetOffered = desktop && !isMacPlatform();
  const [autostart, setAutostartState] = useState<AutostartState>(null);
  const [widget, setWidgetState] = useState<boolean | null>(null);
  const notify = useEffectEvent((text: string) => showNotice(text));
  const text = (zh: string, en: string) => pick(locale, zh, en);

  // Tray texts at start and on every change of language; the menu texts only matter on macOS.
  useEffect(() => {
    if (!desktop) return;
    const labels = trayLabelsFor(locale);
    setTrayLabels(labels.open, labels.quit, labels.tooltip, labels.widget).catch(() => undefined);
    setMenuLabels({ ...menuLabelsFor(locale) }).catch(() => undefined);
  }, [desktop, locale]);

  // Reminders: one sender per window; the list follows the document and the minute.
  const sendReminders = useMemo(
    () =>
      createReminderSender((ownerId, reminders) => invokeCommand('set_reminders', { ownerId, reminders })),
    [],
  );
  const minute = Math.floor(now / MINUTE_MS) * MINUTE_MS;
  const reminders = usePatched(patchedReminderList, document, minute).list;
  const owner = document.owner;
  useEffect(() => {
    if (!desktop) return;
    // Handed over after the frame that shows the change: the list can be long, and the host's
    // schedule can wait a frame where the screen cannot.
    return afterNextFrame(() => {
      sendReminders(owner, reminders).catch(() =>
        notify(pick(locale, '提醒未能排程，請重試。', 'Could not schedule reminders. Please retry.')),
      );
    });
    // The locale only words the notice; a change of it alone sends nothing new.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [desktop, sendReminders, owner, reminders]);

  useHostEvent(
    'desktop-reminder-error',
    () =>
      showNotice(
        isLinuxPlatform()
          ? text(
              '桌面未能顯示提醒，請檢查系統的通知設定。',
              'The desktop could not display a reminder. Check the system’s notification settings.',
            )
          : text(
              'Windows 未能顯示提醒，請檢查通知設定。',
              'Windows could not display a reminder. Check notification settings.',
            ),
      ),
    desktop,
  );

  // Start with the system and the widget switch: read once, then follow the host's events.
  useEffect(() => {
    if (!desktop) return;
    let active = true;
    invokeCommand<boolean>('get_autostart')
      .then((value) => active && setAutostartState(value === true))
      .catch(() => active && setAutostartState('unavailable'));
    if (widgetOffered) {
      invokeCommand<boolean>('get_desktop_widget')
        .then((value) => active && setWidgetState(value === true))
        .catch(() => active && setWidgetState(false));
    }
    return () => {
      active = false;
    };
  }, [desktop, widgetOffered]);

  useHostEvent<unknown>(
    'desktop-widget-changed',
    (payload) => setWidgetState(payload === true),
    widgetOffered,
  );
  useHostEvent<unknown>('desktop-widget-action', (payload) => onWidgetAction(payload), widgetOffered);

  // The widget's summary, published whenever its text changes while the widget is on.
  const lastPublished = useRef('');
  const [republish, setRepublish] = useState(0);
  const today = localDayKeyOfTime(now);
  const account = document.accounts[document.owner];
  const orders = account.todayTaskOrders;
  const orderIds = useMemo(() => todayOrderFor({ todayTaskOrders: orders }, today), [orders, today]);
  const labels = useMemo(() => {
    const copy = taskWorkspaceCopy(locale);
    return widgetLabelsFor(locale, { complete: copy.complete, overdue: copy.overdueChip });
  }, [locale]);
  const widgetInput: WidgetSummaryInput | null =
    widgetOffered && widget === true
      ? {
          tasks: account.tasks,
          today,
          orderIds,
          locale,
          theme: document.settings.theme,
          timer: ownerTimer(document),
          labels,
        }
      : null;
  const summary = usePatched<PatchedWidgetSummary | null, [WidgetSummaryInput | null]>(
    summaryWhenShown,
    widgetInput,
  )?.summary;
  const summaryText = useMemo(() => (summary ? JSON.stringify(summary) : ''), [summary]);
  useEffect(() => {
    if (summaryText === '') {
      lastPublished.current = '';
      return;
    }
    if (summaryText === lastPublished.current) return;
    lastPublished.current = summaryText;
    invokeCommand('publish_desktop_widget', { state: JSON.parse(summaryText) }).catch(() => {
      lastPublished.current = '';
    });
  }, [summaryText, republish]);

  const setAutostart = (enabled: boolean) => {
    invokeCommand('set_autostart', { enabled })
      .then(() => setAutostartState(enabled))
      .catch(() => showNotice(text('無法設定自動啟動。', 'Could not change startup setting.')));
  };
  const setWidget = (enabled: boolean) => {
    invokeCommand('set_desktop_widget', { enabled })
      .then(() => setWidgetState(enabled))
      .catch(() =>
        showNotice(text('桌面小組件未能開啟，請重試。', 'Could not show the desktop widget. Please retry.')),
      );
  };
  /** Sends the current summary again even when its text is unchanged (a widget row awaits it). */
  const publishAgain = () => {
    lastPublished.current = '';
    setRepublish((value) => value + 1);
  };

  return { desktop, widgetOffered, autostart, widget, setAutostart, setWidget, publishAgain };
}
