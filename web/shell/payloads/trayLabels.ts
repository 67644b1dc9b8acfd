// i18n-zh: inline-texts
// The tray menu's texts in the user's language.

import { inlineText } from './texts';

export interface TrayLabels {
  open: string;
  quit: string;
  tooltip: string;
  widget: string;
}

/**
 * The tray menu's texts for a locale. The app shell sends them at start and
 * whenever the locale changes:
 *   const t = trayLabelsFor(locale); setTrayLabels(t.open, t.quit, t.tooltip, t.widget)
 */
export function trayLabelsFor(locale: string): TrayLabels {
  return {
    open: inlineText(locale, { zh: '開啟 Quillora', en: 'Open Quillora' }),
    quit: inlineText(locale, { zh: '完全退出 Quillora', en: 'Quit Quillora' }),
    tooltip: inlineText(locale, { zh: 'Quillora · 提醒持續運作', en: 'Quillora · Reminders active' }),
    widget: inlineText(locale, { zh: '桌面小組件', en: 'Desktop widget' }),
  };
}
