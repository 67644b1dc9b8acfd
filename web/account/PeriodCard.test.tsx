// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Account } from '../model/workspace';
import { expectSaidInKnownRegion, statusRegions } from '../testing/liveRegions';
import type { PeriodCardProps } from './PeriodCard';
import { PeriodCard } from './PeriodCard';
import { deferred, testUser, workspaceWith } from './testCloud';

afterEach(cleanup);

const TODAY = '2026-03-10';

function baseAccount(fields: Partial<Account> = {}): Account {
  const document = workspaceWith(fields);
  return document.accounts[document.owner];
}

const female = (extra: Record<string, unknown> = {}) =>
  ({ gender: 'female', ...extra }) as Account['periodSettings'];
const log = (...records: Array<Record<string, unknown>>) => ({ records }) as unknown as Account['periodLog'];

function renderCard(fields: Partial<Account>, props: Partial<PeriodCardProps> = {}) {
  const latest: { account: Account } = { account: baseAccount(fields) };
  function Harness() {
    const [account, setAccount] = useState(latest.account);
    return (
      <PeriodCard
        account={account}
        user={null}
        locale="en"
        today={TODAY}
        onUpdateAccount={(change) =>
          setAccount((current) => {
            latest.account = change(current);
            return latest.account;
          })
        }
        now={() => Date.UTC(2026, 2, 10, 9)}
        {...props}
      />
    );
  }
  const view = render(<Harness />);
  return { ...view, latest, user: userEvent.setup() };
}

const records = (latest: { account: Account }) => latest.account.periodLog?.records ?? [];

describe('logging', () => {
  it('starts tracking today from the start screen, then offers the end', async () => {
    const { user, latest } = renderCard({ periodSettings: female() });
    expect(screen.getByText('Start tracking your period')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'My period started' }));
    expect(records(latest)).toEqual([{ start: TODAY, end: null }]);
    expect(screen.getByText('Period day 1')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'My period ended' }));
    expect(records(latest)).toEqual([{ start: TODAY, end: TODAY }]);
  });

  it.each([
    ['a start after today', 'Log start', '2026-03-11', 'Choose today or an earlier date'],
    ['an end after today', 'Log end', '2026-03-11', 'Choose today or an earlier date'],
    [
      'an end 15 days after the latest start',
      'Log end',
      '2026-03-06',
      'End date must be within 15 days of the latest period start',
    ],
  ])('refuses %s with the date error and changes nothing', async (_label, button, date, text) => {
    const stored = log({ start: '2026-02-19', end: null });
    const { user, latest } = renderCard({ periodSettings: female(), periodLog: stored });
    await user.click(screen.getByRole('button', { name: 'Log another date' }));
    fireEvent.change(screen.getByLabelText('Pick a date'), { target: { value: date } });
    await user.click(screen.getByRole('button', { name: button }));
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(records(latest)).toEqual([{ start: '2026-02-19', end: null }]);
  });

  it('logs an end 14 days after the start and a start on another date, selecting the record covering it', async () => {
    const { user, latest } = renderCard({
      periodSettings: female(),
      periodLog: log({ start: '2026-02-01', end: null }),
    });
    await user.click(screen.getByRole('button', { name: 'Log another date' }));
    fireEvent.change(screen.getByLabelText('Pick a date'), { target: { value: '2026-02-15' } });
    await user.click(screen.getByRole('button', { name: 'Log end' }));
    expect(records(latest)).toEqual([{ start: '2026-02-01', end: '2026-02-15' }]);
    expect(screen.queryByLabelText('Pick a date')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Log another date' }));
    fireEvent.change(screen.getByLabelText('Pick a date'), { target: { value: '2026-03-05' } });
    await user.click(screen.getByRole('button', { name: 'Log start' }));
    expect(records(latest).map((r) => r.start)).toEqual(['2026-02-01', '2026-03-05']);
    expect(screen.getByText('Viewing Mar 5, 2026')).toBeTruthy();
  });
});

