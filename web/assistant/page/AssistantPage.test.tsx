// @vitest-environment jsdom
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup } from '@testing-library/react';
import { expectSaidInKnownRegion, statusRegions } from '../../testing/liveRegions';
import { expectTabsNamePanels, expectTabsRoveWithArrows } from '../../testing/tabs';
import { renderPage } from './pageTestKit';
import { assistantReply } from './assistantPageModel';
import type { ChatThread } from '../../model/workspace';
import type { Task } from '../../model/task';

afterEach(cleanup);

const CONFLICT = 'The data changed or the request already exists. Refresh and retry.';

async function say(text: string) {
  const user = userEvent.setup();
  await user.type(screen.getByRole('textbox', { name: 'Message' }), text);
  await user.click(screen.getByRole('button', { name: 'Send' }));
}

function thread(messages: ChatThread['messages'] = [], id = 'zor-vi'): ChatThread {
  return { id, title: 'Earlier', messages, updatedAt: '2025-01-06T08:00:00.000Z' };
}

it('names the chat and persona panels by their tabs', async () => {
  renderPage();
  await expectTabsNamePanels(userEvent.setup(), screen.getByRole('tablist'), document.body);
  await expectTabsRoveWithArrows(userEvent.setup(), screen.getByRole('tablist'));
});

it('keeps the message being written and the drafts shown across a visit to the persona tab', async () => {
  const page = renderPage();
  page.cloud.extractText.mockResolvedValueOnce([
    { id: '0b7e2c1a-1111-4222-8333-444455556666', title: 'Buy milk' } as Task,
  ]);
  const user = userEvent.setup();
  await user.type(screen.getByRole('textbox', { name: 'Message' }), 'buy milk');
  await user.click(screen.getByRole('button', { name: 'Make tasks' }));
  await screen.findByText('1. Buy milk');
  await user.type(screen.getByRole('textbox', { name: 'Message' }), ' and bread');
  await user.click(screen.getByRole('tab', { name: 'Persona & Outfits' }));
  await screen.findByRole('region', { name: 'ZorVi v3 Persona & Outfits' });
  await user.click(screen.getByRole('tab', { name: 'ZorVi' }));
  expect((screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement).value).toBe(
    'buy milk and bread',
  );
  expect(screen.getByText('1. Buy milk')).toBeTruthy();
});

