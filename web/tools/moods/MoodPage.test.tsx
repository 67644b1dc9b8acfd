// @vitest-environment jsdom
import { act, cleanup, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadLocale } from '../../i18n';
import { renderWithWorkspace } from '../../testing/render';
import { expectTabsNamePanels, expectTabsRoveWithArrows } from '../../testing/tabs';
import { buildWorkspace } from '../../testing/workspaceBuilders';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import { normalizeDiary } from '../diary';
import { MoodPage, type MoodPageProps } from './MoodPage';
import { MoodPageModule } from './MoodPageModule';
import { useWorkspace, useWorkspaceStore } from '../../shell/store';
import {
  USER_A,
  fakeHost,
  memorySessionStore,
  testClient,
  tokenAnswer,
  json,
  manualClock,
  scriptedTransport,
} from '../../cloud/testing';

beforeAll(async () => {
  await Promise.all([loadLocale('en'), loadLocale('zh-TW')]);
});
afterEach(cleanup);

// Wednesday 18 March 2026, 10:00 local time.
const NOW = new Date(2026, 2, 18, 10).getTime();

function Page(props: Partial<MoodPageProps>) {
  const store = useWorkspaceStore();
  const document = useWorkspace((snapshot) => snapshot.data);
  return (
    <MoodPage
      store={store}
      document={document}
      cloud={null}
      userId={null}
      cloudSyncEnabled
      locale="en"
      now={NOW}
      {...props}
    />
  );
}

function setup(account: Partial<Account> = {}, props: Partial<MoodPageProps> = {}) {
  const document: WorkspaceDocument = buildWorkspace({
    tasks: [
      { id: 'a', title: 'Done', isCompleted: true, completedDates: ['2026-03-17'] },
      { id: 'b', title: 'Open' },
      { id: 'g', title: 'Goal', isCompleted: true, structure: { goal: { target: 'x' } } as never },
    ],
  });
  document.accounts.guest = { ...document.accounts.guest, ...account };
  const view = renderWithWorkspace(<Page {...props} />, { document });
  const user = userEvent.setup();
  const account_ = () => view.store.getSnapshot().data.accounts.guest;
  return { ...view, user, account: account_ };
}

const moodButton = (name: string) =>
  within(screen.getByRole('group', { name: /How are you feeling today\?|Mood on/ })).getByRole('button', {
    name,
  });

