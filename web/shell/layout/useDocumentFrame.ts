// i18n-zh: inline-texts
// What the window shows around the interface: the document's language,
// direction, theme and platform, its title, and the frame the next start draws
// before any script runs.

import { useEffect } from 'react';
import { isLinuxPlatform, shortcutLabel } from '../../bridge';
import { localeDirection } from '../../i18n';
import { rememberBootFrame, systemFontFound } from './bootFrame';
import type { NavigationEntry } from './navigation';
import { pick } from './texts';
import type { WorkspaceDocument } from '../../model/workspace';

/** Measured once a session, inside the Linux host only (the one whose font lists lead with the system font). */
let systemFont: boolean | undefined | null = null;

function linuxSystemFont(): boolean | undefined {
  if (systemFont === null) systemFont = isLinuxPlatform() ? systemFontFound(document) : undefined;
  return systemFont;
}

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
      systemFont: linuxSystemFont(),
    });
  }, [locale, theme, mac, entries]);

  useEffect(() => {
    document.title = label ? `Quillora · ${label}` : 'Quillora';
  }, [label]);
}
