// i18n-zh: inline-texts
// Said beside the editor's reminder fields while the desktop's task and timer
// notifications are switched off: a reminder set then would never show, so the
// editor says so and offers the switch itself.

import { BellOff } from 'lucide-react';
import { localizeZh } from '../../i18n';

/** The notifications switch as the editor sees it. */
export interface RemindersSwitch {
  on: boolean;
  turnOn(): void;
}

export function RemindersOffNote({ locale, reminders }: { locale: string; reminders: RemindersSwitch }) {
  if (reminders.on) return null;
  const chinese = /^zh/i.test(locale);
  return (
    <p className="tw-reminders-off" role="status">
      <BellOff size={15} aria-hidden="true" />
      <span dir="auto">
        {chinese
          ? localizeZh(locale, '提醒已關閉：任務與倒數通知尚未開啟，這裡設定的提醒不會跳出。')
          : 'Reminders are off: task and timer notifications are switched off, so reminders set here will not show.'}
      </span>
      <button type="button" className="tw-text-button" onClick={reminders.turnOn}>
        {chinese ? localizeZh(locale, '開啟通知') : 'Turn on notifications'}
      </button>
    </p>
  );
}