describe('mood page', () => {
  it('records today’s mood, keeps one entry with its id when chosen again, and saves a note', async () => {
    const { user, account } = setup();
    expect(screen.getByRole('heading', { name: 'How are you feeling today?' })).toBeTruthy();
    await user.click(moodButton('Happy'));
    const [first] = account().moodEntries;
    expect(first).toMatchObject({ day: '2026-03-18', mood: 'happy', note: '' });
    expect(moodButton('Happy').getAttribute('aria-pressed')).toBe('true');

    const save = screen.getByRole('button', { name: 'Save note' });
    expect(save).toHaveProperty('disabled', true);
    await user.type(screen.getByRole('textbox', { name: 'Note (optional)' }), 'a long walk');
    await user.click(save);
    await user.click(moodButton('Tired'));
    expect(account().moodEntries).toEqual([
      { ...first, mood: 'sleepy', note: 'a long walk', createdAt: first.createdAt },
    ]);
    expect(document.querySelector('[class*=recentNote]')?.textContent).toBe('a long walk');
  });

  it('clears a day only after confirmation and keeps the clearing time', async () => {
    const confirm = vi.fn(() => false);
    const { user, account } = setup(
      {
        moodEntries: [
          { id: 'x', day: '2026-03-18', mood: 'sad', note: 'n', createdAt: '2026-03-18T01:00:00.000Z' },
        ],
      },
      { confirm },
    );
    await user.click(screen.getByRole('button', { name: 'Clear this mood entry' }));
    expect(confirm).toHaveBeenCalledWith('Clear this day’s mood entry?');
    expect(account().moodEntries).toHaveLength(1);
    confirm.mockReturnValue(true);
    await user.click(screen.getByRole('button', { name: 'Clear this mood entry' }));
    expect(account().moodEntries).toEqual([]);
    expect(Object.keys(account().moodDeleted ?? {})).toEqual(['2026-03-18']);
    expect(screen.getByText('No moods yet')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Clear this mood entry' })).toBeNull();
  });

  it('does not let a future day be chosen, and picks an earlier one from the calendar', async () => {
    const { user, account } = setup();
    expect(screen.getByRole('button', { name: 'March 19, 2026' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Next month' })).toHaveProperty('disabled', true);
    await user.click(screen.getByRole('button', { name: 'Previous month' }));
    await user.click(screen.getByRole('button', { name: 'February 3, 2026' }));
    expect(screen.getByRole('heading', { name: 'Mood on February 3, 2026' })).toBeTruthy();
    await user.click(moodButton('Angry'));
    expect(account().moodEntries[0]).toMatchObject({ day: '2026-02-03', mood: 'angry' });
    expect(screen.getByRole('button', { name: 'February 3, 2026 Angry' })).toBeTruthy();
    // Typing a future date into the field changes nothing.
    const field = screen.getByLabelText('Date');
    await act(async () => {
      (field as HTMLInputElement).value = '2026-04-01';
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(screen.getByRole('heading', { name: 'Mood on February 3, 2026' })).toBeTruthy();
  });

  it('shows the month’s statistics: days logged, the most frequent mood with ties by list order, tasks', () => {
    const entry = (day: string, mood: string) => ({
      id: day,
      day,
      mood,
      note: '',
      createdAt: '2026-03-01T00:00:00.000Z',
    });
    setup({
      moodEntries: [
        entry('2026-03-02', 'sad'),
        entry('2026-03-01', 'happy'),
        entry('2026-03-03', 'happy'),
        entry('2026-03-04', 'sad'),
        entry('2026-02-27', 'happy'),
      ],
    });
    const metrics = document.querySelector('.tool-metrics')!.textContent;
    expect(metrics).toContain('4days logged · March');
    expect(metrics).toContain('SadMost often this month');
    expect(metrics).toContain('1tasks completed 2 in total');
    const recent = screen.getByRole('heading', { name: 'Recent moods' }).parentElement!;
    expect(
      within(recent)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(['Wed, Mar 4Sad', 'Tue, Mar 3Happy', 'Mon, Mar 2Sad', 'Sun, Mar 1Happy', 'Fri, Feb 27Happy']);
  });

  it('starts weeks on Sunday when set, and speaks Traditional Chinese in zh-TW', () => {
    setup({}, { weekStart: 'sunday', locale: 'zh-TW' });
    expect(screen.getByRole('heading', { name: '心情與回顧' })).toBeTruthy();
    expect(screen.getByRole('tab', { name: '心情' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByText('還沒有心情紀錄')).toBeTruthy();
    // March 2026 begins on a Sunday: no leading blanks before the 1st.
    const grid = screen.getByRole('button', { name: /^2026年3月1日$/ }).parentElement!;
    expect(
      [...grid.children].filter((child) => child.tagName === 'SPAN' && child.textContent === ''),
    ).toHaveLength(0);
  });

  it('names each panel by its tab, and points no tab at a panel not shown', async () => {
    const { user } = setup();
    await expectTabsNamePanels(user, screen.getByRole('tablist'), document.body);
    await expectTabsRoveWithArrows(user, screen.getByRole('tablist'));
  });

  it('writes the diary tab’s days into the account, and hides the tab when the diary is not shown', async () => {
    const { user, account, unmount } = setup();
    await user.click(screen.getByRole('tab', { name: 'Diary' }));
    await user.type(screen.getByRole('textbox', { name: 'Diary text' }), 'Rain all day');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('status').textContent).toBe('Saved');
    expect(normalizeDiary(account().diaryJournal).entries['2026-03-18']).toMatchObject({
      text: 'Rain all day',
    });
    expect(screen.getByRole('button', { name: /2026-03-18\s*Rain all day/ })).toBeTruthy();
    unmount();
    setup({}, { showDiary: false });
    expect(screen.queryByRole('tab', { name: 'Diary' })).toBeNull();
  });

  it('asks for the weekly portrait only when signed in, and shows the answer or the failure', async () => {
    const askPortrait = vi.fn(
      async (_text: string, _key: string | undefined, _signal: AbortSignal) => 'A calm week.',
    );
    const signedOut = setup({}, { signedOutText: 'Sign in first.' });
    await signedOut.user.click(screen.getByRole('tab', { name: 'Weekly Portrait' }));
    expect(screen.getByText('Sign in first.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Generate Weekly Portrait' })).toHaveProperty('disabled', true);
    signedOut.unmount();

    const { user } = setup(
      {
        moodEntries: [
          { id: 'm', day: '2026-03-16', mood: 'happy', note: '', createdAt: '2026-03-16T00:00:00.000Z' },
        ],
      },
      { askPortrait, ownKey: ' sk-own ', userId: 'u', errorText: () => 'Service failed.' },
    );
    await user.click(screen.getByRole('tab', { name: 'Weekly Portrait' }));
    await user.click(screen.getByRole('button', { name: 'Generate Weekly Portrait' }));
    expect(askPortrait).toHaveBeenCalledWith(
      'Summarize this week warmly and concisely based on 1 mood logs and 1 completed tasks.',
      ' sk-own ',
      expect.any(AbortSignal),
    );
    expect(await screen.findByText('A calm week.')).toBeTruthy();
    askPortrait.mockRejectedValueOnce(new Error('boom'));
    await user.click(screen.getByRole('button', { name: 'Generate Weekly Portrait' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Service failed.');
  });

  it('as the shell mounts it: view preferences from the account, the user from the cloud client', async () => {
    const document = buildWorkspace();
    document.accounts.guest.cloudPreferences = {
      appViewPrefs: { weekStart: 'sunday', sectionVisibility: { diary: false } },
    };
    const listeners = new Set<() => void>();
    let snapshot: { user: { id: string } | null } = { user: null };
    const cloud = {
      request: vi.fn(),
      getSnapshot: () => snapshot,
      subscribe: (listener: () => void) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    };
    renderWithWorkspace(<MoodPageModule locale="en" cloud={cloud} />, { document });
    expect(screen.queryByRole('tab', { name: 'Diary' })).toBeNull();
    expect(screen.getAllByText(/^[SMTWF]$/)[0].textContent).toBe('S');
    const user = userEvent.setup();
    await user.click(screen.getByRole('tab', { name: 'Weekly Portrait' }));
    expect(screen.getByText('Sign in to use ZorVi, voice and photo analysis.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Generate Weekly Portrait' })).toHaveProperty('disabled', true);
    act(() => {
      snapshot = { user: { id: 'u' } };
      listeners.forEach((listener) => listener());
    });
    expect(screen.getByRole('button', { name: 'Generate Weekly Portrait' })).toHaveProperty(
      'disabled',
      false,
    );
  });
});

describe('weekly portrait through the cloud client, as the shell mounts the page', () => {
  async function signedInClient() {
    const clock = manualClock(Date.parse('2026-03-04T10:00:00.000Z'));
    const transport = scriptedTransport(json(200, tokenAnswer(USER_A, clock)));
    const client = testClient({ transport, clock, host: fakeHost(), sessionStore: memorySessionStore() });
    await client.login('a@example.test', 'password1');
    client.setAIConsent(true);
    transport.calls.length = 0;
    return { client, transport };
  }

  it.each([
    [
      'without an own key, through the backend’s chat proxy',
      '',
      'https://backend.test/functions/v1/deepseek-proxy',
    ],
    ['with an own key, straight to the AI service', 'sk-own', 'https://api.deepseek.com/chat/completions'],
  ])('%s', async (_path, ownKey, url) => {
    const { client, transport } = await signedInClient();
    transport.then(json(200, { choices: [{ message: { content: ' A calm week. ' } }] }));
    renderWithWorkspace(<MoodPageModule locale="en" cloud={client} ownKey={ownKey} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('tab', { name: 'Weekly Portrait' }));
    await user.click(screen.getByRole('button', { name: 'Generate Weekly Portrait' }));
    expect(await screen.findByText('A calm week.')).toBeTruthy();
    expect(transport.calls.map((call) => call.url)).toEqual([url]);
    const [call] = transport.calls;
    if (ownKey) expect(call.headers.get('Authorization')).toBe('Bearer sk-own');
    else expect(call.headers.get('X-Quillora-AI-Consent')).toBe('1');
    expect(JSON.parse(call.body!).messages[1].content).toMatch(/^Summarize this week warmly/);
  });

  it('says so when consent is off, and sends nothing', async () => {
    const { client, transport } = await signedInClient();
    client.setAIConsent(false);
    renderWithWorkspace(<MoodPageModule locale="en" cloud={client} ownKey="sk-own" />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('tab', { name: 'Weekly Portrait' }));
    await user.click(screen.getByRole('button', { name: 'Generate Weekly Portrait' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Allow AI data processing first.');
    expect(transport.calls).toHaveLength(0);
  });

  it('opens on the diary tab when the shell asks for it', () => {
    renderWithWorkspace(<MoodPageModule locale="en" moodTab="diary" />);
    expect(screen.getByRole('tab', { name: 'Diary' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('textbox', { name: 'Diary text' })).toBeTruthy();
  });
});
