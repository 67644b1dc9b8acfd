// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DesktopCloudError } from '../../cloud';
import { loadLocale } from '../../i18n';
import { expectSaidInKnownRegion, statusRegions } from '../../testing/liveRegions';
import { BlockedUsersPanel } from './BlockedUsersPanel';
import { JUN, MEI, fakeSocialCloud } from './socialTestKit';

beforeAll(async () => {
  await loadLocale('en');
});
afterEach(cleanup);

function renderPanel() {
  const cloud = fakeSocialCloud();
  cloud.blocked.push(
    { id: MEI, displayName: 'Mei', blockedAt: '2025-01-06T12:00:00.000Z' },
    { id: JUN, displayName: '', blockedAt: '2025-01-05T12:00:00.000Z' },
  );
  const view = render(<BlockedUsersPanel cloud={cloud} locale="en" />);
  return { ...view, cloud, user: userEvent.setup() };
}

describe('blocked list', () => {
  it('loads, names an unnamed user "Unknown user", and unblocks after the confirmation', async () => {
    const { cloud, user } = renderPanel();
    expect(screen.getByText('Loading blocked users…')).toBeTruthy();
    expect(await screen.findByText('Mei')).toBeTruthy();
    expect(screen.getByText('Unknown user')).toBeTruthy();

    const entry = screen.getByRole('button', { name: 'Unblock · Mei' });
    await user.click(entry);
    const dialog = screen.getByRole('dialog', { name: 'Unblock · Mei' });
    expect(
      within(dialog).getByText('The person will not automatically become your friend again.'),
    ).toBeTruthy();
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Unblock' }));

    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(document.activeElement).toBe(entry);
    expect(cloud.callsOf('unblockUser')).toEqual([]);

    await user.click(entry);
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Unblock' }));
    await waitFor(() => expect(screen.queryByText('Mei')).toBeNull());
    expect(cloud.callsOf('unblockUser')).toEqual([[MEI]]);
    // The entry is gone, so the focus goes to the refresh button.
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Refresh blocked list' }));
  });

  it('shows a failed unblock as its sentence and keeps the entry', async () => {
    const { cloud, user } = renderPanel();
    await user.click(await screen.findByRole('button', { name: 'Unblock · Mei' }));
    cloud.fail('unblockUser', new DesktopCloudError('network'));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Unblock' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Could not connect. Check your network and retry.',
    );
    expect(screen.getByText('Mei')).toBeTruthy();
  });

  it('shows a failed load as its sentence, an empty list as "No blocked users", and drops an answer after it is hidden', async () => {
    const cloud = fakeSocialCloud();
    cloud.fail('blockedUsers', new DesktopCloudError('server'));
    const { unmount } = render(<BlockedUsersPanel cloud={cloud} locale="en" />);
    expect((await screen.findByRole('alert')).textContent).toBe(
      'The service could not complete this request. Please retry later.',
    );
    expect(screen.queryByText('No blocked users')).toBeNull();
    const regions = statusRegions();
    const loading = cloud.hold('blockedUsers');
    await userEvent.click(screen.getByRole('button', { name: 'Refresh blocked list' }));
    await expectSaidInKnownRegion(regions, 'Loading blocked users…');
    await act(async () => loading.resolve());
    expect(await screen.findByText('No blocked users')).toBeTruthy();

    const held = cloud.hold('blockedUsers');
    await userEvent.click(screen.getByRole('button', { name: 'Refresh blocked list' }));
    unmount();
    await act(async () => held.resolve());
    expect(cloud.callsOf('blockedUsers')).toHaveLength(3);
  });
});