describe('sending', () => {
  it('starts the first thread, shows the reply strictly as text and keeps the exchange', async () => {
    const page = renderPage();
    page.cloud.replies.push({ content: '<img src=x onerror="alert(1)"> Sure!', actions: [] });
    expect(screen.getByText('What would you like to do today?')).toBeTruthy();
    await say('Plan my Monday morning with a long walk');
    await screen.findByText('<img src=x onerror="alert(1)"> Sure!');
    expect(document.querySelector('img')).toBeNull();
    const [stored] = page.account().chats;
    expect(stored.id).toBe('zor-vi');
    expect(stored.title).toBe('Plan my Monday morning with a long walk'.slice(0, 60));
    expect(stored.messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    expect(stored.messages[1].taskActions).toEqual([]);
    expect(page.written).toHaveLength(1);
  });

  it.each([
    ['signed out', { signedIn: false, consent: true }, 'Sign in to use ZorVi, voice and photo analysis.'],
    [
      'without consent',
      { signedIn: true, consent: false },
      'Allow AI data processing in account settings first.',
    ],
  ])('is not offered %s', async (_name, state, line) => {
    const page = renderPage({ consent: state.consent });
    act(() => page.cloud.signIn(state.signedIn));
    await userEvent.setup().type(screen.getByRole('textbox', { name: 'Message' }), 'hello{Enter}');
    expect(screen.getByText(line, { exact: false })).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
    expect(page.cloud.asked).toEqual([]);
  });

  it('answers conflict with the text back when a thread appeared during a first send', async () => {
    const page = renderPage();
    page.cloud.replies.push(async () => {
      page.store.update((doc) => ({
        ...doc,
        accounts: { ...doc.accounts, [doc.owner]: { ...doc.accounts[doc.owner], chats: [thread()] } },
      }));
      return { content: 'Done', actions: [] };
    });
    await say('First words');
    expect((await screen.findByRole('alert')).textContent).toBe(CONFLICT);
    expect(page.account().chats).toHaveLength(1);
    expect(page.account().chats[0].messages).toEqual([]);
    expect((screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement).value).toBe(
      'First words',
    );
  });

  it('answers conflict when the thread gained messages or vanished meanwhile', async () => {
    for (const change of [
      (t: ChatThread) => [
        {
          ...t,
          messages: [
            { id: 'x', role: 'user' as const, content: 'other', createdAt: '2025-01-06T08:30:00.000Z' },
          ],
        },
      ],
      () => [],
    ]) {
      const page = renderPage({
        change: (doc) => ({
          ...doc,
          accounts: { ...doc.accounts, [doc.owner]: { ...doc.accounts[doc.owner], chats: [thread()] } },
        }),
      });
      page.cloud.replies.push(async () => {
        page.store.update((doc) => ({
          ...doc,
          accounts: {
            ...doc.accounts,
            [doc.owner]: { ...doc.accounts[doc.owner], chats: change(doc.accounts[doc.owner].chats[0]) },
          },
        }));
        return { content: 'Done', actions: [] };
      });
      await say('Next');
      expect((await screen.findByRole('alert')).textContent).toBe(CONFLICT);
      expect(JSON.stringify(page.account().chats)).not.toContain('Done');
      cleanup();
    }
  });

  it('reports storage when the save after a send fails, keeping the exchange', async () => {
    const page = renderPage({ saves: [false] });
    page.cloud.replies.push({ content: 'Noted', actions: [] });
    await say('Remember this');
    expect((await screen.findByRole('alert')).textContent).toMatch(/sav|stor/i);
    expect(page.account().chats[0].messages).toHaveLength(2);
  });
});

describe('review cards', () => {
  const withTask = { tasks: [{ id: 'dentist', title: 'Dentist' }] };

  async function propose(
    page: ReturnType<typeof renderPage>,
    type: string,
    task: Record<string, unknown> = {},
  ) {
    page.cloud.replies.push({
      content: 'Here is my suggestion',
      actions: [{ type, taskId: 'dentist', task } as never],
    });
    await say('Change the dentist');
    return screen.findByRole('region', { name: 'Review ZorVi’s suggested changes' });
  }

  it('confirms an edit, shows the task changed, and undoes it', async () => {
    const page = renderPage(withTask);
    const card = await propose(page, 'edit', { title: 'Dentist at noon' });
    expect(within(card).getByText('Edit task: Dentist')).toBeTruthy();
    const regions = statusRegions();
    await userEvent.setup().click(within(card).getByRole('button', { name: 'Confirm changes' }));
    await expectSaidInKnownRegion(regions, 'Changes applied. You can edit or undo in Tasks.');
    expect(page.account().tasks[0].title).toBe('Dentist at noon');
    const statuses = () =>
      (page.account().chats[0].messages[1].taskActions as Array<{ reviewStatus: string }>).map(
        (i) => i.reviewStatus,
      );
    expect(statuses()).toEqual(['done']);
    await userEvent.setup().click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(page.account().tasks[0].title).toBe('Dentist'));
    expect(statuses()).toEqual(['undone']);
    expect(screen.queryByRole('button', { name: 'Undo' })).toBeNull();
  });

  it('refuses a stale second confirm with the conflict text', async () => {
    const page = renderPage(withTask);
    const card = await propose(page, 'delete');
    const confirm = within(card).getByRole('button', { name: 'Confirm changes' });
    // Another view decides on the same card just before this one's click lands.
    act(() => {
      page.store.update((doc) => {
        const account = doc.accounts[doc.owner];
        const chats = account.chats.map((t) => ({
          ...t,
          messages: t.messages.map((m) =>
            Array.isArray(m.taskActions)
              ? {
                  ...m,
                  taskActions: m.taskActions.map((i) => ({ ...(i as object), reviewStatus: 'dismissed' })),
                }
              : m,
          ),
        }));
        return { ...doc, accounts: { ...doc.accounts, [doc.owner]: { ...account, chats } } };
      });
      confirm.click();
    });
    expect((await screen.findByRole('alert')).textContent).toBe(CONFLICT);
    expect(page.account().tasks.map((t) => t.title)).toEqual(['Dentist']);
  });

  it('moves items whose switch is off into the blocked section, where only Skip works', async () => {
    const onOpenPermissions = vi.fn();
    const page = renderPage({ ...withTask, permissions: { delete: false }, props: { onOpenPermissions } });
    page.cloud.replies.push({
      content: 'I can remove it',
      actions: [{ type: 'delete', taskId: 'dentist', task: {} }],
    });
    await say('Remove the dentist');
    const card = await screen.findByRole('region', { name: 'This action needs permission in Settings.' });
    expect(
      (within(card).getByRole('button', { name: 'Confirm changes' }) as HTMLButtonElement).disabled,
    ).toBe(true);
    // The reply keeps its words; under it, and in the card, which setting allows the change and a way there.
    // The card's heading already says permission is needed, so its notice names only the place.
    const bubble = screen.getByText('I can remove it');
    expect(bubble.textContent).not.toContain('This action needs permission in Settings.');
    const place = 'Settings › Assistant task permissions';
    expect(within(bubble).getByText(`This needs your permission: turn it on in ${place}.`)).toBeTruthy();
    expect(within(card).getByText(place)).toBeTruthy();
    expect(within(card).queryByText(/This needs your permission/)).toBeNull();
    expect(within(card).getByRole('button', { name: 'Open settings' })).toBeTruthy();
    await userEvent.setup().click(within(bubble).getByRole('button', { name: 'Open settings' }));
    expect(onOpenPermissions).toHaveBeenCalledTimes(1);
    // Stored, the reply still carries the line every version of the program shows.
    const stored = page.account().chats[0].messages.at(-1)!;
    expect(stored.content).toBe('I can remove it\nThis action needs permission in Settings.');
    await userEvent.setup().click(within(card).getByRole('button', { name: 'Skip' }));
    await waitFor(() =>
      expect(screen.queryByRole('region', { name: 'This action needs permission in Settings.' })).toBeNull(),
    );
    expect(page.account().tasks).toHaveLength(1);
  });

  it('shows a reply stored with the held-back line in another language with the notice in this one', () => {
    const message = (content: string, blockedByPermission?: true) => ({
      id: 'm',
      role: 'assistant' as const,
      content,
      createdAt: '2026-03-01T10:00:00.000Z',
      ...(blockedByPermission ? { blockedByPermission } : {}),
    });
    expect(assistantReply(message('好的\n此操作未獲權限，請在設定開啟對應操作。'), 'en')).toEqual({
      text: '好的',
      blocked: true,
    });
    expect(assistantReply(message('Sure', true), 'en')).toEqual({ text: 'Sure', blocked: true });
    expect(assistantReply(message('Sure'), 'en')).toEqual({ text: 'Sure', blocked: false });
  });

  it('reports storage when the undo cannot be saved', async () => {
    const page = renderPage({ ...withTask, saves: [true, true, false] });
    const card = await propose(page, 'complete');
    await userEvent.setup().click(within(card).getByRole('button', { name: 'Confirm changes' }));
    await screen.findByText('Changes applied. You can edit or undo in Tasks.');
    await userEvent.setup().click(screen.getByRole('button', { name: 'Undo' }));
    expect((await screen.findByRole('alert')).textContent).toMatch(/sav|stor/i);
  });

  it('adds the selected drafts of a proposal and dismisses the rest, with no undo', async () => {
    const page = renderPage();
    page.cloud.replies.push({
      content: 'Three ideas',
      actions: ['Run', 'Read', 'Rest'].map((title) => ({ type: 'add' as const, task: { title } })),
    });
    await say('Ideas for the evening');
    const card = await screen.findByRole('region', { name: 'Review tasks to add' });
    const user = userEvent.setup();
    await user.click(within(card).getByRole('checkbox', { name: 'selected Read' }));
    await user.click(within(card).getByRole('button', { name: 'Add selected tasks (2)' }));
    await screen.findByText('Changes applied. You can edit or undo in Tasks.');
    expect(
      page
        .account()
        .tasks.map((t) => t.title)
        .sort(),
    ).toEqual(['Rest', 'Run']);
    const items = page.account().chats[0].messages[1].taskActions as Array<{
      title: string;
      reviewStatus: string;
    }>;
    expect(items.map((i) => `${i.title}:${i.reviewStatus}`)).toEqual([
      'Run:done',
      'Read:dismissed',
      'Rest:done',
    ]);
    expect(screen.queryByRole('button', { name: 'Undo' })).toBeNull();
  });
});

