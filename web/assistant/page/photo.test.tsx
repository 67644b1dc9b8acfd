// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderPage } from './pageTestKit';
import { MAX_PHOTO_BYTES, PLACEHOLDER_THUMBNAIL } from './thumbnail';

afterEach(cleanup);

const INVALID = 'Check the input and retry.';
const photoOf = (size: number, type: string, name = 'desk.jpg') =>
  new File([new Uint8Array(size)], name, { type });

// As a user does: the button opens the chooser, and the chosen file arrives on the hidden input.
function pick(file: File) {
  fireEvent.click(screen.getByRole('button', { name: 'Analyze photo' }));
  fireEvent.change(screen.getByLabelText('Analyze photo', { selector: 'input' }), {
    target: { files: [file] },
  });
}

function withReader(page: ReturnType<typeof renderPage>, answers: Array<unknown>) {
  const reader = vi.fn(async () => {
    const next = answers.shift();
    if (next instanceof Error) throw next;
    return next as { reply: string; evidence: string; needsAssistant: boolean };
  });
  page.cloud.readAssistantPhoto = reader;
  return reader;
}

describe('photos', () => {
  it.each([
    ['over 8 MiB', photoOf(MAX_PHOTO_BYTES + 1, 'image/jpeg'), ''],
    ['empty', photoOf(0, 'image/png'), ''],
    ['a GIF', photoOf(10, 'image/gif', 'a.gif'), ''],
    ['with a caption over 1,000 characters', photoOf(10, 'image/webp'), 'x'.repeat(1001)],
  ])('refuses a photo %s and picks nothing', async (_name, file, caption) => {
    const page = renderPage({ props: {} });
    withReader(page, []);
    if (caption)
      fireEvent.change(screen.getByRole('textbox', { name: 'Message' }), { target: { value: caption } });
    pick(file);
    expect((await screen.findByRole('alert')).textContent).toBe(INVALID);
    expect(screen.queryByRole('button', { name: 'Remove image' })).toBeNull();
  });

  it('answers a photo without caption from its reading alone and shows no placeholder picture', async () => {
    const page = renderPage();
    const reader = withReader(page, [
      { reply: 'A tidy desk.', evidence: '{"objects":["desk"]}', needsAssistant: true },
    ]);
    pick(photoOf(10, 'image/jpeg'));
    await userEvent.setup().click(screen.getByRole('button', { name: 'Send' }));
    await screen.findByText('A tidy desk.');
    expect(reader).toHaveBeenCalledTimes(1);
    expect(page.cloud.asked).toEqual([]);
    const [user] = page.account().chats[0].messages;
    expect(user.content).toBe('{"objects":["desk"]}');
    expect(user.image).toEqual({ thumbnail: PLACEHOLDER_THUMBNAIL, width: 1, height: 1 });
    expect(page.account().chats[0].title).toBe('Analyze photo');
    expect(document.querySelector('img.cloud-chat-photo')).toBeNull();
    expect(screen.getAllByText('Analyze photo').length).toBeGreaterThan(0);
  });

  it('asks the assistant with the evidence when the caption needs it, and reuses the reading on a retry', async () => {
    const page = renderPage();
    const reader = withReader(page, [{ reply: '', evidence: 'EVIDENCE', needsAssistant: true }]);
    page.cloud.replies.push(new Error('offline'), { content: 'Added to your list?', actions: [] });
    fireEvent.change(screen.getByRole('textbox', { name: 'Message' }), {
      target: { value: 'make this a task' },
    });
    pick(photoOf(10, 'image/png', 'note.png'));
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Send' }));
    await screen.findByRole('alert');
    expect((screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement).value).toBe(
      'make this a task',
    );
    expect(screen.getByRole('button', { name: 'Remove image' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Send' }));
    await screen.findByText('Added to your list?');
    expect(reader).toHaveBeenCalledTimes(1);
    const [stored] = page.account().chats[0].messages;
    expect(stored.content).toBe('Caption: make this a task\nImage evidence: EVIDENCE');
    expect(stored.image).toMatchObject({ caption: 'make this a task', actionRequested: true });
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Remove image' })).toBeNull());
  });

  it('shows synced thumbnails only when they are JPEG data addresses', () => {
    const message = (id: string, thumbnail: unknown) => ({
      id,
      role: 'user' as const,
      content: 'evidence',
      createdAt: '2025-01-06T08:00:00.000Z',
      image: { thumbnail, width: 1, height: 1, caption: `caption ${id}` },
    });
    renderPage({
      change: (doc) => ({
        ...doc,
        accounts: {
          ...doc.accounts,
          [doc.owner]: {
            ...doc.accounts[doc.owner],
            chats: [
              {
                id: 'zor-vi',
                title: 'Photos',
                updatedAt: '2025-01-06T08:00:00.000Z',
                messages: [
                  message('a', 'data:image/jpeg;base64,/9j/AAAA'),
                  message('b', 'data:image/svg+xml;base64,PHN2Zz4='),
                  message('c', 'javascript:alert(1)'),
                  message('d', `data:image/jpeg;base64,${'A'.repeat(60_000)}`),
                ],
              },
            ],
          },
        },
      }),
    });
    const pictures = [...document.querySelectorAll('img.cloud-chat-photo')].map((img) =>
      img.getAttribute('src'),
    );
    expect(pictures).toEqual(['data:image/jpeg;base64,/9j/AAAA']);
    for (const id of ['a', 'b', 'c', 'd']) expect(screen.getByText(`caption ${id}`)).toBeTruthy();
  });
});
