// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { DesktopCloudError } from '../../cloud';
import type { Task } from '../../model/task';
import type { WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { loadLocale } from '../../shell/i18n';
import { buildWorkspace, expectTabsNamePanels, expectTabsRoveWithArrows } from '../../testing';
import { CHAT_POLL_MS, FRIENDS_POLL_MS } from './FriendsView';
import { FriendsPage } from './FriendsPage';
import {
  JUN,
  KAI,
  ME,
  MEI,
  chatMessage,
  fakeSocialCloud,
  friendship,
  type FakeSocialCloud,
} from './socialTestKit';

beforeAll(async () => {
  await loadLocale('en');
  await loadLocale('zh-TW');
});
afterEach(cleanup);

const OWNER = `supabase:${ME}`;

function signedInWorkspace(tasks: Array<Partial<Task>> = []): WorkspaceDocument {
  const guest = buildWorkspace({ locale: 'en', tasks });
  return { ...guest, owner: OWNER, accounts: { ...guest.accounts, [OWNER]: guest.accounts[guest.owner] } };
}

interface Setup {
  cloud?: FakeSocialCloud;
  tasks?: Array<Partial<Task>>;
  locale?: string;
  confirm?: (question: string) => boolean;
}

function renderPage({
  cloud = fakeSocialCloud(),
  tasks = [],
  locale = 'en',
  confirm = () => true,
}: Setup = {}) {
  const store = createWorkspaceStore(signedInWorkspace(tasks), () => undefined);
  const onSignIn = vi.fn();
  const copied: string[] = [];
  const confirmSpy = vi.fn(confirm);
  const view = render(
    <FriendsPage
      cloud={cloud}
      store={store}
      locale={locale}
      onSignIn={onSignIn}
      confirm={confirmSpy}
      writeClipboard={async (text) => {
        copied.push(text);
      }}
    />,
  );
  return { ...view, cloud, store, onSignIn, copied, confirm: confirmSpy, user: userEvent.setup() };
}

const card = (name: string | RegExp) => screen.getByRole('region', { name });
const FRIENDS_CARD = /^Friends \(/;
const alertText = () => screen.getByRole('alert').textContent;
const statusText = () => screen.getByRole('status').textContent;

describe('signed out', () => {
  it('shows the sign-in notice, leads to sign-in and asks the backend nothing', async () => {
    const cloud = fakeSocialCloud(null);
    const { onSignIn, user } = renderPage({ cloud });
    expect(screen.getByRole('heading', { name: 'Friends' })).toBeTruthy();
    expect(screen.getByText('Sign in for Friends')).toBeTruthy();
    expect(screen.queryByRole('tab')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Go to sign in' }));
    expect(onSignIn).toHaveBeenCalledOnce();
    expect(cloud.calls).toEqual([]);
  });

  it('drops the signed-in view when the user signs out, and an answer arriving afterwards', async () => {
    const cloud = fakeSocialCloud();
    const held = cloud.hold('friends');
    cloud.friendships.push(friendship('f1', MEI, 'Mei'));
    renderPage({ cloud });
    act(() => cloud.setUser(null));
    await act(async () => held.resolve());
    expect(screen.getByText('Sign in for Friends')).toBeTruthy();
    expect(screen.queryByText('Mei')).toBeNull();
  });
});

describe('friends and requests', () => {
  function withLists() {
    const cloud = fakeSocialCloud();
    cloud.friendships.push(
      friendship('f1', MEI, 'Mei'),
      friendship('f2', JUN, null),
      friendship('in1', KAI, 'Kai', 'pending', false),
      friendship('out1', '55555555-5555-4555-8555-555555555555', 'Lin', 'pending', true),
    );
    return cloud;
  }

  it('lists friends, incoming and sent requests, naming a friend without a name "Friend"', async () => {
    renderPage({ cloud: withLists() });
    const friends = await screen.findByRole('region', { name: FRIENDS_CARD });
    await within(friends).findByText('Mei');
    expect(within(friends).getByRole('heading').textContent).toBe('Friends (2)');
    expect(within(friends).getByText('Friend')).toBeTruthy();
    // The unnamed friend has the person icon instead of an initial.
    const avatars = friends.querySelectorAll('.friends-avatar');
    expect([...avatars].map((avatar) => avatar.textContent)).toEqual(['M', '']);
    expect(avatars[1].querySelector('svg')).not.toBeNull();
    expect(within(card('Awaiting your reply')).getByText('Kai')).toBeTruthy();
    expect(within(card('Sent requests')).getByText('Lin')).toBeTruthy();
  });

  it('answers, withdraws and removes through the client and refreshes after each', async () => {
    const { cloud, user } = renderPage({ cloud: withLists() });
    await screen.findByText('Kai');
    await user.click(within(card('Awaiting your reply')).getByRole('button', { name: 'Accept' }));
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Awaiting your reply' })).toBeNull());
    expect(cloud.callsOf('respondFriend')).toEqual([['in1', true]]);
    expect(within(card(FRIENDS_CARD)).getByText('Kai')).toBeTruthy();

    await user.click(within(card('Sent requests')).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Sent requests' })).toBeNull());
    expect(cloud.callsOf('removeFriend')).toEqual([['out1']]);

    await user.click(screen.getByRole('button', { name: 'Remove friend · Mei' }));
    const confirmBox = screen.getByRole('region', { name: 'Remove this friend?' });
    await user.click(within(confirmBox).getByRole('button', { name: 'Remove friend' }));
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Remove this friend?' })).toBeNull());
    expect(cloud.callsOf('removeFriend')).toEqual([['out1'], ['f1']]);
    expect(within(card(FRIENDS_CARD)).queryByText('Mei')).toBeNull();
  });

  it('shows the happy mascot and "No friends yet" once loaded without friends', async () => {
    renderPage();
    expect(await screen.findByText('No friends yet')).toBeTruthy();
  });

  it('shows a poll failure until the next good poll, and a failed action as its cloud sentence', async () => {
    const cloud = withLists();
    const { user } = renderPage({ cloud });
    await screen.findByText('Kai');
    cloud.fail('friends', new DesktopCloudError('network'));
    await act(() => cloud.tick(FRIENDS_POLL_MS));
    expect(alertText()).toBe('Could not connect. Check your network and retry.');
    expect(screen.getByText('Kai')).toBeTruthy();
    await act(() => cloud.tick(FRIENDS_POLL_MS));
    expect(alertText()).toBe('');

    cloud.fail('respondFriend', new DesktopCloudError('conflict'));
    await user.click(within(card('Awaiting your reply')).getByRole('button', { name: 'Decline' }));
    await waitFor(() =>
      expect(alertText()).toBe('The data changed or the request already exists. Refresh and retry.'),
    );
    expect(screen.getByText('Kai')).toBeTruthy();
  });
});

describe('search and invite codes', () => {
  it('searches only from two characters, at most 64, and adds a found user once for two quick clicks', async () => {
    const cloud = fakeSocialCloud();
    cloud.people.push({ id: KAI, display_name: 'Kai Chen' });
    const { user } = renderPage({ cloud });
    const field = screen.getByRole('searchbox', { name: 'Search names' });
    const button = screen.getByRole('button', { name: 'Search names' });
    expect(field.getAttribute('maxLength')).toBe('64');
    await user.type(field, ' k ');
    expect((button as HTMLButtonElement).disabled).toBe(true);
    await user.type(field, '{Enter}');
    expect(cloud.callsOf('searchFriends')).toEqual([]);

    await user.clear(field);
    await user.type(field, 'nobody{Enter}');
    expect(await screen.findByText('No matching users found.')).toBeTruthy();

    await user.clear(field);
    await user.type(field, 'kai');
    await user.click(button);
    const add = await screen.findByRole('button', { name: 'Add friend · Kai Chen' });
    const held = cloud.hold('requestFriend');
    await user.dblClick(add);
    await act(async () => held.resolve());
    await waitFor(() => expect(statusText()).toBe('Sent'));
    expect(cloud.callsOf('requestFriend')).toEqual([[KAI]]);
    expect(within(card('Sent requests')).getByText('Kai Chen')).toBeTruthy();
    // The result now shows the request instead of offering it again.
    expect(screen.queryByRole('button', { name: 'Add friend · Kai Chen' })).toBeNull();
  });

  it('shows a found friend or pending request as such, offering "Add friend" only to the others', async () => {
    const LIN = '55555555-5555-4555-8555-555555555555';
    const OLA = '66666666-6666-4666-8666-666666666666';
    const cloud = fakeSocialCloud();
    cloud.friendships.push(
      friendship('f1', MEI, 'Mei Lu'),
      friendship('in1', KAI, 'Kai Lu', 'pending', false),
      friendship('out1', LIN, 'Lin Lu', 'pending', true),
      // A request that was declined may be sent again.
      friendship('r1', JUN, 'Jun Lu', 'rejected', true),
    );
    cloud.people.push(
      { id: MEI, display_name: 'Mei Lu' },
      { id: KAI, display_name: 'Kai Lu' },
      { id: LIN, display_name: 'Lin Lu' },
      { id: JUN, display_name: 'Jun Lu' },
      { id: OLA, display_name: 'Ola Lu' },
    );
    const { user } = renderPage({ cloud });
    await screen.findByText('Awaiting your reply');
    await user.type(screen.getByRole('searchbox', { name: 'Search names' }), 'lu{Enter}');
    const results = await screen.findByRole('region', { name: 'Search names' });
    await within(results).findByText('Ola Lu');
    const rows = [...results.querySelectorAll('.cloud-friend-row')].map((row) => [
      row.querySelector('strong')?.textContent,
      row.querySelector('button')?.textContent ?? row.lastElementChild?.textContent,
    ]);
    expect(rows).toEqual([
      ['Mei Lu', 'Friends'],
      ['Kai Lu', 'Awaiting your reply'],
      ['Lin Lu', 'Sent'],
      ['Jun Lu', 'Add friend'],
      ['Ola Lu', 'Add friend'],
    ]);
  });

  it('clears the invite code after it was used, and keeps it when the use failed', async () => {
    const { cloud, user } = renderPage();
    const field = screen.getByRole('textbox', { name: 'Friend invite code' }) as HTMLInputElement;
    cloud.fail('useInvite', new DesktopCloudError('server', 404));
    await user.type(field, 'ab12cd{Enter}');
    await waitFor(() => expect(alertText()).not.toBe(''));
    expect(field.value).toBe('AB12CD');
    await user.type(field, '{Enter}');
    await waitFor(() => expect(statusText()).toBe('Sent'));
    expect(field.value).toBe('');
    expect(cloud.callsOf('useInvite')).toEqual([['AB12CD'], ['AB12CD']]);
  });

  it('says a friend’s code was not sent as a request, instead of "Sent"', async () => {
    const { cloud, user } = renderPage();
    cloud.fail('useInvite', new DesktopCloudError('conflict', 409));
    await user.type(screen.getByRole('textbox', { name: 'Friend invite code' }), 'f00dcafe{Enter}');
    await waitFor(() => expect(alertText()).toMatch(/^You are already friends with this code’s owner/));
    expect(statusText()).toBe('');
  });

  it.each([
    ['ab12cd', 'AB12CD', 'AB12CD'],
    ['  ab12  ', '  AB12  ', 'AB12'],
    ['ab-12', 'AB-12', null],
    ['abc', 'ABC', null],
    ['abcdefghijklmno', 'ABCDEFGHIJKL', 'ABCDEFGHIJKL'],
    ['ab 12', 'AB 12', null],
  ])('the invite code %j shows as %j and is sent as %j', async (typed, shown, sent) => {
    const { cloud, user } = renderPage();
    const field = screen.getByRole('textbox', { name: 'Friend invite code' }) as HTMLInputElement;
    await user.type(field, typed);
    expect(field.value).toBe(shown);
    const use = screen.getByRole('button', { name: 'Use invite code' }) as HTMLButtonElement;
    expect(use.disabled).toBe(sent === null);
    await user.type(field, '{Enter}');
    if (sent !== null) await waitFor(() => expect(cloud.callsOf('useInvite')).toEqual([[sent]]));
    else expect(cloud.callsOf('useInvite')).toEqual([]);
  });

  it('creates an invite code and copies its link, even while another action runs', async () => {
    const { cloud, copied, user } = renderPage();
    await user.click(screen.getByRole('button', { name: 'Create my invite code' }));
    expect(await screen.findByText('A1B2C3D4')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Copy' }));
    await waitFor(() => expect(statusText()).toBe('Copied'));
    expect(copied).toEqual(['https://quillora.example/invite/A1B2C3D4']);
    expect(cloud.callsOf('createInvite')).toHaveLength(1);
  });
});

describe('shared tasks', () => {
  const row = (id: string, status: string, mine: boolean, mode: string, title = id) => ({
    id,
    assigner_id: mine ? ME : MEI,
    assignee_id: mine ? MEI : ME,
    status,
    task_snapshot: { title, collaborationMode: mode },
  });

  it.each([
    ['pending', false, 'help', 'Waiting for reply', ['Accept', 'Decline']],
    ['pending', true, 'help', 'Waiting for reply', ['Retract', 'Nudge friend']],
    ['accepted', true, 'help', 'In progress', ['Retract', 'Nudge friend']],
    ['accepted', true, 'together', 'In progress', ['Retract', 'Nudge friend', 'Mark complete']],
    ['accepted', false, 'help', 'In progress', ['Mark complete']],
    ['completed', true, 'together', 'Completed', []],
    ['retracted', false, 'together', 'Withdrawn', []],
    ['abandoned', false, 'together', 'Unable to complete', []],
    ['mystery', false, 'together', 'Unknown', []],
  ])('%s, shared by me %s, mode %s: "%s" with %j', async (status, mine, mode, text, buttons) => {
    const cloud = fakeSocialCloud();
    cloud.assignmentRows.push(row('Water plants', status, mine, mode));
    renderPage({ cloud });
    const group = await screen.findByRole('group', { name: 'Water plants' });
    expect(within(group).getByText(text)).toBeTruthy();
    expect(
      within(group)
        .queryAllByRole('button')
        .map((button) => button.textContent),
    ).toEqual(buttons);
  });

  it('runs each button through the client: answer and complete refresh, nudge says Sent', async () => {
    const cloud = fakeSocialCloud();
    cloud.assignmentRows.push(
      row('Mine', 'accepted', true, 'together'),
      row('Theirs', 'pending', false, 'help'),
    );
    const { user } = renderPage({ cloud });
    const mine = await screen.findByRole('group', { name: 'Mine' });
    await user.click(within(mine).getByRole('button', { name: 'Nudge friend' }));
    await waitFor(() => expect(statusText()).toBe('Sent'));
    await user.click(within(mine).getByRole('button', { name: 'Mark complete' }));
    await waitFor(() => expect(cloud.callsOf('completeAssignment')).toEqual([['Mine', true]]));
    await user.click(
      within(screen.getByRole('group', { name: 'Theirs' })).getByRole('button', { name: 'Accept' }),
    );
    await waitFor(() => expect(cloud.callsOf('respondAssignment')).toEqual([['Theirs', true]]));
    expect(cloud.callsOf('nudgeAssignment')).toEqual([['Mine']]);
    // Each change but the nudge refreshed the lists.
    expect(cloud.callsOf('assignments').length).toBe(3);
  });

  it('offers only the own, unshared, unarchived, non-parcel tasks and sends the chosen one', async () => {
    const cloud = fakeSocialCloud();
    cloud.friendships.push(friendship('f1', MEI, 'Mei'));
    const { user } = renderPage({
      cloud,
      tasks: [
        { id: 'plain', title: 'Buy flowers' },
        { id: 'assigned', title: 'Already shared', assignmentId: 'a1', sharedTaskRole: 'assigned' },
        { id: 'delegated', title: 'From a friend', sharedTaskRole: 'delegated' },
        { id: 'archived', title: 'Old one', archivedAt: '2025-01-01T00:00:00.000Z' },
        { id: 'parcel', title: 'Pick up parcel', structure: { parcel: { codes: ['1-2-3'] } } },
      ],
    });
    const invite = await screen.findByRole('button', { name: 'Invite a friend' });
    await waitFor(() => expect((invite as HTMLButtonElement).disabled).toBe(false));
    await user.click(invite);
    const form = screen.getByRole('form', { name: 'Invite a friend' });
    const taskSelect = within(form).getByRole('combobox', { name: 'Choose a task' });
    expect(
      within(taskSelect)
        .getAllByRole('option')
        .map((option) => option.textContent),
    ).toEqual(['', 'Buy flowers']);
    const send = within(form).getByRole('button', { name: 'Send invitation' }) as HTMLButtonElement;
    await user.selectOptions(taskSelect, 'plain');
    expect(send.disabled).toBe(true);
    await user.selectOptions(within(form).getByRole('combobox', { name: 'Choose a friend' }), MEI);
    await user.click(within(form).getByRole('radio', { name: 'Ask for help' }));
    await user.click(send);
    await waitFor(() => expect(screen.queryByRole('form', { name: 'Invite a friend' })).toBeNull());
    expect(cloud.callsOf('shareTask')).toEqual([['plain', MEI, 'help']]);
    expect(statusText()).toBe('Sent');
    expect(await screen.findByRole('group', { name: 'Buy flowers' })).toBeTruthy();
  });

  it('keeps "Invite a friend" disabled without friends', async () => {
    renderPage({ tasks: [{ id: 'plain', title: 'Buy flowers' }] });
    await screen.findByText('No friends yet');
    expect((screen.getByRole('button', { name: 'Invite a friend' }) as HTMLButtonElement).disabled).toBe(
      true,
    );
  });
});

describe('chat', () => {
  function chatCloud() {
    const cloud = fakeSocialCloud();
    cloud.friendships.push(friendship('f1', MEI, 'Mei'), friendship('f2', JUN, 'Jun'));
    cloud.conversations.set(MEI, [
      chatMessage('a1', MEI, ME, '2025-01-06T10:00:00.000Z', 'Hi there'),
      chatMessage('a2', ME, MEI, '2025-01-06T10:01:00.000Z', 'Hello Mei'),
    ]);
    cloud.conversations.set(JUN, [chatMessage('b1', JUN, ME, '2025-01-06T09:00:00.000Z', 'Jun here')]);
    return cloud;
  }

  async function openChat(user: ReturnType<typeof userEvent.setup>, name: string) {
    await user.click(await screen.findByRole('button', { name: `Chat · ${name}` }));
    return screen.getByRole('region', { name: `${name} · Chat` });
  }

  it('opens a chat with its messages, sends a text, clears the draft and shows the new message', async () => {
    const cloud = chatCloud();
    const { user } = renderPage({ cloud });
    const chat = await openChat(user, 'Mei');
    const log = within(chat).getByRole('log');
    await within(log).findByText('Hello Mei');
    expect(log.querySelector('.cloud-message.is-user')?.textContent).toBe('Hello Mei');
    expect(log.querySelector('.cloud-message.is-assistant')?.textContent).toBe('Hi there');

    const draft = within(chat).getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement;
    const send = within(chat).getByRole('button', { name: 'Send' }) as HTMLButtonElement;
    expect(draft.maxLength).toBe(8_000);
    await user.type(draft, '   ');
    expect(send.disabled).toBe(true);
    await user.type(draft, 'See you at 6');
    await user.click(send);
    await within(log).findByText('See you at 6');
    expect(draft.value).toBe('');
    expect(cloud.callsOf('sendMessage')).toEqual([[MEI, '   See you at 6']]);
  });

  it('refuses a text over 8,000 characters that reached the box without sending it', async () => {
    const { user } = renderPage({ cloud: chatCloud() });
    const chat = await openChat(user, 'Mei');
    const draft = within(chat).getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement;
    // A pasted text bypasses the typing limit of some engines; the button still refuses it.
    draft.removeAttribute('maxLength');
    await user.click(draft);
    await user.paste('x'.repeat(8_001));
    expect((within(chat).getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('loads an earlier page from the oldest shown message and merges it in order', async () => {
    const cloud = chatCloud();
    const { user } = renderPage({ cloud });
    const chat = await openChat(user, 'Mei');
    await within(chat).findByText('Hello Mei');
    cloud.conversations.set(MEI, [
      chatMessage('a0', MEI, ME, '2025-01-06T09:59:00.000Z', 'Earlier'),
      ...cloud.conversations.get(MEI)!,
    ]);
    // Only the newest page comes back from the poll until older messages are asked for.
    await user.click(within(chat).getByRole('button', { name: 'Load earlier messages' }));
    await within(chat).findByText('Earlier');
    expect(cloud.callsOf('messages').at(-1)).toEqual([
      MEI,
      { createdAt: '2025-01-06T10:00:00.000Z', id: 'a1' },
    ]);
    const texts = [...within(chat).getByRole('log').querySelectorAll('.cloud-bubble')].map(
      (b) => b.textContent,
    );
    expect(texts).toEqual(['Earlier', 'Hi there', 'Hello Mei']);
  });

  it('drops a page of the previous chat that arrives after another chat was opened', async () => {
    const cloud = chatCloud();
    const { user } = renderPage({ cloud });
    await screen.findByText('Mei');
    const late = cloud.hold('messages');
    await openChat(user, 'Mei');
    const chat = await openChat(user, 'Jun');
    await within(chat).findByText('Jun here');
    await act(async () => late.resolve());
    expect(within(chat).queryByText('Hi there')).toBeNull();
    expect(within(chat).getAllByText(/./, { selector: '.cloud-bubble' })).toHaveLength(1);
    // The closed chat's poller stopped; the open one polls every 15 s.
    expect(
      cloud.pollers.filter((poller) => poller.intervalMs === CHAT_POLL_MS && !poller.stopped),
    ).toHaveLength(1);
  });

  it('shows a picture only through a signed address, else the message text', async () => {
    const cloud = chatCloud();
    cloud.conversations.set(MEI, [
      chatMessage('p1', MEI, ME, '2025-01-06T10:00:00.000Z', '[image]', true),
      chatMessage('p2', MEI, ME, '2025-01-06T10:02:00.000Z', 'holiday.jpg', true),
    ]);
    cloud.signedImages.set(
      'p1',
      'https://api.quillora-cloud.example/storage/v1/object/sign/chat-images/x.png?token=t',
    );
    const { user } = renderPage({ cloud });
    const chat = await openChat(user, 'Mei');
    const picture = await within(chat).findByRole('img', { name: 'Analyze photo' });
    expect(picture.getAttribute('src')).toContain('token=t');
    expect(await within(chat).findByText('holiday.jpg')).toBeTruthy();
    expect(within(chat).getAllByRole('img')).toHaveLength(1);
    // A later poll hands in equal copies; the pictures are not signed again.
    await act(() => cloud.tick(CHAT_POLL_MS));
    expect(cloud.callsOf('signChatImage')).toEqual([['p1'], ['p2']]);
  });

  it.each([
    ['a GIF', new File(['gif'], 'a.gif', { type: 'image/gif' })],
    ['an empty picture', new File([], 'a.png', { type: 'image/png' })],
    ['an oversize picture', new File([new Uint8Array(8_388_609)], 'a.png', { type: 'image/png' })],
  ])('refuses %s with the input sentence and adds nothing', async (_label, file) => {
    const cloud = chatCloud();
    renderPage({ cloud });
    // The picker's type filter is only a hint to the file dialog; any file can still arrive.
    const user = userEvent.setup({ applyAccept: false });
    const chat = await openChat(user, 'Mei');
    await within(chat).findByText('Hello Mei');
    await user.upload(screen.getByTestId('chat-picture'), file);
    await waitFor(() => expect(alertText()).toBe('Check the input and retry.'));
    expect(within(chat).getByRole('log').querySelectorAll('.cloud-message')).toHaveLength(2);
  });

  it('sends a chosen picture and reloads the newest page', async () => {
    const cloud = chatCloud();
    const { user } = renderPage({ cloud });
    const chat = await openChat(user, 'Mei');
    await within(chat).findByText('Hello Mei');
    const before = cloud.callsOf('messages').length;
    await user.upload(screen.getByTestId('chat-picture'), new File(['png'], 'p.png', { type: 'image/png' }));
    await waitFor(() =>
      expect(within(chat).getByRole('log').querySelectorAll('.cloud-message')).toHaveLength(3),
    );
    expect(cloud.callsOf('sendImage')).toHaveLength(1);
    expect(cloud.callsOf('messages').length).toBe(before + 1);
  });

  it('reports with the chosen reason and notes', async () => {
    const cloud = chatCloud();
    const { user } = renderPage({ cloud });
    const chat = await openChat(user, 'Mei');
    await user.click(within(chat).getByRole('button', { name: 'Report user' }));
    const reasons = within(chat).getAllByRole('radio');
    expect(reasons.map((radio) => radio.parentElement?.textContent)).toEqual([
      'Harassment or bullying',
      'Hate speech',
      'Inappropriate sexual content',
      'Violence or threats',
      'Spam or scam',
      'Other issue',
    ]);
    expect((within(chat).getByRole('radio', { name: 'Other issue' }) as HTMLInputElement).checked).toBe(true);
    await user.click(within(chat).getByRole('radio', { name: 'Spam or scam' }));
    const notes = within(chat).getByRole('textbox', { name: 'Notes' }) as HTMLTextAreaElement;
    expect(notes.maxLength).toBe(1_000);
    await user.type(notes, 'sells things');
    await user.click(within(chat).getAllByRole('button', { name: 'Send' })[0]);
    await waitFor(() => expect(statusText()).toBe('Sent'));
    expect(cloud.callsOf('reportUser')).toEqual([[MEI, 'spam', 'sells things']]);
    expect(within(chat).queryByRole('radio')).toBeNull();
  });

  it('blocks only after the confirmation, then closes the chat and refreshes', async () => {
    let answer = false;
    const cloud = chatCloud();
    const { user, confirm } = renderPage({ cloud, confirm: () => answer });
    const chat = await openChat(user, 'Mei');
    await user.click(within(chat).getByRole('button', { name: 'Block user' }));
    expect(confirm).toHaveBeenCalledWith(
      'You will not be able to message, add each other as friends, or share tasks. You can unblock this person from the blocked list in Friends.',
    );
    expect(cloud.callsOf('blockUser')).toEqual([]);
    answer = true;
    await user.click(within(chat).getByRole('button', { name: 'Block user' }));
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Mei · Chat' })).toBeNull());
    expect(cloud.callsOf('blockUser')).toEqual([[MEI]]);
    expect(within(card(FRIENDS_CARD)).queryByText('Mei')).toBeNull();
  });
});

describe('tabs and the blocked list', () => {
  it('switches to the spaces tab with today’s counts and back, closing the blocked list', async () => {
    const cloud = fakeSocialCloud();
    cloud.procedures.set('couple_get_state', {
      space: { id: 'c1', paired: true },
      partner: { displayName: 'Mei' },
    });
    const { user } = renderPage({
      cloud,
      tasks: [
        { id: 't1', title: 'One', startTime: new Date().toISOString() },
        { id: 't2', title: 'Two', startTime: new Date().toISOString(), isCompleted: true },
      ],
    });
    await user.click(screen.getByRole('button', { name: 'Blocked Users' }));
    expect(await screen.findByText('No blocked users')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Refresh' })).toBeNull();
    // The blocked list stands in the friends tab's panel, named by that tab.
    const friendsTab = screen.getByRole('tab', { name: 'Friends' });
    expect(screen.getByRole('tabpanel').getAttribute('aria-labelledby')).toBe(friendsTab.id);
    expect(friendsTab.getAttribute('aria-controls')).toBe(screen.getByRole('tabpanel').id);
    await user.click(screen.getByRole('tab', { name: 'Spaces & Couple' }));
    await user.click(await screen.findByRole('tab', { name: 'Couple Space' }));
    await user.click(await screen.findByRole('button', { name: 'Update Today Status' }));
    await waitFor(() =>
      expect(cloud.callsOf('cloudRpc').find(([name]) => name === 'couple_publish_status')?.[1]).toMatchObject(
        {
          p_done: 1,
          p_total: 2,
          p_locale: 'en',
        },
      ),
    );
    await user.click(screen.getByRole('tab', { name: 'Friends' }));
    expect(screen.queryByText('No blocked users')).toBeNull();
    expect(screen.getByRole('region', { name: FRIENDS_CARD })).toBeTruthy();
    await expectTabsNamePanels(user, screen.getByRole('tablist', { name: 'Friends' }), document.body);
    await expectTabsRoveWithArrows(user, screen.getByRole('tablist', { name: 'Friends' }));
  });

  it('uses the Traditional Chinese texts for zh-TW', async () => {
    renderPage({ locale: 'zh-TW' });
    expect(screen.getByRole('tab', { name: '空間與情侶' })).toBeTruthy();
    expect(await screen.findByText('還沒有好友')).toBeTruthy();
    expect(screen.getByRole('button', { name: '封鎖名單' })).toBeTruthy();
  });
});
