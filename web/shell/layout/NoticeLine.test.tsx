// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadLocale } from '../../i18n';
import type { NoticeFocusReturn } from '../kit';
import { NoticeLine } from './NoticeLine';

beforeAll(async () => {
  await loadLocale('en');
});
afterEach(cleanup);

/** The shell's side of the line: Undo either brings the task back (the line goes) or fails (it says so). */
function Shell({
  undo,
  onFocusLeave,
}: {
  undo: 'restores' | 'fails';
  onFocusLeave(why: NoticeFocusReturn): void;
}) {
  const [text, setText] = useState('Deleted. You can undo.');
  return (
    <>
      <input aria-label="Search" />
      <NoticeLine
        locale="en"
        text={text}
        canUndo={text === 'Deleted. You can undo.'}
        onUndo={async () => {
          await Promise.resolve();
          if (undo === 'fails') {
            setText('Could not restore the task and attachments. Please retry.');
            return null;
          }
          setText('');
          return ['new-id'];
        }}
        onClose={() => setText('')}
        onFocusLeave={onFocusLeave}
      />
    </>
  );
}

describe('the notice line hands the keyboard focus on when its buttons go', () => {
  it.each([
    { press: 'Undo', undo: 'restores', handed: { restored: ['new-id'] }, focus: null },
    { press: 'Close', undo: 'restores', handed: { closed: true }, focus: null },
    // Nothing came back: the line stays with its reason, and so does the focus.
    { press: 'Undo', undo: 'fails', handed: null, focus: 'Close' },
  ] as const)('$press when the undo $undo', async ({ press, undo, handed, focus }) => {
    const onFocusLeave = vi.fn();
    const user = userEvent.setup();
    render(<Shell undo={undo} onFocusLeave={onFocusLeave} />);
    screen.getByRole('button', { name: press }).focus();
    await user.keyboard('{Enter}');
    await act(() => Promise.resolve());
    if (handed) expect(onFocusLeave).toHaveBeenCalledWith(handed);
    else expect(onFocusLeave).not.toHaveBeenCalled();
    if (focus) expect(document.activeElement).toBe(screen.getByRole('button', { name: focus }));
  });

  it('leaves a focus held elsewhere alone, as after a pointer press that did not move it', async () => {
    const onFocusLeave = vi.fn();
    render(<Shell undo="restores" onFocusLeave={onFocusLeave} />);
    const search = screen.getByRole('textbox', { name: 'Search' });
    search.focus();
    await act(async () => screen.getByRole('button', { name: 'Undo' }).click());
    expect(screen.queryByRole('button', { name: 'Undo' })).toBeNull();
    expect(onFocusLeave).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(search);
  });
});

describe('NoticeLine', () => {
  it('shows each message inside the status region that was already there while the line was empty', () => {
    const props = { locale: 'en', canUndo: false, onUndo: vi.fn(), onClose: vi.fn() };
    const view = render(<NoticeLine {...props} text="" />);
    // Screen readers announce changes inside a live region they already know, not a region
    // that arrives together with its text.
    const region = screen.getByRole('status');
    expect(region.textContent).toBe('');
    expect(document.querySelector('.workspace-notice')).toBeNull();

    view.rerender(<NoticeLine {...props} text="Deleted “Dentist”." canUndo />);
    expect(screen.getByRole('status')).toBe(region);
    expect(region.querySelector('.workspace-notice')!.textContent).toContain('Deleted “Dentist”.');
    expect(screen.getByRole('button', { name: 'Undo' })).toBeTruthy();

    view.rerender(<NoticeLine {...props} text="The task could not be saved." />);
    expect(screen.getByRole('status')).toBe(region);
    expect(region.textContent).toBe('The task could not be saved.');
  });
});
