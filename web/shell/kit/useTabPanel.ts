// The wiring of a tab set whose tabs share one panel: each tab points at the panel while it is
// the shown one, and the panel is named by the shown tab, so a screen reader says what it holds.

import { useId } from 'react';

/** The attributes of a tab set's panel, spread on whatever element holds the shown tab's content. */
export interface TabPanelAttributes {
  role: 'tabpanel';
  id: string;
  'aria-labelledby': string;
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
    }) as const;
  return { tabProps, panel };
}
