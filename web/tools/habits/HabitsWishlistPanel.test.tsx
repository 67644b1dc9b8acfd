// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { expectTabsNamePanels, expectTabsRoveWithArrows } from '../../testing/tabs';
import { buildTask } from '../../testing/workspaceBuilders';
import type { WishPhotoCloud } from '../wishlist';
import { HabitsWishlistPanel, type HabitsWishlistPanelProps } from './HabitsWishlistPanel';

afterEach(cleanup);

const NOW = new Date(2024, 2, 13, 12).getTime();
const iso = (d: number, h = 9) => new Date(2024, 2, d, h).toISOString();
const USER = '0f8fad5b-d9cb-469f-a165-70867728950e';
const PHOTO_ID = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
const BACKEND = 'https://backend.test';

const png = (size?: number) => {
  const head = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  const bytes = new Uint8Array(size ?? 16);
  bytes.set(head);
  return new File([bytes], 'cat.png', { type: 'image/png' });
};

function setup(overrides: Partial<HabitsWishlistPanelProps> = {}) {
  const props: HabitsWishlistPanelProps = {
    locale: 'en',
    userId: USER,
    tasks: [],
    initialWishlist: [],
    photos: null,
    now: () => NOW,
    newId: () => PHOTO_ID,
    onCheckIns: vi.fn(),
    onWishlist: vi.fn(),
    onConvertWish: vi.fn(),
    ...overrides,
  };
  render(<HabitsWishlistPanel {...props} />);
  return { props, user: userEvent.setup({ applyAccept: false }) };
}

function photoCloud(): WishPhotoCloud & { upload: ReturnType<typeof vi.fn>; sign: ReturnType<typeof vi.fn> } {
  return {
    upload: vi.fn(
      async (path: string) => `${BACKEND}/storage/v1/object/sign/quillora-attachments/${path}?token=up`,
    ),
    sign: vi.fn(
      async (path: string) => `${BACKEND}/storage/v1/object/sign/quillora-attachments/${path}?token=fresh`,
    ),
    origins: () => [BACKEND],
  };
}

it.each([
  { case: 'without habits', tasks: [] },
  { case: 'with a habit', tasks: [buildTask({ id: 'read', title: 'Read', taskCategory: 'habit' })] },
])('each tab names the panel it shows, $case', async ({ tasks }) => {
  const { user } = setup({ tasks });
  await expectTabsNamePanels(user, screen.getByRole('tablist'), document.body);
  await expectTabsRoveWithArrows(user, screen.getByRole('tablist'));
});

