// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DiaryPanel, type DiaryPanelProps } from './DiaryPanel';
import { normalizeDiary, type DiaryJournal } from './diaryModel';
import type { DiaryPhotoCloud } from './diaryPhotos';

/** A cloud client stand-in around a mocked request. */
const cloudWith = (request: unknown, extra: object = {}) => ({ request, ...extra }) as DiaryPhotoCloud;

afterEach(cleanup);

const USER = '11111111-2222-3333-4444-555555555555';
const PHOTO_ID = 'aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee';
const NOW = new Date(2026, 2, 18, 10).getTime();

function setup(props: Partial<DiaryPanelProps> = {}) {
  const changes: DiaryJournal[] = [];
  const view = render(
    <DiaryPanel locale="en" onJournalChange={(journal) => changes.push(journal)} now={NOW} {...props} />,
  );
  return { ...view, changes, user: userEvent.setup(), last: () => changes.at(-1)! };
}

describe('diary panel', () => {
  it('signs a stored photo each time its day is shown and never stores the signed address', async () => {
    const request = vi.fn(async (path: string) => {
      expect(path).toBe(`/storage/v1/object/sign/quillora-attachments/${USER}/diary_${PHOTO_ID}.jpg`);
      return { signedURL: `/object/sign/x?token=${request.mock.calls.length}` };
    });
    const journal = {
      entries: {
        '2026-03-18': {
          text: 'cat',
          updatedAt: '2026-03-18T01:00:00.000Z',
          photos: [
            {
              id: PHOTO_ID,
              storagePath: `${USER}/diary_${PHOTO_ID}.jpg`,
              remoteUri: 'https://old.example/expired',
            },
          ],
        },
        '2026-03-17': { text: 'dog', updatedAt: '2026-03-17T01:00:00.000Z' },
      },
    };
    const { user } = setup({
      cloud: cloudWith(request, { base: () => 'https://api.test' }),
      userId: USER,
      initialJournal: journal,
    });
    await waitFor(() =>
      expect(screen.getByRole('img', { name: `${PHOTO_ID}.jpg` }).getAttribute('src')).toBe(
        'https://api.test/storage/v1/object/sign/x?token=1',
      ),
    );
    await user.click(screen.getByRole('button', { name: /2026-03-17/ }));
    await user.click(screen.getByRole('button', { name: /2026-03-18/ }));
    await waitFor(() => expect(screen.getByRole('img').getAttribute('src')).toMatch(/token=2$/));
  });

  it('refuses a photo of another type or over 10 MB and loses nothing', async () => {
    const { user, changes } = setup({
      initialJournal: { entries: { '2026-03-18': { text: 'keep', updatedAt: 'x' } } },
    });
    const input = document.querySelector('input[type=file]') as HTMLInputElement;
    // The file chooser's filter can be bypassed (drag and drop, "all files"), so the panel checks again.
    await userEvent
      .setup({ applyAccept: false })
      .upload(input, new File(['gif'], 'a.gif', { type: 'image/gif' }));
    expect(screen.getByRole('alert').textContent).toBe('Only JPG/PNG/WebP up to 10MB');
    const big = new File(['x'], 'big.jpg', { type: 'image/jpeg' });
    Object.defineProperty(big, 'size', { value: 10_485_761 });
    await user.upload(input, big);
    expect(screen.getByRole('alert').textContent).toBe('Only JPG/PNG/WebP up to 10MB');
    expect(changes).toEqual([]);
    expect((screen.getByRole('textbox', { name: 'Diary text' }) as HTMLTextAreaElement).value).toBe('keep');
  });

  it('uploads a signed-in user’s photo under the diary path and keeps a photo-only day', async () => {
    const request = vi.fn(async (path: string) =>
      path.includes('/sign/') ? { signedURL: 'https://cdn.test/p' } : {},
    );
    const { user, last } = setup({ cloud: cloudWith(request), userId: USER, cloudSyncEnabled: true });
    const input = document.querySelector('input[type=file]') as HTMLInputElement;
    // The live region is in place, empty, before there is anything to say in it.
    const status = screen.getByRole('status');
    expect(status.textContent).toBe('');
    await user.upload(input, new File(['png'], 'p.png', { type: 'image/png' }));
    await waitFor(() => expect(status.textContent).toBe('Photo added'));
    expect(screen.getByRole('status')).toBe(status);
    const upload = request.mock.calls[0] as unknown as [
      string,
      { rawBody: Blob; headers: Record<string, string> },
    ];
    expect(upload[0]).toMatch(
      new RegExp(`^/storage/v1/object/quillora-attachments/${USER}/diary_[0-9a-f-]{36}\\.jpg$`),
    );
    expect(upload[1].headers).toMatchObject({ 'Content-Type': 'image/png', 'x-upsert': 'true' });
    const entry = last().entries['2026-03-18'];
    expect(entry.text).toBe('');
    expect(entry.deletedAt).toBeUndefined();
    expect(entry.photos?.[0]).toMatchObject({
      fileName: 'p.png',
      mimeType: 'image/png',
      storagePath: expect.stringContaining('/diary_'),
    });
    expect(entry.photos?.[0].remoteUri).toBeUndefined();
    expect(screen.getByRole('img').getAttribute('src')).toBe('https://cdn.test/p');
    expect(screen.getByText('1 entries')).toBeTruthy();
  });

  it('syncs on the button, reloads the shown day and reports a failure', async () => {
    const request = vi.fn(async (_path: string, options?: { body?: unknown }) =>
      options?.body
        ? []
        : [
            {
              day: '2026-03-18',
              body: 'from the phone',
              updated_at: '2026-03-18T05:00:00Z',
              synced_at: '2026-03-18T05:00:01Z',
            },
          ],
    );
    const { user, last } = setup({ cloud: cloudWith(request), userId: USER });
    await user.click(screen.getByRole('button', { name: 'Sync' }));
    expect(await screen.findByText('Diary synced')).toBeTruthy();
    expect((screen.getByRole('textbox', { name: 'Diary text' }) as HTMLTextAreaElement).value).toBe(
      'from the phone',
    );
    expect(normalizeDiary(last()).lastCloudCursor).toBe('2026-03-18T05:00:01Z');
    request.mockRejectedValueOnce(new Error(''));
    await user.click(screen.getByRole('button', { name: 'Sync' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Sync failed');
  });

  it('offers no sync without a user, saves text and clears a blank day', async () => {
    const { user, last } = setup({
      initialJournal: { entries: { '2026-03-18': { text: 'old', updatedAt: 'x' } } },
    });
    expect(screen.queryByRole('button', { name: 'Sync' })).toBeNull();
    const box = screen.getByRole('textbox', { name: 'Diary text' });
    await user.clear(box);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(last().entries['2026-03-18']).toMatchObject({ text: '', deletedAt: expect.any(String) });
    expect(screen.getByText('0 entries')).toBeTruthy();
    expect(screen.getByLabelText('Diary date').getAttribute('max')).toBe('2026-03-18');
  });
});
