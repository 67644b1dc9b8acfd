// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { expectTabsRoveWithArrows } from '../../testing/tabs';
import { buildTask } from '../../testing/workspaceBuilders';
import { ToolsPage, type ToolsPageProps } from './ToolsPage';
import { viewPrefsInForce } from './viewPrefs';

afterEach(cleanup);

const NOW = new Date(2024, 5, 15, 9, 0).getTime();

function setup(overrides: Partial<ToolsPageProps> = {}) {
  const props: ToolsPageProps = {
    locale: 'en',
    tasks: [],
    anniversaries: [],
    lifeClock: { birthDate: '1984-06-15', lifespanYears: 80 },
    workCountdown: null,
    askPortrait: null,
    signedIn: true,
    signedOutText: 'Sign in to use ZorVi, voice and photo analysis.',
    errorText: () => '',
    now: () => NOW,
    newId: () => 'new-id',
    onAnniversaries: vi.fn(),
    onLifeClock: vi.fn(),
    onWorkCountdown: vi.fn(),
    onAddMemo: vi.fn(),
    onToggleMemo: vi.fn(),
    onDeleteMemo: vi.fn(),
    onDeleteSeries: vi.fn(),
    onRestoreTrash: vi.fn(),
    onPurgeTrash: vi.fn(),
    onGcConfig: vi.fn(),
    onViewPrefs: vi.fn(),
    ...overrides,
  };
  render(<ToolsPage {...props} />);
  return { props, user: userEvent.setup() };
}

const tab = (name: RegExp | string) => screen.getByRole('tab', { name });
// A list row by its whole text: its title and date are isolated in elements of their own.
const row = (text: string) =>
  screen.getByText((_, element) => element?.tagName === 'SPAN' && element.textContent === text);

