// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cloudError, cloudErrorText } from '../../cloud';
import type { Task } from '../../model/task';
import { SpeechError } from '../../tasks/editor';
import { loadLocale } from '../../i18n';
import { renderPage, type PageSetup } from './pageTestKit';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const OVERLAP = 'Overlaps with "Dentist" (existing schedule will not be moved).';
const PAST = 'This time has already passed. Please verify before saving.';

async function say(text: string) {
  const user = userEvent.setup();
  await user.type(screen.getByRole('textbox', { name: 'Message' }), text);
  await user.click(screen.getByRole('button', { name: 'Send' }));
}

const dentist: Partial<Task> = { id: 'dentist', title: 'Dentist', scheduledStart: '2025-01-05T10:15' };

describe('the draft card', () => {
  it('notes overlaps and past times, and an edited draft is what gets added', async () => {
    const page = renderPage({ tasks: [dentist] });
    page.cloud.replies.push({
      content: 'Shall I add it?',
      actions: [
        { type: 'add', task: { title: 'Walk', scheduledStart: '2025-01-05T10:00', estimatedMinutes: 30 } },
      ],
    });
    await say('Walk yesterday at ten');
    const card = await screen.findByRole('region', { name: 'Review tasks to add' });
    expect(
      within(card)
        .getAllByRole('note')
        .map((note) => note.textContent),
    ).toEqual([OVERLAP, PAST]);

    const user = userEvent.setup();
    await user.click(within(card).getByRole('button', { name: 'Edit' }));
    const editor = await screen.findByRole('dialog');
    const title = within(editor).getByRole('textbox', { name: 'Title' });
    await user.clear(title);
    await user.type(title, 'Long walk');
    await user.click(within(editor).getByRole('button', { name: 'Save task' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(within(card).getByText('1. Long walk')).toBeTruthy();

    await user.click(within(card).getByRole('button', { name: 'Add selected tasks (1)' }));
    await waitFor(() => expect(page.account().tasks.map((task) => task.title)).toContain('Long walk'));
    const added = page.account().tasks.find((task) => task.title === 'Long walk')!;
    const [, reply] = page.account().chats[0].messages;
    // The item keeps its id, now done, and carries the task as the user saved it.
    expect(reply.taskActions).toEqual([
      expect.objectContaining({ id: added.id, reviewStatus: 'done', title: 'Long walk' }),
    ]);
  });

  it('notes an edit that would overlap, under the edit item', async () => {
    const page = renderPage({
      tasks: [dentist, { id: 'gym', title: 'Gym', scheduledStart: '2025-01-09T08:00' }],
    });
    page.cloud.replies.push({
      content: 'Moving it',
      actions: [{ type: 'edit', taskId: 'gym', task: { scheduledStart: '2025-01-05T10:30' } }],
    });
    await say('Move the gym');
    const review = await screen.findByRole('region', { name: 'Review ZorVi’s suggested changes' });
    expect(
      within(review)
        .getAllByRole('note')
        .map((note) => note.textContent),
    ).toEqual([OVERLAP, PAST]);
  });
});

describe('make tasks', () => {
  it('reads tasks from a picked photo with the typed request, and says so when there are none', async () => {
    const extractPhoto = vi.fn(async () => [] as Task[]);
    const page = renderPage();
    page.cloud.readAssistantPhoto = vi.fn();
    page.cloud.extractPhoto = extractPhoto;
    const user = userEvent.setup();
    const photo = new File([new Uint8Array([0xff, 0xd8, 0xff])], 'list.jpg', { type: 'image/jpeg' });
    await user.click(screen.getByRole('button', { name: 'Analyze photo' }));
    await user.upload(screen.getByLabelText('Analyze photo', { selector: 'input' }), photo);
    await user.type(screen.getByRole('textbox', { name: 'Message' }), 'only the chores');
    await user.click(screen.getByRole('button', { name: 'Make tasks' }));
    expect(await screen.findByText('No tasks found in the photo')).toBeTruthy();
    expect(extractPhoto).toHaveBeenCalledWith(photo, 'en', expect.any(AbortSignal), 'only the chores');
    expect(screen.queryByText('list.jpg')).toBeNull();
    expect((screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement).value).toBe(
      'only the chores',
    );
  });

  it('pins the drafts for the attachment collector while they are shown', async () => {
    const unpin = vi.fn();
    const pinTasks = vi.fn(() => unpin);
    const page = renderPage({ props: { pinTasks } });
    page.cloud.extractText.mockResolvedValueOnce([
      { id: '0b7e2c1a-1111-4222-8333-444455556666', title: 'Buy milk' } as Task,
    ]);
    const user = userEvent.setup();
    await user.type(screen.getByRole('textbox', { name: 'Message' }), 'buy milk');
    await user.click(screen.getByRole('button', { name: 'Make tasks' }));
    await screen.findByText('1. Buy milk');
    expect(pinTasks).toHaveBeenCalledWith([expect.objectContaining({ title: 'Buy milk' })]);
    expect(unpin).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(unpin).toHaveBeenCalledTimes(1);
  });
});

describe('undo', () => {
  const photo = {
    id: 'a1',
    kind: 'photo' as const,
    relativePath: 'desktop/guest/dentist/a1',
    fileName: 'x-ray.jpg',
    mimeType: 'image/jpeg',
    byteSize: 10,
    createdAt: '2025-01-01T00:00:00.000Z',
  };

  async function deleteDentist(props: PageSetup['props']) {
    const page = renderPage({ tasks: [{ ...dentist, attachments: [photo] }], props });
    page.cloud.replies.push({
      content: 'Deleting',
      actions: [{ type: 'delete', taskId: 'dentist', task: {} }],
    });
    await say('Delete the dentist');
    await userEvent.setup().click(await screen.findByRole('button', { name: 'Confirm changes' }));
    await screen.findByRole('button', { name: 'Undo' });
    expect(page.account().tasks).toEqual([]);
    return page;
  }

  it('brings a deleted task back under a new id with copies of its files, pinned until then', async () => {
    const unpin = vi.fn();
    const pinTasks = vi.fn(() => unpin);
    const cloneTaskAttachments = vi.fn(async (owner: string, source: Task, target: Task) => ({
      ...target,
      attachments: source.attachments!.map((a) => ({
        ...a,
        relativePath: `desktop/${owner}/${target.id}/${a.id}`,
      })),
    }));
    const page = await deleteDentist({ pinTasks, attachments: { cloneTaskAttachments } });
    expect(pinTasks).toHaveBeenCalledWith([expect.objectContaining({ id: 'dentist' })]);
    await userEvent.setup().click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(page.account().tasks).toHaveLength(1));
    const [back] = page.account().tasks;
    expect(back.id).not.toBe('dentist');
    expect(back.attachments?.[0].relativePath).toBe(
      `desktop/${page.store.getSnapshot().data.owner}/${back.id}/a1`,
    );
    expect(cloneTaskAttachments).toHaveBeenCalledWith(
      page.store.getSnapshot().data.owner,
      expect.objectContaining({ id: 'dentist' }),
      expect.objectContaining({ id: back.id }),
    );
    expect(screen.queryByRole('button', { name: 'Undo' })).toBeNull();
    expect(unpin).toHaveBeenCalledTimes(1);
  });

  it('changes nothing when the account changed while the files were copied', async () => {
    let release: () => void = () => undefined;
    const page = await deleteDentist({
      attachments: {
        cloneTaskAttachments: (_owner: string, _source: Task, target: Task) =>
          new Promise<Task>((done) => {
            release = () => done(target);
          }),
      },
    });
    await userEvent.setup().click(screen.getByRole('button', { name: 'Undo' }));
    act(() =>
      page.store.update((doc) => ({
        ...doc,
        accounts: { ...doc.accounts, [doc.owner]: { ...doc.accounts[doc.owner], aiConsent: true } },
      })),
    );
    await act(async () => release());
    expect((await screen.findByRole('alert')).textContent).toBe(
      cloudErrorText('en', cloudError('accountChanged')),
    );
    expect(page.account().tasks).toEqual([]);
  });
});

describe('dictation errors', () => {
  it.each([
    ['privacy', new SpeechError('privacy'), 'Open speech settings', 'privacy'],
    ['a missing language', new SpeechError('languageMissing', 'en-US'), 'Open language settings', 'language'],
    ['a refused microphone', Object.assign(new Error('denied'), { name: 'NotAllowedError' }), null, null],
  ])(
    'show the dictation text for %s and offer its settings page',
    async (_name, failure, button, settingsPage) => {
      const openSpeechSettings = vi.fn(async () => undefined);
      const page = renderPage({
        props: { startVoice: vi.fn(async () => Promise.reject(failure)), openSpeechSettings },
      });
      page.cloud.transcribeVoice = vi.fn(async () => '');
      fireEvent.click(screen.getByRole('button', { name: 'Voice input' }));
      const alert = await screen.findByRole('alert');
      expect(alert.textContent).not.toMatch(/server|went wrong/i);
      const offered = within(alert).queryByRole('button');
      if (!button) {
        expect(offered).toBeNull();
        return;
      }
      expect(offered?.textContent).toBe(button);
      fireEvent.click(offered!);
      expect(openSpeechSettings).toHaveBeenCalledWith(settingsPage);
    },
  );
});

describe('the typing bubble', () => {
  it('moves from listening to drafting to almost ready while the reply is on its way', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const page = renderPage();
    page.cloud.replies.push(() => new Promise(() => undefined));
    fireEvent.change(screen.getByRole('textbox', { name: 'Message' }), { target: { value: 'Hello' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    const stage = () => document.querySelector('.cloud-typing-stage')?.textContent;
    await waitFor(() => expect(stage()).toBe('Listening…'));
    act(() => vi.advanceTimersByTime(1600));
    expect(stage()).toBe('Drafting reply…');
    act(() => vi.advanceTimersByTime(2600));
    expect(stage()).toBe('Almost ready…');
  });
});

describe('picking a photo', () => {
  it('drops a photo chosen after the thread moved on since the chooser opened', async () => {
    const page = renderPage();
    page.cloud.readAssistantPhoto = vi.fn();
    fireEvent.click(screen.getByRole('button', { name: 'Analyze photo' }));
    // Another device starts the conversation while the chooser is open.
    act(() =>
      page.store.update((doc) => ({
        ...doc,
        accounts: {
          ...doc.accounts,
          [doc.owner]: {
            ...doc.accounts[doc.owner],
            chats: [
              { id: 'zor-vi', title: 'Elsewhere', messages: [], updatedAt: '2025-01-06T08:00:00.000Z' },
            ],
          },
        },
      })),
    );
    fireEvent.change(screen.getByLabelText('Analyze photo', { selector: 'input' }), {
      target: { files: [new File([new Uint8Array([1])], 'late.jpg', { type: 'image/jpeg' })] },
    });
    expect(screen.queryByText('late.jpg')).toBeNull();
  });
});

describe('stored replies', () => {
  it('read as the outcome of their cards, in the viewer’s language', async () => {
    await loadLocale('en');
    const page = renderPage({ tasks: [dentist] });
    page.cloud.replies.push({
      content: 'Shall I add it?',
      actions: [{ type: 'add', task: { title: 'Walk' } }],
    });
    await say('Walk later');
    await userEvent.setup().click(await screen.findByRole('button', { name: 'Add selected tasks (1)' }));
    expect(await screen.findByText('Added · Walk')).toBeTruthy();
  });
});
