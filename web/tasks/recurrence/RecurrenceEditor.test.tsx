// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { RecurrenceRule } from '../../model/recurrenceRule';
import { loadLocale } from '../../i18n';
import { taskWorkspaceCopy, type TaskWorkspaceCopy } from '../copy';
import { RecurrenceEditor } from './RecurrenceEditor';

let copy: TaskWorkspaceCopy;
beforeAll(async () => {
  await loadLocale('en');
  copy = taskWorkspaceCopy('en');
});
afterEach(cleanup);

/** The editor as a host keeps it: the rule in state, every change and input error recorded. */
function mount(initial: RecurrenceRule) {
  const changes: RecurrenceRule[] = [];
  const errors: string[] = [];
  function Host() {
    const [rule, setRule] = useState(initial);
    return (
      <RecurrenceEditor
        value={rule}
        copy={copy}
        locale="en-US"
        now={Date.UTC(2026, 0, 5, 12)}
        onChange={(next) => {
          changes.push(next);
          setRule(next);
        }}
        onInputError={(text) => errors.push(text)}
      />
    );
  }
  const view = render(<Host />);
  return { ...view, changes, errors, user: userEvent.setup() };
}

const weekly: RecurrenceRule = {
  version: 1,
  dtstart: '2026-01-05T09:30:00',
  rules: [{ frequency: 'weekly', interval: 1, byWeekday: [{ day: 1 }, { day: 3 }] }],
};

