// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useSyncExternalStore } from 'react';
import { createWorkspaceStore } from '../model/workspaceStore';
import type { WorkspaceDocument } from '../model/workspace';
import { AccountPanel } from './AccountPanel';
import { avatarInitials, linkedProviders, playerId, visibleEmail } from './accountText';
import { FakeHost, expectSaidInKnownRegion, statusRegions } from '../testing';
import { cloudFailure, deferred, testCloud, testUser, workspaceWith, type TestCloud } from './testCloud';

afterEach(cleanup);

const WECHAT = `wx-${'0a'.repeat(20)}@wechat.example`;
const APPLE = 'apple.xyz123@privaterelay.quillora.invalid';

function renderPanel(cloud: TestCloud, document: WorkspaceDocument = workspaceWith(), extra = {}) {
  const store = createWorkspaceStore(document, () => undefined);
  const view = render(
    <AccountPanel cloud={cloud} store={store} locale="en" hidePeriod today="2026-03-10" {...extra} />,
  );
  return { ...view, store, user: userEvent.setup() };
}

describe('text functions shared with the window header', () => {
  it.each([
    ['ada lovelace', 2, 'AL'],
    ['Ada', 2, 'A'],
    ['王小明', 2, '王小'],
    ['  ', 2, 'QL'],
    [42, 2, 'QL'],
    ['Émile zola', 2, 'ÉZ'],
    ['Ωmega', 2, 'Ω'],
    ['王小明', 1.9, '王'],
    ['王小明', Number.NaN, '王小'],
    ['#QL-3FA85F64', 2, '#Q'],
    ['😀😁 x', 2, '😀X'],
  ])('avatarInitials(%j, %s) is %s', (name, max, expected) => {
    expect(avatarInitials(name, max)).toBe(expected);
  });

  it('player ids drop the owner prefix and keep eight upper-cased characters', () => {
    expect(playerId('3fa85f64-5717-4562-b3fc-2c963f66afa6')).toBe('#QL-3FA85F64');
    expect(playerId('supabase:abcdef12-rest')).toBe('#QL-ABCDEF12');
  });

  it.each([
    ['ada@example.com', 'ada@example.com'],
    [' Ada@Example.com ', ' Ada@Example.com '],
    ['', ''],
    ['   ', ''],
    [null, ''],
    [WECHAT, ''],
    [WECHAT.toUpperCase(), ''],
    [`wx-${'0a'.repeat(19)}@wechat.example`, `wx-${'0a'.repeat(19)}@wechat.example`],
    [APPLE, ''],
    ['apple.xyz@example.com', 'apple.xyz@example.com'],
  ])('visibleEmail(%j) is %j', (address, expected) => {
    expect(visibleEmail(address)).toBe(expected);
  });

  it('linked providers read the metadata, identities and placeholder addresses', () => {
    const state = (user: Parameters<typeof linkedProviders>[0]) =>
      linkedProviders(user, 'en').map((p) => `${p.id}:${p.linked ? 'L' : '-'}${p.current ? 'C' : ''}`);
    expect(state(testUser())).toEqual(['google:-', 'apple:-', 'wechat:-', 'email:LC']);
    expect(
      state(
        testUser({
          app_metadata: { provider: 'Google', providers: ['google', 7] },
          identities: [{ provider: 'apple' }],
        }),
      ),
    ).toEqual(['google:LC', 'apple:L', 'wechat:-', 'email:-']);
    // A WeChat placeholder alone links WeChat, which is then current; the e-mail pill never is.
    expect(state(testUser({ email: WECHAT, app_metadata: {} }))).toEqual([
      'google:-',
      'apple:-',
      'wechat:LC',
      'email:-',
    ]);
    expect(linkedProviders(testUser(), 'en').map((p) => p.label)).toEqual([
      'Google',
      'Apple',
      'WeChat',
      'Email',
    ]);
  });
});

