// A tab set a screen reader can follow: each tab, once chosen, points at the panel it shows, and
// that panel is named by the tab.

import { within } from '@testing-library/react';
import type { UserEvent } from '@testing-library/user-event';
import { expect } from 'vitest';

/** Chooses each tab of the tab list in turn and checks that the shown panel and the tab name each other. */
export async function expectTabsNamePanels(user: UserEvent, tablist: HTMLElement, panels: HTMLElement) {
  for (const tab of within(tablist).getAllByRole('tab')) {
    await user.click(tab);
    const panel = within(panels).getByRole('tabpanel');
    expect(tab.id, tab.textContent ?? '').not.toBe('');
    expect(panel.getAttribute('aria-labelledby'), tab.textContent ?? '').toBe(tab.id);
    expect(tab.getAttribute('aria-controls'), tab.textContent ?? '').toBe(panel.id);
    expect(document.getElementById(panel.id)).toBe(panel);
    // A tab whose panel is not shown points at nothing rather than at a missing panel.
    for (const other of within(tablist).getAllByRole('tab')) {
      const controls = other.getAttribute('aria-controls');
      if (controls !== null)
        expect(document.getElementById(controls), other.textContent ?? '').not.toBeNull();
    }
  }
}
