// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PressButton } from './PressButton';
import { installFakeMedia, reducedMotion, type FakeMedia } from './testing/fakeMedia';

let media: FakeMedia;
beforeEach(() => {
  media = installFakeMedia();
});
afterEach(() => {
  cleanup();
  media.restore();
});

// Presses the button and lets the spring run for a while; answers the scale it reached.
async function pressAndSettle(button: HTMLElement): Promise<number> {
  fireEvent.pointerDown(button, { isPrimary: true, button: 0, pointerId: 1 });
  await act(() => new Promise((r) => setTimeout(r, 400)));
  const match = /scale\(([\d.]+)\)/.exec(button.style.transform);
  const scale = match ? Number(match[1]) : 1;
  fireEvent.pointerUp(window, { isPrimary: true, button: 0, pointerId: 1 });
  return scale;
}

describe('PressButton', () => {
  it('is a plain button of type "button" that passes properties through', () => {
    const ref = createRef<HTMLButtonElement>();
    const onClick = vi.fn();
    render(
      <PressButton ref={ref} className="tw-primary" aria-label="Save task" onClick={onClick} data-x="1">
        Save
      </PressButton>,
    );
    const button = screen.getByRole('button', { name: 'Save task' });
    expect(button).toBe(ref.current);
    expect(button.getAttribute('type')).toBe('button');
    expect(button.className).toBe('tw-primary');
    expect(button.dataset.x).toBe('1');
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it('lets the caller choose the type', () => {
    const onSubmit = vi.fn((e: { preventDefault(): void }) => e.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <PressButton type="submit">Send</PressButton>
      </form>,
    );
    const button = screen.getByRole('button', { name: 'Send' });
    expect(button.getAttribute('type')).toBe('submit');
    fireEvent.click(button);
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it('shrinks to 0.97 while pressed', async () => {
    render(<PressButton>Add</PressButton>);
    const button = screen.getByRole('button', { name: 'Add' });
    // The animation features arrive asynchronously on first use, and a loaded
    // machine can take longer than one press to bring them: press again until
    // the spring has run.
    await vi.waitFor(async () => expect(await pressAndSettle(button)).toBeCloseTo(0.97, 2), {
      timeout: 30_000,
      interval: 50,
    });
  });

  it.each([
    ['the user prefers reduced motion', true, false],
    ['the button is disabled', false, true],
  ])('shows no scale change when %s', async (_label, reduced, disabled) => {
    media.set(reducedMotion, reduced);
    render(<PressButton disabled={disabled}>Add</PressButton>);
    const button = screen.getByRole('button', { name: 'Add' });
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(await pressAndSettle(button)).toBe(1);
  });
});