describe('guest hero', () => {
  const submit = () =>
    screen
      .getByLabelText('Email')
      .closest('form')!
      .querySelector<HTMLButtonElement>('button[type="submit"]')!;

  it('refuses an empty or 31-character display name before sending', async () => {
    const cloud = testCloud();
    const { user } = renderPanel(cloud);
    await user.click(screen.getByRole('button', { name: 'Create account' }));
    await user.type(screen.getByLabelText('Email'), 'new@example.com');
    await user.type(screen.getByLabelText('Password'), 'longenough');
    expect(submit()).toHaveProperty('disabled', true);
    const name = screen.getByLabelText('Display name');
    fireEvent.change(name, { target: { value: 'x'.repeat(31) } });
    expect(submit()).toHaveProperty('disabled', true);
    fireEvent.submit(submit().closest('form')!);
    expect(cloud.signup).not.toHaveBeenCalled();
    fireEvent.change(name, { target: { value: 'x'.repeat(30) } });
    expect(submit()).toHaveProperty('disabled', false);
  });

  it('a sign-up needing confirmation shows the confirm text and stays signed out', async () => {
    const cloud = testCloud();
    cloud.signup = vi.fn(async () => false);
    const { user } = renderPanel(cloud);
    await user.click(screen.getByRole('button', { name: 'Create account' }));
    await user.type(screen.getByLabelText('Display name'), 'Ada');
    await user.type(screen.getByLabelText('Email'), ' new@example.com ');
    await user.type(screen.getByLabelText('Password'), 'longenough');
    const regions = statusRegions();
    await user.click(submit());
    expect(cloud.signup).toHaveBeenCalledWith('new@example.com', 'longenough', 'Ada');
    await expectSaidInKnownRegion(regions, 'Confirm your email, then return to sign in.');
    expect(screen.getByText('Guest mode')).toBeTruthy();
  });

  it('a reset first asks for the code, then updates the password and returns to sign-in', async () => {
    const cloud = testCloud();
    const { user } = renderPanel(cloud);
    await user.click(screen.getByRole('button', { name: 'Forgot password' }));
    expect(screen.queryByLabelText(/password/i)).toBeNull();
    await user.type(screen.getByLabelText('Email'), 'ada@example.com');
    await user.click(submit());
    expect(cloud.resetPassword).toHaveBeenCalledWith('ada@example.com');
    expect(await screen.findByText(/Reset email sent/)).toBeTruthy();
    await user.type(screen.getByLabelText('Six-digit code'), '12a3456');
    expect(screen.getByLabelText('Six-digit code')).toHaveProperty('value', '123456');
    await user.type(screen.getByLabelText('New password (at least 8 characters)'), 'brand-new-pw');
    await user.click(screen.getByRole('button', { name: 'Update password' }));
    expect(cloud.verifyPasswordReset).toHaveBeenCalledWith('ada@example.com', '123456', 'brand-new-pw');
    expect(await screen.findByText('Password updated.')).toBeTruthy();
    expect(submit().textContent).toBe('Sign in');
    expect(screen.getByLabelText('Password')).toHaveProperty('value', '');
  });

  it('keeps "Password updated." when the verified code signs in and the page is rebuilt for the new owner', async () => {
    const cloud = testCloud();
    const user = testUser();
    const store = createWorkspaceStore(workspaceWith(), () => undefined);
    // The shell builds its settings page afresh for every owner, as here.
    function Page() {
      const owner = useSyncExternalStore(store.subscribe, () => store.getSnapshot().data.owner);
      return (
        <AccountPanel key={owner} cloud={cloud} store={store} locale="en" hidePeriod today="2026-03-10" />
      );
    }
    vi.mocked(cloud.verifyPasswordReset).mockImplementation(async () => {
      // Signing in switches the owner first, then the new password is stored.
      act(() => {
        store.update((doc) => ({
          ...doc,
          owner: `supabase:${user.id}`,
          accounts: { ...doc.accounts, [`supabase:${user.id}`]: doc.accounts[doc.owner] },
        }));
        cloud.publish({ user });
      });
      await Promise.resolve();
    });
    render(<Page />);
    const clicks = userEvent.setup();
    await clicks.click(screen.getByRole('button', { name: 'Forgot password' }));
    await clicks.type(screen.getByLabelText('Email'), 'ada@example.com');
    await clicks.click(submit());
    await clicks.type(await screen.findByLabelText('Six-digit code'), '123456');
    await clicks.type(screen.getByLabelText('New password (at least 8 characters)'), 'brand-new-pw');
    await clicks.click(screen.getByRole('button', { name: 'Update password' }));
    expect(await screen.findByText('Password updated.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Sign out' })).toBeTruthy();
  });

  it('does not show a carried confirmation to another owner', async () => {
    const cloud = testCloud();
    const store = createWorkspaceStore(workspaceWith(), () => undefined);
    vi.mocked(cloud.verifyPasswordReset).mockResolvedValue(undefined);
    const first = render(
      <AccountPanel cloud={cloud} store={store} locale="en" hidePeriod today="2026-03-10" />,
    );
    const clicks = userEvent.setup();
    await clicks.click(screen.getByRole('button', { name: 'Forgot password' }));
    await clicks.type(screen.getByLabelText('Email'), 'ada@example.com');
    await clicks.click(submit());
    await clicks.type(await screen.findByLabelText('Six-digit code'), '123456');
    await clicks.type(screen.getByLabelText('New password (at least 8 characters)'), 'brand-new-pw');
    await clicks.click(screen.getByRole('button', { name: 'Update password' }));
    expect(await screen.findByText('Password updated.')).toBeTruthy();
    first.unmount();
    // Taken by the panel that showed it: a later panel starts clean.
    render(<AccountPanel cloud={cloud} store={store} locale="en" hidePeriod today="2026-03-10" />);
    expect(screen.queryByText('Password updated.')).toBeNull();
  });

  it('a failed sign-in shows the cloud error sentence; a second click while it runs is ignored', async () => {
    const cloud = testCloud();
    const pending = deferred();
    cloud.login = vi.fn(() => pending.promise);
    const { user } = renderPanel(cloud);
    await user.type(screen.getByLabelText('Email'), 'ada@example.com');
    await user.type(screen.getByLabelText('Password'), 'pw');
    const form = submit().closest('form')!;
    fireEvent.submit(form);
    fireEvent.submit(form);
    expect(cloud.login).toHaveBeenCalledTimes(1);
    expect(submit().textContent).toBe('Working…');
    await act(async () => pending.reject(cloudFailure('auth')));
    expect(screen.getByRole('alert').textContent).toMatch(/\S/);
    expect(screen.getByLabelText('Password')).toHaveProperty('value', 'pw');
  });

  it('words a failure in the language shown, and drops one that said there was no server once there is', async () => {
    const cloud = testCloud({ server: { status: 'none' } as never });
    cloud.login = vi.fn(async () => Promise.reject(cloudFailure('server')));
    const { store, rerender } = renderPanel(cloud);
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'ada@example.com' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    await act(async () => fireEvent.submit(submit().closest('form')!));
    const english = screen.getByRole('alert').textContent;
    expect(english).toMatch(/[a-z]/);
    rerender(<AccountPanel cloud={cloud} store={store} locale="zh-TW" hidePeriod today="2026-03-10" />);
    const chinese = screen.getByRole('alert').textContent;
    expect(chinese).not.toBe(english);
    expect(chinese).not.toMatch(/[a-z]/);
    act(() => cloud.publish({ server: { status: 'ready', url: 'https://cloud.example' } as never }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  // Each sign-in failure shows under the button that started it, not on the line that ends the panel
  // far below the period card and the AI consent.
  const fillAndSubmit = (fields: Record<string, string>) => () => {
    for (const [label, value] of Object.entries(fields))
      fireEvent.change(screen.getByLabelText(label), { target: { value } });
    fireEvent.submit(submit().closest('form')!);
  };
  it.each([
    {
      name: 'the e-mail sign-in',
      fail: (cloud: TestCloud) => (cloud.login = vi.fn(async () => Promise.reject(cloudFailure('auth')))),
      form: null,
      press: fillAndSubmit({ Email: 'ada@example.com', Password: 'pw' }),
      control: () => submit(),
    },
    {
      name: 'the sign-up',
      fail: (cloud: TestCloud) =>
        (cloud.signup = vi.fn(async () => Promise.reject(cloudFailure('conflict')))),
      form: 'Create account',
      press: fillAndSubmit({ 'Display name': 'Ada', Email: 'ada@example.com', Password: 'long enough' }),
      control: () => submit(),
    },
    {
      name: 'the reset',
      fail: (cloud: TestCloud) =>
        (cloud.resetPassword = vi.fn(async () => Promise.reject(cloudFailure('rateLimit')))),
      form: 'Forgot password',
      press: fillAndSubmit({ Email: 'ada@example.com' }),
      control: () => submit(),
    },
    {
      name: 'the browser sign-in',
      fail: (cloud: TestCloud) => (cloud.oauth = vi.fn(async () => Promise.reject(cloudFailure('server')))),
      form: null,
      press: () => fireEvent.click(screen.getByRole('button', { name: 'Continue with Google' })),
      control: () => screen.getByRole('button', { name: 'Continue with Google' }).parentElement!,
    },
  ])('$name shows its failure under the button that started it', async ({ fail, form, press, control }) => {
    window.__QUILLORA_HOST__ = new FakeHost();
    try {
      const cloud = testCloud();
      fail(cloud);
      renderPanel(cloud);
      if (form) fireEvent.click(screen.getByRole('button', { name: form }));
      await act(async () => press());
      const alert = await screen.findByRole('alert');
      expect(alert.textContent).toMatch(/\S/);
      expect(control().nextElementSibling).toBe(alert);
      expect(screen.getAllByRole('alert')).toHaveLength(1);
      // Another form starts without it.
      fireEvent.click(
        screen.getByRole('button', {
          name: form === 'Create account' ? 'Forgot password' : 'Create account',
        }),
      );
      expect(screen.queryByRole('alert')).toBeNull();
    } finally {
      delete window.__QUILLORA_HOST__;
    }
  });

  it('a failed action of the signed-in panel brings the error line that ends it into view', async () => {
    const scrolled: Element[] = [];
    const jsdomHasNone = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    try {
      const cloud = testCloud({ user: testUser() });
      cloud.sync = vi.fn(async () => Promise.reject(cloudFailure('network')));
      renderPanel(cloud);
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Sync now' })));
      const alert = await screen.findByRole('alert');
      await waitFor(() => expect(scrolled).toContain(alert));
      // A second failure with the same sentence is brought into view again.
      scrolled.length = 0;
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Sync now' })));
      await waitFor(() => expect(scrolled).toContain(screen.getByRole('alert')));
    } finally {
      Element.prototype.scrollIntoView = jsdomHasNone;
    }
  });

  it('no half-filled form or typed confirmation carries over to another account', async () => {
    const cloud = testCloud();
    const { user } = renderPanel(cloud, workspaceWith(), { hidePeriod: false });
    await user.type(screen.getByLabelText('Email'), 'half@example.com');
    act(() => cloud.publish({ user: testUser() }));
    await user.type(screen.getByLabelText('Type DELETE'), 'DEL');
    act(() => cloud.publish({ user: testUser({ id: 'other-user-id', email: 'b@example.com' }) }));
    expect(screen.getByLabelText('Type DELETE')).toHaveProperty('value', '');
    act(() => cloud.publish({ user: null }));
    expect(screen.getByLabelText('Email')).toHaveProperty('value', '');
    // One hero and one period card after every switch, never a stale one beside the new.
    expect(screen.getAllByRole('region', { name: 'Personal profile' })).toHaveLength(1);
    expect(screen.getAllByRole('heading', { name: 'Gender & period' })).toHaveLength(1);
  });
});

describe('signed-in hero', () => {
  it('shows names, player id and "No email linked" for placeholder addresses', () => {
    for (const email of [WECHAT, APPLE]) {
      renderPanel(testCloud({ user: testUser({ email, user_metadata: {} }) }));
      expect(screen.getByText('No email linked')).toBeTruthy();
      expect(screen.getByText('#QL-3FA85F64', { selector: '.profile-player-id' })).toBeTruthy();
      // Without a name or a visible address the initials come from the player id.
      expect(screen.getByTestId('avatar-initials').textContent).toBe('#Q');
      cleanup();
    }
  });

  it.each([
    ['not https', 'http://cdn.example/a.png'],
    ['over 2,048 characters', `https://cdn.example/${'a'.repeat(2030)}.png`],
    ['not an address', 'not a url'],
  ])('an avatar address %s shows initials', (_label, avatarUrl) => {
    renderPanel(testCloud({ user: testUser(), avatarUrl }));
    expect(screen.getByTestId('avatar-initials').textContent).toBe('AL');
  });

  it('shows the picture of a usable address until it fails to load', () => {
    const { container } = renderPanel(
      testCloud({ user: testUser(), avatarUrl: 'https://cdn.example/a.png' }),
    );
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('https://cdn.example/a.png');
    fireEvent.error(img);
    expect(screen.getByTestId('avatar-initials').textContent).toBe('AL');
  });

  it.each([
    ['another type', new File(['gif'], 'a.gif', { type: 'image/gif' })],
    ['0 bytes', new File([], 'a.png', { type: 'image/png' })],
    ['over 15,728,640 bytes', new File([new Uint8Array(15_728_641)], 'a.png', { type: 'image/png' })],
  ])('refuses an avatar of %s locally', async (_label, file) => {
    const cloud = testCloud({ user: testUser() });
    renderPanel(cloud);
    fireEvent.change(screen.getByTestId('avatar-file'), { target: { files: [file] } });
    expect(await screen.findByText('Choose a JPG, PNG, or WebP image under 5 MB.')).toBeTruthy();
    expect(cloud.uploadAvatar).not.toHaveBeenCalled();
  });

  it('uploads an accepted avatar once, and maps the client\'s "invalid" to the same text', async () => {
    const cloud = testCloud({ user: testUser() });
    const pending = deferred<string>();
    cloud.uploadAvatar = vi.fn(() => pending.promise);
    renderPanel(cloud);
    const file = new File([new Uint8Array(15_728_640)], 'a.webp', { type: 'image/webp' });
    fireEvent.change(screen.getByTestId('avatar-file'), { target: { files: [file] } });
    expect(screen.getByRole('button', { name: 'Uploading avatar…' })).toHaveProperty('disabled', true);
    await act(async () => pending.resolve('https://cdn.example/new.png'));
    expect(screen.getByText('Avatar updated ✓')).toBeTruthy();
    expect(cloud.uploadAvatar).toHaveBeenCalledTimes(1);

    cloud.uploadAvatar = vi.fn(async () => {
      throw cloudFailure('invalid');
    });
    fireEvent.change(screen.getByTestId('avatar-file'), { target: { files: [file] } });
    expect(await screen.findByText('Choose a JPG, PNG, or WebP image under 5 MB.')).toBeTruthy();
  });

  it('removes the avatar only while a picture address exists', async () => {
    const cloud = testCloud({ user: testUser() });
    const { user } = renderPanel(cloud);
    expect(screen.queryByRole('button', { name: 'Remove avatar' })).toBeNull();
    act(() => cloud.publish({ avatarUrl: 'https://cdn.example/a.png' }));
    const regions = statusRegions();
    await user.click(screen.getByRole('button', { name: 'Remove avatar' }));
    expect(cloud.removeAvatar).toHaveBeenCalled();
    await expectSaidInKnownRegion(regions, 'Avatar removed');
  });

  it('refuses an empty or 31-character name, and saves a valid one once', async () => {
    const cloud = testCloud({ user: testUser() });
    const pending = deferred();
    cloud.updateProfile = vi.fn(() => pending.promise);
    const { user } = renderPanel(cloud);
    const field = screen.getByLabelText('Display name');
    const button = screen.getByRole('button', { name: 'Update name' });
    for (const value of ['   ', 'x'.repeat(31)]) {
      fireEvent.change(field, { target: { value } });
      expect(button).toHaveProperty('disabled', true);
      fireEvent.submit(button.closest('form')!);
    }
    expect(cloud.updateProfile).not.toHaveBeenCalled();
    await user.clear(field);
    await user.type(field, ' Grace ');
    fireEvent.submit(button.closest('form')!);
    fireEvent.submit(button.closest('form')!);
    await act(async () => pending.resolve());
    expect(cloud.updateProfile).toHaveBeenCalledTimes(1);
    expect(cloud.updateProfile).toHaveBeenCalledWith('Grace');
    expect(screen.getByText('Display name updated ✓')).toBeTruthy();
  });

  it('copies the player id, and says so when there is no clipboard', async () => {
    const { user } = renderPanel(testCloud({ user: testUser() }));
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await user.click(screen.getByRole('button', { name: 'Copy User ID' }));
    expect(writeText).toHaveBeenCalledWith('#QL-3FA85F64');
    expect(screen.getByRole('button', { name: 'Copied ✓' })).toBeTruthy();
    cleanup();
    renderPanel(testCloud({ user: testUser() }));
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    fireEvent.click(screen.getByRole('button', { name: 'Copy User ID' }));
    expect(await screen.findByText('Could not copy to clipboard. Please copy manually.')).toBeTruthy();
  });
});

describe('e-mail change', () => {
  const openForm = async (user: ReturnType<typeof userEvent.setup>) => {
    await user.click(screen.getByRole('button', { name: 'Change email' }));
    return screen.getByLabelText('New email');
  };
  const sendButton = () => screen.getByRole('button', { name: /Send verification emails|Working…/ });

  it.each([
    ['malformed', 'no-at-sign.example.com'],
    ['without a dot in the domain', 'ada@example'],
    ['over 254 characters', `${'a'.repeat(245)}@example.com`],
    ['unchanged in another case', ' ADA@Example.COM '],
  ])('keeps submit disabled for an address %s', async (_label, address) => {
    const cloud = testCloud({ user: testUser() });
    const { user } = renderPanel(cloud);
    fireEvent.change(await openForm(user), { target: { value: address } });
    expect(sendButton()).toHaveProperty('disabled', true);
    fireEvent.submit(sendButton().closest('form')!);
    expect(cloud.requestEmailChange).not.toHaveBeenCalled();
  });

  it('shows "awaiting" after a request, then "updated" when focus returns after confirmation', async () => {
    const cloud = testCloud({ user: testUser() });
    cloud.requestEmailChange = vi.fn(async () => testUser({ new_email: 'new@example.com' }));
    const { user } = renderPanel(cloud);
    await user.type(await openForm(user), 'New@Example.com');
    await user.click(sendButton());
    expect(cloud.requestEmailChange).toHaveBeenCalledWith('new@example.com');
    expect(await screen.findByText('Awaiting verification: new@example.com')).toBeTruthy();

    cloud.refreshAccountUser = vi.fn(async () => testUser({ new_email: 'new@example.com' }));
    const regions = statusRegions();
    await user.click(screen.getByRole('button', { name: 'Check verification status' }));
    await expectSaidInKnownRegion(
      regions,
      'Verification is not complete. Follow the email instructions, then check again.',
    );

    // Like the client, publish the refreshed user before answering.
    cloud.refreshAccountUser = vi.fn(async () => {
      const moved = testUser({ email: 'new@example.com', new_email: '' });
      cloud.publish({ user: moved });
      return moved;
    });
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    expect(await screen.findByText('Email updated to new@example.com')).toBeTruthy();
  });
});

describe('privacy card', () => {
  it('turning the presence switch shows the stored answer; a failure restores it with the error', async () => {
    const cloud = testCloud({ user: testUser() });
    const { user } = renderPanel(cloud);
    const toggle = await screen.findByRole('switch', { name: /Hide online status/ });
    await user.click(toggle);
    expect(cloud.setPresenceHidden).toHaveBeenCalledWith(true);
    await waitFor(() => expect(toggle).toHaveProperty('checked', true));
    cloud.setPresenceHidden = vi.fn(async () => {
      throw cloudFailure('network');
    });
    await user.click(toggle);
    await waitFor(() => expect(toggle).toHaveProperty('checked', true));
    expect(within(toggle.closest('.privacy-presence-block')!).getByRole('alert').textContent).toMatch(/\S/);
  });

  it('hides the switch without an error when unsupported, and offers a retry after a failed load', async () => {
    const cloud = testCloud({ user: testUser() });
    cloud.getPresencePrivacy = vi.fn(async () => ({ supported: false, hidden: false }));
    renderPanel(cloud);
    await waitFor(() => expect(screen.queryByText('Loading online status setting…')).toBeNull());
    expect(screen.queryByRole('switch', { name: /Hide online status/ })).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    cleanup();

    cloud.getPresencePrivacy = vi
      .fn()
      .mockRejectedValueOnce(cloudFailure('network'))
      .mockResolvedValue({ supported: true, hidden: true });
    const { user } = renderPanel(cloud);
    await user.click(await screen.findByRole('button', { name: 'Retry' }));
    expect(await screen.findByRole('switch', { name: /Hide online status/ })).toHaveProperty('checked', true);
  });
});

describe('sync card, deletion and consent', () => {
  it('words the status and disables "Sync now" and the storage card while sync is off', async () => {
    const cloud = testCloud({ user: testUser(), sync: 'error' });
    const storage = <p>storage card</p>;
    const { user } = renderPanel(cloud, workspaceWith({ cloudSyncEnabled: false }), { storageCard: storage });
    expect(screen.getByText(/Sync did not finish/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Retry sync' })).toHaveProperty('disabled', true);
    expect(screen.queryByText('storage card')).toBeNull();
    await user.click(screen.getByRole('switch', { name: 'Enable cloud sync' }));
    expect(cloud.setCloudSync).toHaveBeenCalledWith(true);
    cleanup();

    renderPanel(testCloud({ user: testUser(), lastSync: '2026-03-10T08:00:00Z' }), workspaceWith(), {
      storageCard: storage,
    });
    expect(screen.getByText(/Connected · automatic sync on/)).toBeTruthy();
    expect(screen.getByText('storage card')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Sync now' })).toHaveProperty('disabled', false);
  });

  it('"Sign out" is off while a sync started from the panel runs, and signs out once it ended', async () => {
    const cloud = testCloud({ user: testUser(), lastSync: '2026-03-10T08:00:00Z' });
    const running = deferred();
    cloud.sync = vi.fn(() => running.promise);
    renderPanel(cloud);
    const signOut = screen.getByRole('button', { name: 'Sign out' });
    fireEvent.click(screen.getByRole('button', { name: 'Sync now' }));
    expect(signOut).toHaveProperty('disabled', true);
    fireEvent.click(signOut);
    expect(cloud.logout).not.toHaveBeenCalled();
    await act(async () => running.resolve());
    expect(signOut).toHaveProperty('disabled', false);
    fireEvent.click(signOut);
    await waitFor(() => expect(cloud.logout).toHaveBeenCalledTimes(1));
  });

  it.each([['delete'], ['DELETE '], [' DELETE'], ['DELET']])(
    '"%s" keeps deletion disabled',
    async (typed) => {
      const cloud = testCloud({ user: testUser() });
      renderPanel(cloud);
      fireEvent.change(screen.getByLabelText('Type DELETE'), { target: { value: typed } });
      const button = screen.getAllByRole('button', { name: 'Delete account' }).at(-1)!;
      expect(button).toHaveProperty('disabled', true);
    },
  );

  it('deletes once on "DELETE"; a failure keeps the typed text and shows the error', async () => {
    const cloud = testCloud({ user: testUser() });
    const pending = deferred();
    cloud.deleteAccount = vi.fn(() => pending.promise);
    renderPanel(cloud);
    fireEvent.change(screen.getByLabelText('Type DELETE'), { target: { value: 'DELETE' } });
    const button = screen.getAllByRole('button', { name: 'Delete account' }).at(-1)!;
    fireEvent.click(button);
    fireEvent.click(button);
    expect(cloud.deleteAccount).toHaveBeenCalledTimes(1);
    await act(async () => pending.reject(cloudFailure('network')));
    expect(screen.getByLabelText('Type DELETE')).toHaveProperty('value', 'DELETE');
    expect(screen.getByRole('alert').textContent).toMatch(/\S/);
  });

  it('the consent switch reads the account and calls the client directly', async () => {
    const cloud = testCloud();
    const { user } = renderPanel(cloud, workspaceWith({ aiConsent: true }));
    const consent = screen.getByRole('switch', { name: 'Allow cloud AI processing?' });
    expect(consent).toHaveProperty('checked', true);
    await user.click(consent);
    expect(cloud.setAIConsent).toHaveBeenCalledWith(false);
  });

  it('the end of the first sync adds no line above the consent switch', async () => {
    // The first cycle of a new account ends while its owner is on this page; a line appearing then
    // moved the consent switch away from under a click aimed at it.
    const cloud = testCloud({ user: testUser(), sync: 'syncing', lastSync: null });
    const { container } = renderPanel(cloud);
    const card = container.querySelector('.cloud-sync-card')!;
    const layout = () => [...card.querySelectorAll('*')].map((element) => element.tagName).join(' ');
    const panelLayout = () =>
      [...container.querySelectorAll('.cloud-panel > *')].map((e) => e.tagName).join(' ');
    const before = { card: layout(), panel: panelLayout() };
    const consent = screen.getByRole('switch', { name: 'Allow cloud AI processing?' });
    expect(within(card as HTMLElement).queryByText(/Last sync/)).toBeNull();

    act(() => cloud.publish({ sync: 'idle', lastSync: '2026-03-10T08:00:00Z' }));
    expect(within(card as HTMLElement).getByText(/^Last sync: /)).toBeTruthy();
    expect({ card: layout(), panel: panelLayout() }).toEqual(before);
    expect(screen.getByRole('switch', { name: 'Allow cloud AI processing?' })).toBe(consent);
  });
});