describe('history and details', () => {
  const eight = log(
    ...Array.from({ length: 8 }, (_, i) => ({
      start: `2025-${String(i + 4).padStart(2, '0')}-01`,
      end: `2025-${String(i + 4).padStart(2, '0')}-05`,
    })),
  );

  it('lists the newest six with a toggle for all, with durations and detail lines', async () => {
    const withDetails = log(
      {
        start: '2026-02-01',
        end: '2026-02-01',
        flow: 'heavy',
        symptoms: ['cramps', 'moodSwings'],
        note: 'tea',
      },
      { start: '2026-03-01', end: null },
    );
    const { user } = renderCard({ periodSettings: female(), periodLog: withDetails });
    const rows = screen
      .getAllByRole('listitem')
      .filter((row) => row.classList.contains('period-history-row'));
    expect(rows.map((row) => row.textContent)).toEqual([
      expect.stringContaining('Ongoing'),
      expect.stringMatching(/1 day.*Heavy · Cramps, Mood swings · tea/),
    ]);
    cleanup();

    renderCard({ periodSettings: female(), periodLog: eight });
    const history = () => screen.getAllByRole('button', { name: /^Delete record: / });
    expect(history()).toHaveLength(6);
    await user.click(screen.getByRole('button', { name: 'Show all (8)' }));
    expect(history()).toHaveLength(8);
    expect(screen.getByRole('button', { name: 'Show recent 6' })).toBeTruthy();
  });

  it('deleting the selected record asks first, then selects the newest remaining one', async () => {
    const { user, latest } = renderCard({ periodSettings: female(), periodLog: eight });
    await user.click(screen.getByRole('button', { name: /Delete record: Nov 1, 2025/ }));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(records(latest)).toHaveLength(8);
    await user.click(screen.getByRole('button', { name: /Delete record: Nov 1, 2025/ }));
    await user.click(screen.getByRole('button', { name: 'Confirm delete' }));
    expect(records(latest).map((r) => r.start)).not.toContain('2025-11-01');
    expect(screen.getByText('Viewing Oct 1, 2025')).toBeTruthy();
  });

  it('switching records with an unsaved note asks; refusing keeps the draft', async () => {
    const confirm = vi.fn(() => false);
    const { user, latest } = renderCard({ periodSettings: female(), periodLog: eight }, { confirm });
    const note = screen.getByPlaceholderText(/Add a note/);
    await user.type(note, 'heating pad');
    expect(screen.getByText('11/120')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: /^Oct 1, 2025/ }));
    expect(confirm).toHaveBeenCalledWith('Your note has unsaved changes. Switch to another record anyway?');
    expect(note).toHaveProperty('value', 'heating pad');
    const regions = statusRegions();
    await user.click(screen.getByRole('button', { name: 'Save note' }));
    expect(records(latest).at(-1)).toMatchObject({
      note: 'heating pad',
      updatedAt: '2026-03-10T09:00:00.000Z',
    });
    await expectSaidInKnownRegion(regions, 'Note saved ✓');
    confirm.mockReturnValue(true);
    await user.click(screen.getByRole('button', { name: /^Oct 1, 2025/ }));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Viewing Oct 1, 2025')).toBeTruthy();
  });

  it('the note holds 120 characters, emoji counted as one each, and stores all of them', async () => {
    const { user, latest } = renderCard({ periodSettings: female(), periodLog: eight });
    const note = screen.getByPlaceholderText(/Add a note/) as HTMLTextAreaElement;
    // 61 emoji are 122 UTF-16 units: all of them fit.
    fireEvent.change(note, { target: { value: '🌸'.repeat(61) } });
    expect(note.value).toBe('🌸'.repeat(61));
    expect(screen.getByText('61/120')).toBeTruthy();
    // A paste past the limit keeps its first 120 characters.
    fireEvent.change(note, { target: { value: '🌸'.repeat(130) } });
    expect(note.value).toBe('🌸'.repeat(120));
    expect(screen.getByText('120/120')).toBeTruthy();
    // A character typed into a full note changes nothing, in the middle as at the end.
    fireEvent.change(note, { target: { value: '🌸'.repeat(60) + 'x' + '🌸'.repeat(60) } });
    expect(note.value).toBe('🌸'.repeat(120));
    await user.click(screen.getByRole('button', { name: 'Save note' }));
    expect(records(latest).at(-1)?.note).toBe('🌸'.repeat(120));
  });

  it('flow and symptom chips toggle on the selected record', async () => {
    const { user, latest } = renderCard({
      periodSettings: female(),
      periodLog: log({ start: '2026-03-01', end: null }),
    });
    const flow = within(screen.getByRole('group', { name: 'Flow' }));
    await user.click(flow.getByRole('button', { name: 'Medium' }));
    expect(records(latest)[0].flow).toBe('medium');
    await user.click(flow.getByRole('button', { name: 'Medium' }));
    expect(records(latest)[0].flow).toBeUndefined();
    const symptoms = within(screen.getByRole('group', { name: 'Symptoms' }));
    await user.click(symptoms.getByRole('button', { name: 'Headache' }));
    await user.click(symptoms.getByRole('button', { name: 'Cramps' }));
    expect(records(latest)[0].symptoms).toEqual(['headache', 'cramps']);
    await user.click(symptoms.getByRole('button', { name: 'Headache' }));
    expect(records(latest)[0].symptoms).toEqual(['cramps']);
  });
});

