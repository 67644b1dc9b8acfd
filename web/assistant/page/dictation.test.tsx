// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderPage } from './pageTestKit';

afterEach(cleanup);

function voiceSession(transcript: string) {
  const session = { finish: vi.fn(async () => transcript), cancel: vi.fn() };
  return { session, start: vi.fn(async () => session) };
}

describe('dictation', () => {
  it('is offered only when signed in, and Stop recording appends the transcript to what was typed', async () => {
    const voice = voiceSession('buy milk');
    const page = renderPage({ props: { startVoice: voice.start } });
    page.cloud.transcribeVoice = vi.fn(async () => 'unused');
    act(() => page.cloud.signIn(false));
    expect((screen.getByRole('button', { name: 'Voice input' }) as HTMLButtonElement).disabled).toBe(true);
    act(() => page.cloud.signIn(true));
    fireEvent.change(screen.getByRole('textbox', { name: 'Message' }), { target: { value: 'Tomorrow' } });
    fireEvent.click(screen.getByRole('button', { name: 'Voice input' }));
    await screen.findByText('Listening…');
    expect((screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Stop recording' }));
    await waitFor(() => expect(voice.session.finish).toHaveBeenCalled());
    await waitFor(() =>
      expect((screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement).value).toBe(
        'Tomorrow\nbuy milk',
      ),
    );
    expect(voice.start).toHaveBeenCalledWith('en', expect.any(Function), expect.any(Function));
  });
});
