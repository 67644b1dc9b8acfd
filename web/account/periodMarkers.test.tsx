// @vitest-environment jsdom
import { cleanup } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Account } from '../model/workspace';
import { renderWithWorkspace } from '../testing';
import { TaskCalendar } from '../tasks/calendar';
import { taskWorkspaceCopy } from '../tasks/copy';
import { ownPeriodMarkers } from './periodMarkers';
import { workspaceWith } from './testCloud';

afterEach(cleanup);

const account = (settings: Record<string, unknown>): Account => {
  const document = workspaceWith({
    periodSettings: { gender: 'female', ...settings } as Account['periodSettings'],
    periodLog: { records: [{ start: '2026-03-02', end: '2026-03-04' }] } as Account['periodLog'],
  });
  return document.accounts[document.owner];
};

const kinds = (acc: Account) => {
  const map = ownPeriodMarkers(acc, 'Me', '2026-03-01', '2026-04-30', '2026-03-10');
  return [...new Set([...map.values()].flat().map((marker) => marker.kind))].sort();
};

describe('own period markers', () => {
  it.each([
    ['the default switches', {}, ['actual', 'predicted']],
    ['ovulation on', { ovulationEnabled: true }, ['actual', 'fertile', 'ovulation', 'predicted']],
    ['predicted dates off on the calendar', { showPredictedOnCalendar: false }, ['actual']],
    [
      'predictions off',
      { predictionEnabled: false, ovulationEnabled: true },
      ['actual', 'fertile', 'ovulation'],
    ],
    [
      'ovulation off the calendar',
      { ovulationEnabled: true, showOvulationOnCalendar: false },
      ['actual', 'predicted'],
    ],
    ['the calendar switch off', { showOnCalendar: false }, []],
    ['the tracker paused', { personalEnabled: false }, []],
    ['gender male', { gender: 'male' }, []],
    ['gender not chosen', { gender: null }, ['actual', 'predicted']],
  ])('with %s', (_label, settings, expected) => {
    expect(kinds(account(settings))).toEqual(expected);
  });

  it('are shown in the month grid of the task calendar', () => {
    const acc = account({});
    const { container } = renderWithWorkspace(
      <TaskCalendar
        tasks={[]}
        date="2026-03-10"
        mode="month"
        locale="en-US"
        copy={taskWorkspaceCopy('en-US')}
        periodMarkers={(from, to) => ownPeriodMarkers(acc, 'Me', from, to, '2026-03-10')}
        onDate={() => undefined}
        onMode={() => undefined}
        onOpen={() => undefined}
        onToggle={() => undefined}
        onFocus={() => undefined}
        onCreate={() => undefined}
      />,
    );
    const marked = (kind: string) =>
      [...container.querySelectorAll(`[data-period="${kind}"]`)].map((el) =>
        el.closest('[data-day]')!.getAttribute('data-day'),
      );
    expect(marked('actual')).toEqual(['2026-03-02', '2026-03-03', '2026-03-04']);
    // 28-day cycle, 3-day periods: the next period from Mar 30.
    expect(marked('predicted').slice(0, 3)).toEqual(['2026-03-30', '2026-03-31', '2026-04-01']);
  });
});