describe('tool actions', () => {
  it.each([
    ['add_memo', { add: false }],
    ['checkin_habit', { complete: false }],
  ])('%s obeys its permission switch', async (type, permissions) => {
    const page = renderPage({ permissions });
    page.cloud.replies.push({
      content: 'Ok',
      actions: [],
      toolActions: [{ type: type as never, payload: { title: 'Stretch' } }],
    });
    await say('Do it');
    const card = await screen.findByRole('region', { name: 'Review ZorVi’s suggested changes (tools)' });
    await userEvent.setup().click(within(card).getByRole('button', { name: 'Confirm changes' }));
    expect((await screen.findByRole('alert')).textContent).toMatch(/consent|permission|AI/i);
    expect(page.onToolAction).not.toHaveBeenCalled();
  });

  it('hands each confirmed action to the shell in order, a list payload as an empty one', async () => {
    const page = renderPage();
    page.cloud.replies.push({
      content: 'Ok',
      actions: [{ type: 'add_wish', payload: ['not', 'a', 'record'] } as never],
      toolActions: [{ type: 'add_expense', payload: { title: 'Coffee', amount: 3 } }],
    });
    await say('Log it');
    const card = await screen.findByRole('region', { name: 'Review ZorVi’s suggested changes (tools)' });
    expect(within(card).getByText('add_expense · Coffee')).toBeTruthy();
    await userEvent.setup().click(within(card).getByRole('button', { name: 'Confirm changes' }));
    expect(page.onToolAction.mock.calls.map(([a]) => a)).toEqual([
      { type: 'add_expense', payload: { title: 'Coffee', amount: 3 } },
      { type: 'add_wish', payload: {} },
    ]);
    expect(screen.getByText('Changes applied. You can edit or undo in Tasks.')).toBeTruthy();
  });
});

describe('make tasks and memory', () => {
  it('says so when nothing was found', async () => {
    const page = renderPage();
    const user = userEvent.setup();
    await user.type(screen.getByRole('textbox', { name: 'Message' }), 'nothing to do here');
    await user.click(screen.getByRole('button', { name: 'Make tasks' }));
    await screen.findByText('No tasks found');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(page.cloud.extractText).toHaveBeenCalledWith('nothing to do here', 'en', expect.anything());
  });

  it('never writes over a stored memory record it cannot read', async () => {
    const broken = { version: 9, items: 'lost?' };
    const page = renderPage({
      change: (doc) => ({
        ...doc,
        accounts: {
          ...doc.accounts,
          [doc.owner]: { ...doc.accounts[doc.owner], cloudPreferences: { zorviLongTermMemory: broken } },
        },
      }),
    });
    const toggle = screen.getByRole('switch', { name: 'Enable long-term memory' }) as HTMLInputElement;
    expect(toggle.disabled).toBe(true);
    await userEvent.setup().click(toggle);
    expect(page.account().cloudPreferences?.zorviLongTermMemory).toEqual(broken);
  });
});
