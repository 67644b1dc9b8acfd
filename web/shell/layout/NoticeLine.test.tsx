// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { NoticeLine } from './NoticeLine';

afterEach(cleanup);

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