describe('RecurrenceEditor, simple rules', () => {
  it('marks an interval of 0, 1000 or 1.5, tells the host, and leaves the rule unchanged', async () => {
    const { user, changes, errors } = mount(weekly);
    const interval = screen.getByRole('spinbutton', { name: 'Repeat every' });
    for (const text of ['0', '1000', '1.5']) {
      // Pasted whole, as typing would pass through valid prefixes ("1", "10", "100").
      await user.clear(interval);
      await user.paste(text);
      expect(interval).toHaveProperty('value', text);
      expect(interval.getAttribute('aria-invalid')).toBe('true');
      expect(screen.getByRole('alert').textContent).toBe('Enter a whole number from 1 to 999.');
      expect(errors.at(-1)).toBe('Enter a whole number from 1 to 999.');
    }
    expect(changes).toEqual([]);

    await user.clear(interval);
    await user.type(interval, '3');
    expect(changes.at(-1)?.rules[0].interval).toBe(3);
    expect(interval.getAttribute('aria-invalid')).toBe('false');
    expect(errors.at(-1)).toBe('');
    expect(screen.getByText(/^Every 3 weeks · Monday, Wednesday$/)).toBeTruthy();
  });

  it('keeps one weekday selected and the list sorted, from the keyboard too', async () => {
    const { user, changes } = mount({
      ...weekly,
      rules: [{ frequency: 'weekly', interval: 1, byWeekday: [{ day: 3 }] }],
    });
    const days = within(screen.getByRole('group', { name: 'Day of the week' }));
    await user.click(days.getByRole('button', { name: 'Wednesday' }));
    expect(changes).toEqual([]);
    expect(days.getByRole('button', { name: 'Wednesday' }).getAttribute('aria-pressed')).toBe('true');

    days.getByRole('button', { name: 'Monday' }).focus();
    await user.keyboard('{Enter}');
    expect(changes.at(-1)?.rules[0].byWeekday).toEqual([{ day: 1 }, { day: 3 }]);
    await user.tab();
    expect(document.activeElement).toBe(days.getByRole('button', { name: 'Tuesday' }));
  });

  it('shows the start weekday as selected when a weekly rule names none', () => {
    mount({ ...weekly, rules: [{ frequency: 'weekly', interval: 1 }] });
    const days = within(screen.getByRole('group', { name: 'Day of the week' }));
    expect(days.getByRole('button', { name: 'Monday' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('switching weekly to monthly takes the start day of month and drops the weekdays', async () => {
    const { user, changes } = mount(weekly);
    await user.selectOptions(screen.getByRole('combobox', { name: 'Unit' }), 'months');
    expect(changes.at(-1)?.rules[0]).toEqual({ frequency: 'monthly', interval: 1, byMonthDay: [5] });
    const dates = within(screen.getByRole('group', { name: 'Dates' }));
    expect(dates.getByRole('button', { name: '5' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('Dates that do not exist, such as February 30, are skipped.')).toBeTruthy();
    await user.click(dates.getByRole('button', { name: 'Last day of month' }));
    expect(changes.at(-1)?.rules[0].byMonthDay).toEqual([5, -1]);
  });

  it('stores a weekday pattern as one weekday with its ordinal, a group as weekdays with a set position', async () => {
    const { user, changes } = mount({
      version: 1,
      dtstart: '2026-01-05',
      allDay: true,
      rules: [{ frequency: 'monthly', interval: 1, byMonthDay: [5] }],
    });
    await user.click(screen.getByRole('button', { name: 'Weekday pattern' }));
    expect(changes.at(-1)?.rules[0]).toEqual({
      frequency: 'monthly',
      interval: 1,
      byWeekday: [{ day: 1, ordinal: 1 }],
    });
    await user.selectOptions(screen.getByRole('combobox', { name: 'Which one' }), 'Last');
    expect(changes.at(-1)?.rules[0].byWeekday).toEqual([{ day: 1, ordinal: -1 }]);
    await user.selectOptions(screen.getByRole('combobox', { name: 'Day of the week' }), 'Weekday');
    expect(changes.at(-1)?.rules[0]).toMatchObject({
      byWeekday: [1, 2, 3, 4, 5].map((day) => ({ day })),
      bySetPosition: [-1],
    });
    expect(screen.getByText('Every 1 months · Weekday pattern: Last Weekday')).toBeTruthy();
  });

  it('ends forever, on a day or after a count, and forgets a bad count when the end changes', async () => {
    const { user, changes, errors } = mount(weekly);
    await user.click(screen.getByRole('button', { name: 'Number of repeats' }));
    expect(changes.at(-1)?.rules[0].count).toBe(10);
    const count = screen.getByRole('spinbutton', { name: 'Number of repeats' });
    await user.clear(count);
    await user.paste('100001');
    expect(errors.at(-1)).toBe('Enter a whole number from 1 to 100000.');
    expect(changes.at(-1)?.rules[0].count).toBe(10);

    await user.click(screen.getByRole('button', { name: 'Repeat until' }));
    expect(errors.at(-1)).toBe('');
    expect(changes.at(-1)?.rules[0]).toMatchObject({ until: '2026-01-05' });
    expect(changes.at(-1)?.rules[0].count).toBeUndefined();
    expect(screen.getByText(/Repeat until: Jan 5, 2026/)).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'No end date' }));
    expect(changes.at(-1)?.rules[0].until).toBeUndefined();
  });

  it('clears the host error when it closes', () => {
    const { errors, unmount } = mount(weekly);
    unmount();
    expect(errors.at(-1)).toBe('');
  });
});

describe('RecurrenceEditor, rules it cannot show', () => {
  const twoParts: RecurrenceRule = {
    version: 1,
    dtstart: '2026-01-05T09:30:00',
    timeZone: 'Asia/Tokyo',
    rules: [
      { frequency: 'monthly', interval: 1, byMonthDay: [1] },
      { frequency: 'weekly', interval: 2, byWeekday: [{ day: 5 }], until: '2026-06-30' },
    ],
  };
  const workdays: RecurrenceRule = {
    version: 2,
    dtstart: '2026-01-05',
    allDay: true,
    rules: [{ frequency: 'daily', interval: 1, chinaDays: 'workday' }],
  };

  it('shows the rule read-only and never rewrites it until the user replaces it', async () => {
    for (const rule of [twoParts, workdays]) {
      const before = JSON.stringify(rule);
      const { user, changes, unmount } = mount(rule);
      expect(screen.getByText(copy.customPreserved)).toBeTruthy();
      expect(screen.queryByRole('spinbutton')).toBeNull();
      expect(changes).toEqual([]);
      expect(JSON.stringify(rule)).toBe(before);

      await user.click(screen.getByRole('button', { name: 'Replace repeat rule' }));
      expect(changes).toHaveLength(1);
      expect(changes[0].rules).toHaveLength(1);
      expect(changes[0].rules[0].frequency).toBe(rule.rules[0].frequency);
      expect(changes[0].dtstart).toBe(rule.dtstart);
      expect(screen.getByRole('spinbutton', { name: 'Repeat every' })).toBeTruthy();
      unmount();
    }
  });

  it('lists every part, the end and the source zone', () => {
    mount(twoParts);
    expect(screen.getByText('Every 1 months · Dates: 1')).toBeTruthy();
    expect(screen.getByText('Every 2 weeks · Friday · Repeat until: Jun 30, 2026')).toBeTruthy();
    expect(screen.getByText('Source time zone: Asia/Tokyo')).toBeTruthy();
  });
});
