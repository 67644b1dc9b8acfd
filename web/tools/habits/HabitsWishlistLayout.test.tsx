// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, expect, it, vi } from 'vitest';
import { buildTask } from '../../testing/workspaceBuilders';
import { HabitsWishlistPanel } from './HabitsWishlistPanel';

// The cards' layout comes from the tool pages' style sheet. jsdom cascades
// plain rules but drops a whole sheet over one at-rule it cannot read, so the
// test takes the sheet's top-level rules about these cards.
function cardRules(sheet: string): string {
  const rules: string[] = [];
  let depth = 0;
  let start = 0;
  for (let at = 0; at < sheet.length; at++) {
    if (sheet[at] === '{') depth++;
    if (sheet[at] === '}' && --depth === 0) {
      const rule = sheet.slice(start, at + 1).trim();
      if (!rule.includes('@') && /habit-card|wish-card|wish-photos-row/.test(rule)) rules.push(rule);
      start = at + 1;
    }
  }
  return rules.join('\n');
}

beforeAll(() => {
  const style = document.createElement('style');
  style.textContent = cardRules(
    readFileSync(resolve(import.meta.dirname, '../../shell/styles/tools.css'), 'utf8'),
  );
  document.head.append(style);
});
afterEach(cleanup);

const NOW = new Date(2024, 2, 13, 12).getTime();

function renderPanel() {
  render(
    <HabitsWishlistPanel
      locale="en"
      userId={null}
      tasks={[buildTask({ id: 'run', title: 'Run', checkIns: [new Date(NOW).toISOString()] })]}
      initialWishlist={[
        {
          id: 'w1',
          title: 'Kyoto',
          note: 'In autumn',
          createdAt: '2024-03-01T00:00:00.000Z',
          updatedAt: '2024-03-01T00:00:00.000Z',
        },
      ]}
      photos={null}
      now={() => NOW}
      newId={() => 'id'}
      onCheckIns={vi.fn()}
      onWishlist={vi.fn()}
      onConvertWish={vi.fn()}
    />,
  );
}

const spansLine = (element: Element) => getComputedStyle(element).gridColumn.replace(/\s/g, '') === '1/-1';

/** The card's texts each take a whole line; its actions, named in order, share the lines below. */
function expectActionsInRow(card: HTMLElement, actions: HTMLElement[], names: string[], texts: string[]) {
  expect(actions.map((action) => action.textContent)).toEqual(names);
  expect(actions.filter(spansLine)).toEqual([]);
  const rest = [...card.children].filter((part) => !actions.includes(part as HTMLElement));
  expect(rest.map((part) => part.textContent)).toEqual(texts);
  expect(rest.every(spansLine)).toBe(true);
}

it('lays the card actions side by side below the texts, which take whole lines', async () => {
  renderPanel();
  const user = userEvent.setup();
  const habit = screen.getByText('Run').closest('li')!;
  expectActionsInRow(
    habit,
    within(habit).getAllByRole('button'),
    ['Check in', 'Undo'],
    ['Run', '1/1 · 1d streak', '○○○○○○●'],
  );

  const wishTab = screen.getByRole('tab', { name: /^Wishlist/ });
  await user.click(wishTab);
  expect(wishTab.className).toBe('is-active');
  const wish = screen.getByText('Kyoto').closest('li')!;
  const actions = [within(wish).getByText('Photo'), ...within(wish).getAllByRole('button')];
  expectActionsInRow(
    wish,
    actions,
    ['Photo', 'Convert to Goal', '×'],
    ['Kyoto', 'Experience', 'In autumn', ''],
  );
  // An empty photo row would still add a gap between the note and the actions.
  expect(getComputedStyle(wish.querySelector('.wish-photos-row')!).display).toBe('none');
});
