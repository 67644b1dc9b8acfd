// A tab set a screen reader and a keyboard can follow: each tab, once chosen, points at the panel
// it shows, and that panel is named by the tab; the set is one Tab stop whose arrow keys move on.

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

/**
 * Walks a tab list of two tabs or more with the keyboard: the Tab key stops on the shown tab only, the
 * arrow keys move on (round from the last to the first), Home and End go to the ends, and the tab
 * reached is the one shown. Leaves the first tab shown.
 */
export async function expectTabsRoveWithArrows(user: UserEvent, tablist: HTMLElement) {
  const tabs = () => within(tablist).getAllByRole('tab');
  const names = tabs().map((tab) => tab.textContent ?? '');
  const focused = () => {
    const index = tabs().indexOf(document.activeElement as HTMLElement);
    return index < 0 ? 'outside' : names[index];
  };
  const shown = () => names[tabs().findIndex((tab) => tab.getAttribute('aria-selected') === 'true')];
  const stops = () => names.filter((_, index) => tabs()[index].tabIndex === 0);
  const last = names.length - 1;

  await user.click(tabs()[0]);
  expect(stops()).toEqual([names[0]]);
  const steps: Array<[string, string]> = [
    ['{ArrowRight}', names[1]],
    ['{ArrowLeft}', names[0]],
    ['{ArrowLeft}', names[last]],
    ['{ArrowRight}', names[0]],
    ['{End}', names[last]],
    ['{Home}', names[0]],
  ];
  for (const [key, name] of steps) {
    await user.keyboard(key);
    expect({ key, focused: focused(), shown: shown(), stops: stops() }).toEqual({
      key,
      focused: name,
      shown: name,
      stops: [name],
    });
  }
  // The next Tab leaves the list instead of stopping on its other tabs.
  await user.tab();
  expect(focused()).toBe('outside');
  await user.tab({ shift: true });
  expect(focused()).toBe(names[0]);
}