describe('status, insights, steppers and switches', () => {
  const regular = log(
    { start: '2025-12-01', end: '2025-12-05' },
    { start: '2025-12-29', end: '2026-01-02' },
    { start: '2026-01-28', end: '2026-02-01' },
  );

  it('shows status, phase, averages, range and the forecast; predictions off keeps the phase for ovulation', () => {
    renderCard({ periodSettings: female({ ovulationEnabled: true }), periodLog: regular });
    // Cycles of 28 and 30 days average 29; the next start is Feb 26, so Mar 10 is 12 days late.
    expect(screen.getByText('Days late: 12')).toBeTruthy();
    expect(screen.getByText('Avg cycle 29d · Avg period 5d · Cycle range: 28–30 days')).toBeTruthy();
    expect(screen.getByText('Period forecast')).toBeTruthy();
    expect(screen.getByText('Luteal phase')).toBeTruthy();
    cleanup();

    renderCard({
      periodSettings: female({ ovulationEnabled: true, predictionEnabled: false }),
      periodLog: regular,
    });
    expect(screen.getByText('Avg cycle 29d · Avg period 5d')).toBeTruthy();
    expect(screen.queryByText('Period forecast')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Ovulation & fertile window' })).toBeTruthy();
    expect(screen.getByText('Cycle day 42')).toBeTruthy();
  });

  it('a last period more than 45 days overdue shows the start screen with the history', () => {
    renderCard({ periodSettings: female(), periodLog: log({ start: '2025-12-01', end: '2025-12-05' }) });
    expect(screen.getByText('Start tracking your period')).toBeTruthy();
    expect(screen.getByText('History')).toBeTruthy();
  });

  it('the cycle stepper stops at 50, the period stepper starts from the computed length, "Auto" resets', async () => {
    const { user, latest } = renderCard({
      periodSettings: female({ cycleLengthOverride: 50 }),
      periodLog: regular,
    });
    const cycle = within(screen.getByRole('group', { name: 'Cycle length' }));
    expect(cycle.getByRole('button', { name: /Increase/ })).toHaveProperty('disabled', true);
    expect(cycle.getByText('Custom (50d)')).toBeTruthy();
    await user.click(cycle.getByRole('button', { name: /Decrease/ }));
    expect(latest.account.periodSettings?.cycleLengthOverride).toBe(49);
    await user.click(cycle.getByRole('button', { name: 'Auto' }));
    expect(latest.account.periodSettings?.cycleLengthOverride).toBeNull();
    expect(cycle.getByText('Auto (29)')).toBeTruthy();
    const period = within(screen.getByRole('group', { name: 'Period length' }));
    await user.click(period.getByRole('button', { name: /Decrease/ }));
    expect(latest.account.periodSettings?.periodLengthOverride).toBe(4);
  });

  it('calendar sub-switches follow their parents; turning the tracker off pauses it and keeps other-device fields', async () => {
    const { user, latest } = renderCard({
      periodSettings: female({ reminderEnabled: true, reminderDaysBefore: 5, showPartnerOnCalendar: false }),
    });
    const sw = (name: string) => screen.getByRole('switch', { name });
    expect(sw('Show predicted dates on calendar')).toHaveProperty('disabled', false);
    expect(sw('Show ovulation on calendar')).toHaveProperty('disabled', true);
    await user.click(sw('Show period on calendar'));
    expect(sw('Show predicted dates on calendar')).toHaveProperty('disabled', true);
    await user.click(sw('Personal period tracker'));
    expect(screen.getByText('Period tracking is paused')).toBeTruthy();
    expect(screen.queryByText('Start tracking your period')).toBeNull();
    expect(latest.account.periodSettings).toMatchObject({
      personalEnabled: false,
      reminderEnabled: true,
      reminderDaysBefore: 5,
      showPartnerOnCalendar: false,
    });
    await user.click(screen.getByRole('button', { name: 'Turn back on' }));
    expect(screen.getByText('Start tracking your period')).toBeTruthy();
  });

  it('choosing "Male" keeps the records behind "View past records" and hides status and settings', async () => {
    const { user, latest } = renderCard({ periodSettings: female(), periodLog: regular });
    await user.click(screen.getByRole('radio', { name: 'Male' }));
    expect(records(latest)).toHaveLength(3);
    expect(screen.queryByText('History')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'View past records (3)' }));
    expect(screen.getByText('History')).toBeTruthy();
    expect(screen.queryByText(/Days late/)).toBeNull();
    expect(screen.queryByText('Settings & switches')).toBeNull();
  });
});