describe('tools page', () => {
  it('names the panel by the selected tab, which says it controls the panel', async () => {
    const { user } = setup();
    const panel = () => screen.getByRole('tabpanel');
    const name = () => document.getElementById(panel().getAttribute('aria-labelledby') ?? '')?.textContent;
    expect(name()).toBe('Anniversaries');
    expect(tab('Anniversaries').getAttribute('aria-controls')).toBe(panel().id);
    await user.click(tab('Life Clock'));
    expect(name()).toBe('Life Clock');
    expect(tab('Life Clock').getAttribute('aria-controls')).toBe(panel().id);
    expect(tab('Anniversaries').hasAttribute('aria-controls')).toBe(false);
  });

  it('is one Tab stop whose arrow keys move among the tools', async () => {
    const { user } = setup();
    await expectTabsRoveWithArrows(user, screen.getByRole('tablist'));
  });

  it('opens on anniversaries and adds one at the front with the lunar flag, clearing the title', async () => {
    const { props, user } = setup({
      anniversaries: [
        {
          id: 'old',
          title: 'Wedding',
          date: '2010-06-20',
          mode: 'countdown',
          createdAt: '2020-01-01T00:00:00.000Z',
        },
      ],
    });
    expect(tab('Anniversaries').getAttribute('aria-selected')).toBe('true');
    expect(row('Wedding · 2010-06-20 (5d)')).toBeTruthy();
    await user.type(screen.getByLabelText('Title'), '  Mum  ');
    await user.click(screen.getByLabelText('Lunar'));
    await user.click(screen.getByRole('button', { name: 'Add' }));
    const list = vi.mocked(props.onAnniversaries).mock.calls[0][0];
    expect(list.map((record) => record.id)).toEqual(['new-id', 'old']);
    expect(list[0]).toMatchObject({
      title: 'Mum',
      date: '2024-06-15',
      mode: 'countdown',
      lunar: true,
      repeatsYearly: true,
    });
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('');
    await user.click(screen.getByRole('button', { name: 'Delete Wedding' }));
    expect(vi.mocked(props.onAnniversaries).mock.calls[1][0].map((record) => record.id)).toEqual(['new-id']);
  });

  it('shows the life clock at half a life as 12:00 and 50% elapsed', async () => {
    const { user } = setup();
    await user.click(tab('Life Clock'));
    expect(screen.getByText('12:00')).toBeTruthy();
    expect(screen.getByText('50% elapsed')).toBeTruthy();
    expect(screen.getByText(/^Age 40\.\d\d$/)).toBeTruthy();
  });

  it('takes a typed lifespan whole: digits on the way are not clamped, an out-of-range one settles on leaving', async () => {
    const { props, user } = setup();
    await user.click(tab('Life Clock'));
    const field = screen.getByLabelText('Lifespan') as HTMLInputElement;
    await user.tripleClick(field);
    await user.keyboard('75');
    expect(field.value).toBe('75');
    expect(vi.mocked(props.onLifeClock).mock.calls.map(([value]) => value.lifespanYears)).toEqual([75]);
    await user.clear(field);
    await user.keyboard('120');
    expect(field.value).toBe('120');
    await user.tab();
    expect(field.value).toBe('100');
    expect(vi.mocked(props.onLifeClock).mock.lastCall?.[0].lifespanYears).toBe(100);
    await user.clear(field);
    await user.tab();
    expect(field.value).toBe('100');
  });

  it('names a day without a shift as a rest day', async () => {
    // 2024-06-15 is a Saturday: the default week has no shift on it.
    setup({ workCountdown: { start: '09:00', end: '18:00', workdays: [1, 2, 3, 4, 5], payday: null } });
    await userEvent.setup().click(tab('Work'));
    expect(screen.getByText('Rest day')).toBeTruthy();
    expect(screen.queryByText('restDay')).toBeNull();
  });

  it('adds an anniversary with Enter in its title field, as the button does', async () => {
    const { props, user } = setup();
    await user.type(screen.getByLabelText('Title'), 'First day at work{Enter}');
    expect(vi.mocked(props.onAnniversaries).mock.calls[0][0]).toMatchObject([{ title: 'First day at work' }]);
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('');
  });

  it('keeps an anniversary whose date the list cannot hold out of the list, with its title', async () => {
    const { props, user } = setup();
    await user.type(screen.getByLabelText('Title'), 'Founding');
    const date = screen.getByLabelText('Date') as HTMLInputElement;
    for (const typed of ['1850-03-01', '']) {
      fireEvent.change(date, { target: { value: typed } });
      await user.click(screen.getByRole('button', { name: 'Add' }));
    }
    expect(props.onAnniversaries).not.toHaveBeenCalled();
    expect((screen.getByLabelText('Title') as HTMLInputElement).value).toBe('Founding');
  });

  it('shows the work phase, pay and payday in Chinese, and records an entered pay with a currency', async () => {
    const { props, user } = setup({
      locale: 'zh-TW',
      currencyCode: 'TWD',
      workCountdown: { start: '22:00', end: '06:00', workdays: [0, 1, 2, 3, 4, 5, 6], payday: 20 },
    });
    await user.click(tab('下班 / 發薪'));
    expect(screen.getByText('已下班')).toBeTruthy();
    expect(screen.queryByText('afterWork')).toBeNull();
    expect(screen.getByText('距離下一階段 780 分')).toBeTruthy();
    expect(screen.getByText('發薪日 2024-06-20')).toBeTruthy();
    await user.type(screen.getByLabelText('月薪'), '3');
    expect(vi.mocked(props.onWorkCountdown).mock.lastCall?.[0]).toMatchObject({
      monthlySalary: 3,
      currencyCode: 'TWD',
    });
    await user.clear(screen.getByLabelText('月薪'));
    expect(vi.mocked(props.onWorkCountdown).mock.lastCall?.[0].monthlySalary).toBeUndefined();
  });

  it('lists memos, series and trash with counts and hands their actions on; a blank memo is not added', async () => {
    const memo = buildTask({ id: 'm1', title: 'Milk', structure: { memo: { enabled: true } } });
    const gone = buildTask({
      id: 'm2',
      title: 'Gone',
      structure: { memo: { enabled: true } },
      deletedAt: '2024-01-01',
    });
    const series = buildTask({ id: 's1', title: 'Gym', recurrenceFrequency: 'weekly', recurringDays: [1] });
    const { props, user } = setup({
      tasks: [memo, gone, series],
      trashItems: [{ id: 't1', title: 'Old task', deletedAt: '2024-06-01T10:00:00.000Z' }],
    });
    await user.click(tab('Memos (1)'));
    await user.type(screen.getByLabelText('New memo'), '   ');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(props.onAddMemo).not.toHaveBeenCalled();
    // The Enter that picks an input method's candidate adds nothing; the next one does.
    fireEvent.change(screen.getByLabelText('New memo'), { target: { value: '雞' } });
    fireEvent.keyDown(screen.getByLabelText('New memo'), { key: 'Enter', isComposing: true });
    expect(props.onAddMemo).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText('New memo'), { target: { value: '' } });
    await user.type(screen.getByLabelText('New memo'), ' Eggs {Enter}');
    expect(props.onAddMemo).toHaveBeenCalledWith('Eggs');
    await user.click(screen.getByRole('checkbox', { name: 'Milk' }));
    expect(props.onToggleMemo).toHaveBeenCalledWith('m1');
    await user.click(tab('Recurring (1)'));
    expect(row('Gym · weekly')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Delete series' }));
    expect(props.onDeleteSeries).toHaveBeenCalledWith('s1');
    await user.click(tab('Trash (1)'));
    expect(row('Old task · 2024-06-01')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Restore' }));
    await user.click(screen.getByRole('button', { name: 'Purge Old task' }));
    expect(props.onRestoreTrash).toHaveBeenCalledWith('t1');
    expect(props.onPurgeTrash).toHaveBeenCalledWith('t1');
  });

  it('portrait: sends the week counts, shows the fallback for an empty answer and the error line on failure', async () => {
    const ask = vi.fn().mockResolvedValueOnce('').mockRejectedValueOnce(new Error('x'));
    const { user } = setup({
      askPortrait: ask,
      ownKey: 'sk-own',
      errorText: () => 'Consent needed',
      tasks: [
        buildTask({ id: 'a', isCompleted: true, checkIns: ['2024-06-14'] }),
        buildTask({ id: 'b' }),
        buildTask({ id: 'c', deletedAt: '2024-06-01' }),
      ],
    });
    await user.click(tab('Portrait'));
    await user.click(screen.getByRole('button', { name: 'Generate Weekly Portrait' }));
    expect(ask).toHaveBeenCalledWith(
      "Summarize the user's week briefly in en: completed=1, remaining=1, activeHabits=1.",
      'sk-own',
      expect.any(AbortSignal),
    );
    expect(await screen.findByText('Steady progress this week — keep going.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Generate Weekly Portrait' }));
    expect((await screen.findByRole('alert')).textContent).toContain('Consent needed');
  });

  it.each([
    ['a guest without an own key', false, undefined, false],
    ['a guest with an own key', false, 'sk-own', true],
    ['a signed-in user', true, undefined, true],
  ])('portrait for %s', async (_who, signedIn, ownKey, asks) => {
    const ask = vi.fn().mockResolvedValue('A calm week.');
    const { user } = setup({ askPortrait: ask, signedIn, ownKey });
    await user.click(tab('Portrait'));
    const button = screen.getByRole('button', { name: 'Generate Weekly Portrait' }) as HTMLButtonElement;
    expect(button.disabled).toBe(!asks);
    expect(screen.queryByText('Sign in to use ZorVi, voice and photo analysis.') !== null).toBe(!asks);
    await user.click(button);
    expect(ask).toHaveBeenCalledTimes(asks ? 1 : 0);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('aborts a running portrait when the page closes', async () => {
    let signal: AbortSignal | undefined;
    const ask = vi.fn((_text: string, _key: string | undefined, given: AbortSignal) => {
      signal = given;
      return new Promise<string>(() => undefined);
    });
    const { user } = setup({ askPortrait: ask });
    await user.click(tab('Portrait'));
    await user.click(screen.getByRole('button', { name: 'Generate Weekly Portrait' }));
    expect(
      (screen.getByRole('button', { name: 'Generate Weekly Portrait' }) as HTMLButtonElement).disabled,
    ).toBe(true);
    cleanup();
    expect(signal?.aborted).toBe(true);
  });

  it('display: every change hands on the whole record; the collector reports its count', async () => {
    const { props, user } = setup({
      viewPrefs: viewPrefsInForce({ weekStart: 'sunday' }),
      onRunCollector: vi.fn().mockResolvedValue({ removedCount: 3 }),
    });
    await user.click(tab('Display & GC'));
    await user.selectOptions(screen.getByLabelText('Time Format'), '12h');
    expect(props.onViewPrefs).toHaveBeenLastCalledWith({
      timeFormat: '12h',
      weekStart: 'sunday',
      homeRecentRange: 'week',
      sectionVisibility: { habits: true, expenses: true, period: true, diary: true, wishlist: true },
    });
    await user.click(screen.getByRole('checkbox', { name: 'diary' }));
    expect(vi.mocked(props.onViewPrefs).mock.lastCall?.[0].sectionVisibility.diary).toBe(false);
    await user.selectOptions(screen.getByLabelText('Retention'), '90');
    await user.click(screen.getByRole('checkbox', { name: 'Auto clean' }));
    expect(props.onGcConfig).toHaveBeenLastCalledWith({ autoEnabled: true, retentionDays: 90 });
    // The live region is in place, empty, before there is anything to say in it.
    const status = screen.getByRole('status');
    expect(status.textContent).toBe('');
    await user.click(screen.getByRole('button', { name: 'Clean Now' }));
    expect((await screen.findByRole('status')).textContent).toContain('Removed 3 attachments');
    expect(screen.getByRole('status')).toBe(status);
  });
});

describe('view preferences in force', () => {
  it.each([
    ['nothing stored', undefined, { weekStart: 'monday', sectionVisibility: { diary: true, period: true } }],
    [
      'only a week start',
      { weekStart: 'sunday' },
      { weekStart: 'sunday', timeFormat: '24h', homeRecentRange: 'week' },
    ],
    [
      'a partial section record replaces the default',
      { sectionVisibility: { diary: false } },
      { sectionVisibility: { diary: false } },
    ],
    [
      'bad values keep defaults',
      { timeFormat: '13h', homeRecentRange: 'year' },
      { timeFormat: '24h', homeRecentRange: 'week' },
    ],
  ])('%s', (_case, stored, expected) => {
    const prefs = viewPrefsInForce(stored);
    expect(prefs).toMatchObject(expected);
    if (_case.startsWith('a partial')) expect(prefs.sectionVisibility).toEqual({ diary: false });
  });
});
