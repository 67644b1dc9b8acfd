// The payloads the main window hands to the host: the reminder list and its
// one sender, the desktop widget's summary and the meaning of its actions, and
// the tray and application menu texts. Pure builders; the app shell decides
// when to call them (see each export's comment for the call).

export {
  buildDailyReminders,
  buildTaskReminders,
  dailyReminderOptions,
  finishReminderList,
  MAX_REMINDERS,
  parseClockTime,
  patchedReminderList,
  reminderListFor,
  streakDays,
  type DailyReminderOptions,
  type PatchedReminders,
  type Reminder,
} from './reminders';
export { createReminderSender, type ReminderSend, type ReminderSender } from './reminderSender';
export {
  buildWidgetSummary,
  patchedWidgetSummary,
  resolveWidgetAction,
  WIDGET_ITEM_LIMIT,
  widgetLabelsFor,
  type WidgetAction,
  type WidgetActionPlan,
  type WidgetFocus,
  type WidgetItem,
  type PatchedWidgetSummary,
  type WidgetLabels,
  type WidgetSummary,
  type WidgetSummaryInput,
} from './widgetSummary';
export { menuLabelsFor, type MenuLabelKey, type MenuLabels } from './hostLabels';
export { trayLabelsFor, type TrayLabels } from './trayLabels';