describe('gender with the backend', () => {
  const signedIn = { user: testUser() };

  it('a fetched gender fills an unset choice', async () => {
    const onFetchGender = vi.fn(async () => ({ available: true, gender: 'female' as const }));
    const { latest } = renderCard({}, { ...signedIn, onFetchGender });
    await act(async () => undefined);
    expect(latest.account.periodSettings?.gender).toBe('female');
    expect(screen.getByRole('radio', { name: 'Female' }).getAttribute('aria-checked')).toBe('true');
  });

  it.each([
    ['a local choice', { periodSettings: { gender: 'male' } }],
    [
      'an unsent change of the settings',
      {
        accountBackup: {
          version: 1,
          sequence: 1,
          baseline: {},
          dirty: { 'preferences\u0000periodSettings': {} },
          initial: {},
        },
      },
    ],
  ])('a fetched gender never overwrites %s', async (_label, fields) => {
    const onFetchGender = vi.fn(async () => ({ available: true, gender: 'female' as const }));
    const { latest } = renderCard(fields as Partial<Account>, { ...signedIn, onFetchGender });
    await act(async () => undefined);
    expect(onFetchGender).toHaveBeenCalledTimes(1);
    expect(latest.account.periodSettings?.gender ?? null).toBe(
      (fields as { periodSettings?: { gender: string } }).periodSettings?.gender ?? null,
    );
  });

  it('a choice is stored locally first; a failed send offers a retry, and a late answer of an older choice is ignored', async () => {
    const first = deferred();
    const second = deferred();
    const onSyncGender = vi.fn().mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const { user, latest } = renderCard({}, { ...signedIn, onSyncGender });
    await user.click(screen.getByRole('radio', { name: 'Female' }));
    expect(latest.account.periodSettings?.gender).toBe('female');
    expect(screen.getByText('Working…')).toBeTruthy();
    await user.click(screen.getByRole('radio', { name: 'Male' }));
    await act(async () => first.reject(new Error('late')));
    expect(screen.queryByText('Saved locally, but cloud sync failed.')).toBeNull();
    await act(async () => second.reject(new Error('offline')));
    expect(screen.getByText('Saved locally, but cloud sync failed.')).toBeTruthy();
    onSyncGender.mockResolvedValueOnce('male');
    await user.click(screen.getByRole('button', { name: 'Retry' }));
    expect(onSyncGender).toHaveBeenLastCalledWith('male');
    expect(screen.queryByText('Saved locally, but cloud sync failed.')).toBeNull();
  });
});
