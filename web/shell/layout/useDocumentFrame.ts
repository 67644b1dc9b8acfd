// i18n-zh: inline-texts
// What the window shows around the interface: the document's language,
// direction, theme and platform, its title, and the frame the next start draws
// before any script runs.

import { useEffect } from 'react';
import { shortcutLabel } from '../../bridge';
import { localeDirection } from '../../i18n';
import { rememberBootFrame } from './bootFrame';
import type { NavigationEntry } from './navigation';
import { pick } from './texts';
import type { WorkspaceDocument } from '../../model/workspace';

export function useDocumentFrame(
  locale: string,
  theme: WorkspaceDocument['settings']['theme'],
  mac: boolean,
  entries: readonly NavigationEntry[],
  label: string,
): void {
  // Document attributes follow the locale, theme and platform.
  useEffect(() => {
    const root = document.documentElement;
    root.lang = locale;
    root.dir = localeDirection(locale);
    root.dataset.theme = theme;
    root.dataset.platform = mac ? 'macos' : 'windows';
  }, [locale, theme, mac]);

  // The next start's first frame draws this frame before any script runs.
  useEffect(() => {
    rememberBootFrame({
      v: 1,
      lang: locale,
      dir: localeDirection(locale),
      theme,
      platform: mac ? 'macos' : 'windows',
      search: pick(locale, '快速指令', 'Search'),
      shortcut: shortcutLabel('k'),
      nav: entries.map((entry, index) => ({
        label: entry.label,
        selected: entry.page === 'today',
        groupStart: index === 5,
      })),
    });
  }, [locale, theme, mac, entries]);

  useEffect(() => {
    document.title = label ? `Quillora · ${label}` : 'Quillora';
  }, [label]);
}