describe('habits tab', () => {
  it('says how to make a habit while there is none, and lists a task made a habit in the editor', async () => {
    setup({ tasks: [buildTask({ id: 'plain', title: 'Plain task' })] });
    expect(screen.getByRole('tabpanel').textContent).toBe(
      'No habits yet. Create a task with the purpose “Habit” to check in here.',
    );
    cleanup();
    const { props, user } = setup({
      tasks: [buildTask({ id: 'read', title: 'Read', taskCategory: 'habit' })],
    });
    expect(screen.getByRole('tab', { name: 'Habits (0/1)' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Check in' }));
    expect(props.onCheckIns).toHaveBeenCalledWith('read', [new Date(NOW).toISOString()]);
  });

  it("shows counts, streak and strip; checks in and undoes only today's latest", async () => {
    const { props, user } = setup({
      tasks: [
        buildTask({
          id: 'run',
          title: 'Run',
          dailyTargetCount: 3,
          checkIns: [iso(12), iso(13, 8), iso(13, 10)],
        }),
        buildTask({ id: 'read', title: 'Read', checkIns: [iso(13)] }),
      ],
    });
    expect(screen.getByRole('tab', { name: 'Habits (1/2)' })).toBeTruthy();
    const cards = screen.getAllByRole('listitem');
    expect(cards[0].textContent).toContain('Run');
    expect(cards[0].textContent).toContain('2/3 · 2d streak');
    expect(cards[0].textContent).toContain('○○○○○●●');
    await user.click(screen.getAllByRole('button', { name: 'Check in' })[0]);
    expect(props.onCheckIns).toHaveBeenLastCalledWith('run', [
      iso(12),
      iso(13, 8),
      iso(13, 10),
      new Date(NOW).toISOString(),
    ]);
    await user.click(screen.getAllByRole('button', { name: 'Undo' })[0]);
    expect(props.onCheckIns).toHaveBeenLastCalledWith('run', [iso(12), iso(13, 8)]);
  });

  it('offers no undo without a check-in today', () => {
    setup({ tasks: [buildTask({ id: 'x', title: 'X', checkIns: [iso(10)] })] });
    expect(screen.queryByRole('button', { name: 'Undo' })).toBeNull();
  });
});

describe('wishlist tab', () => {
  it('adds a wish at the front, converts it once and deletes it as a tombstone', async () => {
    const old = {
      id: 'old',
      title: 'Old',
      createdAt: '2024-01-01T00:00:00.000Z',
      updatedAt: '2024-01-01T00:00:00.000Z',
    };
    const { props, user } = setup({ initialWishlist: [old], newId: () => 'w1' });
    await user.click(screen.getByRole('tab', { name: 'Wishlist (1)' }));
    await user.selectOptions(screen.getByLabelText('Category'), 'travel');
    await user.type(screen.getByLabelText('Wish title'), '  Kyoto ');
    await user.type(screen.getByLabelText('Note (optional)'), '   ');
    await user.click(screen.getByRole('button', { name: 'Add Wish' }));
    const added = vi.mocked(props.onWishlist).mock.lastCall![0];
    expect(added.map((wish) => wish.id)).toEqual(['w1', 'old']);
    expect(added[0]).toEqual({
      id: 'w1',
      title: 'Kyoto',
      category: 'travel',
      createdAt: new Date(NOW).toISOString(),
      updatedAt: new Date(NOW).toISOString(),
    });
    expect((screen.getByLabelText('Wish title') as HTMLInputElement).value).toBe('');
    await user.click(screen.getAllByRole('button', { name: 'Convert to Goal' })[0]);
    expect(props.onConvertWish).toHaveBeenCalledWith(expect.objectContaining({ id: 'w1' }));
    expect(vi.mocked(props.onWishlist).mock.lastCall![0][0].convertedGoalId).toBe('w1');
    expect((screen.getByRole('button', { name: 'Goal linked' }) as HTMLButtonElement).disabled).toBe(true);
    await user.click(screen.getAllByRole('button', { name: 'Delete wish' })[0]);
    const afterDelete = vi.mocked(props.onWishlist).mock.lastCall![0];
    expect(afterDelete[0].deletedAt).toBe(new Date(NOW).toISOString());
    expect(screen.getByRole('tab', { name: 'Wishlist (1)' })).toBeTruthy();
  });

  it('adds a wish with Enter in its title field, as the button does', async () => {
    const { props, user } = setup({ newId: () => 'w1' });
    await user.click(screen.getByRole('tab', { name: 'Wishlist (0)' }));
    await user.type(screen.getByLabelText('Wish title'), 'Learn to sail{Enter}');
    expect(vi.mocked(props.onWishlist).mock.lastCall![0]).toMatchObject([
      { id: 'w1', title: 'Learn to sail' },
    ]);
    expect((screen.getByLabelText('Wish title') as HTMLInputElement).value).toBe('');
  });

  it.each([
    ['a type outside the list', new File([new Uint8Array(16)], 'a.gif', { type: 'image/gif' })],
    ['10 MiB + 1 byte', png(10_485_761)],
    [
      'a PNG label on other bytes',
      new File([new TextEncoder().encode('<svg onload=alert(1)>')], 'x.png', { type: 'image/png' }),
    ],
  ])('refuses %s with the size and type text', async (_case, file) => {
    const cloud = photoCloud();
    const { props, user } = setup({ initialWishlist: [{ id: 'w', title: 'W' }], photos: cloud });
    await user.click(screen.getByRole('tab', { name: /Wishlist/ }));
    await user.upload(screen.getByLabelText('Photo'), file);
    expect((await screen.findByRole('alert')).textContent).toBe('Only JPG/PNG/WebP up to 10MB');
    expect(cloud.upload).not.toHaveBeenCalled();
    expect(props.onWishlist).not.toHaveBeenCalled();
  });

  it('stores a PNG under a .jpg object path and shows it signed afresh', async () => {
    const cloud = photoCloud();
    const { props, user } = setup({ initialWishlist: [{ id: 'w', title: 'W' }], photos: cloud });
    await user.click(screen.getByRole('tab', { name: /Wishlist/ }));
    await user.upload(screen.getByLabelText('Photo'), png());
    const path = `${USER}/wish_${PHOTO_ID}.jpg`;
    expect(cloud.upload).toHaveBeenCalledWith(path, expect.any(File), 'image/png');
    await waitFor(() => expect(props.onWishlist).toHaveBeenCalled());
    const [photo] = vi.mocked(props.onWishlist).mock.lastCall![0][0].photos!;
    expect(photo).toMatchObject({
      id: PHOTO_ID,
      fileName: 'cat.png',
      mimeType: 'image/png',
      storagePath: path,
    });
  });

  it('signs stored paths when shown, loads synced addresses only from the backend, and hides photos without either', async () => {
    const cloud = photoCloud();
    const own = `${USER}/wish_${PHOTO_ID}.jpg`;
    setup({
      photos: cloud,
      initialWishlist: [
        {
          id: 'w',
          title: 'W',
          photos: [
            { id: 'p1', fileName: 'own.jpg', storagePath: own, remoteUri: `${BACKEND}/expired` },
            { id: 'p2', fileName: 'synced.jpg', remoteUri: `${BACKEND}/storage/v1/object/sign/x?token=t` },
            { id: 'p3', fileName: 'tracker.jpg', remoteUri: 'https://evil.test/pixel.jpg' },
            { id: 'p4', fileName: 'local.jpg' },
          ],
        },
      ],
    });
    await userEvent.setup().click(screen.getByRole('tab', { name: /Wishlist/ }));
    await waitFor(() => expect(screen.getByAltText('own.jpg').getAttribute('src')).toContain('token=fresh'));
    expect(cloud.sign).toHaveBeenCalledWith(own);
    expect(screen.getByAltText('synced.jpg')).toBeTruthy();
    expect(screen.queryByAltText('tracker.jpg')).toBeNull();
    expect(screen.queryByAltText('local.jpg')).toBeNull();
  });

  it('without a signed-in user adds the photo record without path or address', async () => {
    const { props, user } = setup({
      userId: null,
      initialWishlist: [{ id: 'w', title: 'W' }],
      photos: photoCloud(),
    });
    await user.click(screen.getByRole('tab', { name: /Wishlist/ }));
    await user.upload(screen.getByLabelText('Photo'), png());
    await waitFor(() => expect(props.onWishlist).toHaveBeenCalled());
    const [photo] = vi.mocked(props.onWishlist).mock.lastCall![0][0].photos!;
    expect(photo.storagePath).toBeUndefined();
    expect(photo.remoteUri).toBeUndefined();
    expect(screen.queryByRole('img')).toBeNull();
  });
});
