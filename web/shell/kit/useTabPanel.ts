// The wiring of a tab set whose tabs share one panel: each tab points at the panel while it is
// the shown one, and the panel is named by the shown tab, so a screen reader says what it holds.
// The set is one stop of the Tab key (the shown tab); the arrow keys, Home and End move among its
// tabs and show the tab they reach, as a click on it would.

import { useId, type KeyboardEvent } from 'react';

/** The attributes of a tab set's panel, spread on whatever element holds the shown tab's content. */
export interface TabPanelAttributes {
  role: 'tabpanel';
  id: string;
  'aria-labelledby': string;
}

/** Moves from the focused tab to the one the key names among its list's enabled tabs, and shows it. */
function moveAmongTabs(event: KeyboardEvent<HTMLElement>) {
  const list = event.currentTarget.closest('[role="tablist"]');
  if (!list || event.altKey || event.ctrlKey || event.metaKey) return;
  const tabs = [...list.querySelectorAll<HTMLElement>('[role="tab"]')].filter(
    (tab) => !tab.matches(':disabled'),
  );
  const at = tabs.indexOf(event.currentTarget);
  // Right goes on to the next tab in a left-to-right page and back in a right-to-left one.
  const forward = getComputedStyle(list).direction === 'rtl' ? 'ArrowLeft' : 'ArrowRight';
  const backward = forward === 'ArrowRight' ? 'ArrowLeft' : 'ArrowRight';
  const next =
    event.key === forward
      ? (at + 1) % tabs.length
      : event.key === backward
        ? (at - 1 + tabs.length) % tabs.length
        : event.key === 'Home'
          ? 0
          : event.key === 'End'
            ? tabs.length - 1
            : -1;
  if (next < 0 || at < 0) return;
  event.preventDefault();
  const tab = tabs[next];
  tab.focus();
  if (next !== at) tab.click();
}

export function useTabPanel<T extends string>(shown: T) {
  const ids = useId();
  const tabId = (value: T) => `${ids}-tab-${value}`;
  const panel: TabPanelAttributes = { role: 'tabpanel', id: `${ids}-panel`, 'aria-labelledby': tabId(shown) };
  /** The attributes of the tab that shows `value`. */
  const tabProps = (value: T) =>
    ({
      role: 'tab',
      id: tabId(value),
      'aria-selected': shown === value,
      'aria-controls': shown === value ? panel.id : undefined,
      tabIndex: shown === value ? 0 : -1,
      onKeyDown: moveAmongTabs,
    }) as const;
  return { tabProps, panel };
}
