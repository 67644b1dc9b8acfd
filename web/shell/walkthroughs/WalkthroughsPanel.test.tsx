// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { expectTabsNamePanels, expectTabsRoveWithArrows } from '../../testing/tabs';
import { installFakeMedia, reducedMotion, type FakeMedia } from '../kit/testing/fakeMedia';
import { stepAt, tutorialTopics } from './topics';
import { WalkthroughsPanel } from './WalkthroughsPanel';

let media: FakeMedia;
let play: ReturnType<typeof vi.fn<() => Promise<void>>>;
let pause: ReturnType<typeof vi.fn<() => void>>;
let load: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  media = installFakeMedia({ [reducedMotion]: true });
  play = vi.fn<() => Promise<void>>(() => Promise.resolve());
  pause = vi.fn<() => void>();
  load = vi.fn<() => void>();
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(play);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(pause);
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(load);
});

afterEach(() => {
  cleanup();
  media.restore();
  vi.restoreAllMocks();
});

const video = () => document.querySelector('video') as HTMLVideoElement;

/** Moves the fake player to a time while it plays. */
function playAt(seconds: number) {
  Object.defineProperty(video(), 'paused', { configurable: true, value: false });
  video().currentTime = seconds;
  fireEvent.timeUpdate(video());
}

describe('walkthroughs', () => {
  it('names the topics and the player by the platform tab that shows them', async () => {
    render(<WalkthroughsPanel locale="en" />);
    await expectTabsNamePanels(userEvent.setup(), screen.getByRole('tablist'), document.body);
    await expectTabsRoveWithArrows(userEvent.setup(), screen.getByRole('tablist'));
  });

  it('opens paused on the first step with reduced motion, steps to 4 s and pauses, then plays to Replay', async () => {
    const user = userEvent.setup();
    render(<WalkthroughsPanel locale="en" />);
    expect(video().getAttribute('src')).toBe('/tutorials/desktop-win-tasks.mp4');
    expect(screen.getByRole('heading').textContent).toBe('Add tasks from Today');
    expect(screen.getByRole('button', { name: 'Play' })).toBeTruthy();
    expect(play).not.toHaveBeenCalled();

    playAt(2);
    await user.click(screen.getByRole('button', { name: 'Next step' }));
    expect(video().currentTime).toBe(4);
    expect(screen.getByRole('heading').textContent).toBe('Open Command Palette with Ctrl+K');
    expect(screen.getByText('2 / 2')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Next step' })).toHaveProperty('disabled', true);

    await user.click(screen.getByRole('button', { name: 'Play' }));
    expect(play).toHaveBeenCalled();
    act(() => void fireEvent.ended(video()));
    await user.click(screen.getByRole('button', { name: 'Replay' }));
    expect(video().currentTime).toBe(0);
    expect(screen.getByRole('heading').textContent).toBe('Add tasks from Today');
    expect(screen.getByRole('button', { name: 'Pause' })).toBeTruthy();
  });

  it('returns to the first step in the Windows wording when the platform changes', async () => {
    const user = userEvent.setup();
    render(<WalkthroughsPanel locale="en" />);
    await user.click(screen.getByRole('tab', { name: 'macOS' }));
    await user.click(screen.getByRole('button', { name: 'Desktop Shortcuts & Widgets' }));
    await user.click(screen.getByRole('button', { name: 'Next step' }));
    expect(screen.getByRole('heading').textContent).toBe('Login Startup & macOS Notifications');
    await user.click(screen.getByRole('tab', { name: 'Windows' }));
    expect(screen.getByRole('heading').textContent).toBe('Windows Shortcuts & System Tray');
    expect(screen.getByText('1 / 2')).toBeTruthy();
    expect(video().getAttribute('src')).toBe('/tutorials/desktop-win-shortcuts.mp4');
  });

  it.each([
    ['zh-CN', '在「今天」快速添加任务'],
    ['zh-TW', '在「今天」快速新增任務'],
    ['ja', 'Add tasks from Today'],
  ])('shows %s texts', (locale, heading) => {
    render(<WalkthroughsPanel locale={locale} />);
    expect(screen.getByRole('heading').textContent).toBe(heading);
  });

  it('lets go of each clip it leaves: another topic, and the panel closing', async () => {
    const user = userEvent.setup();
    const { unmount } = render(<WalkthroughsPanel locale="en" />);
    const first = video();
    await user.click(screen.getByRole('button', { name: 'Desktop Shortcuts & Widgets' }));
    const second = video();
    expect(second).not.toBe(first);
    expect(first.hasAttribute('src')).toBe(false);
    expect(load.mock.contexts).toEqual([first]);
    expect(second.getAttribute('src')).toBe('/tutorials/desktop-win-shortcuts.mp4');

    unmount();
    expect(second.hasAttribute('src')).toBe(false);
    expect(load.mock.contexts).toEqual([first, second]);
    expect(pause.mock.contexts).toEqual(expect.arrayContaining([first, second]));
  });

  it('starts playing by itself without a reduced-motion preference', () => {
    media.set(reducedMotion, false);
    render(<WalkthroughsPanel locale="en" />);
    expect(play).toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Pause' })).toBeTruthy();
  });
});

describe('topics', () => {
  it('has ten topics of two steps at 0 and 4 seconds on both platforms', () => {
    expect(tutorialTopics).toHaveLength(10);
    for (const topic of tutorialTopics) {
      for (const platform of ['mac', 'win'] as const) {
        expect(topic.steps(platform).map((step) => step.at)).toEqual([0, 4]);
      }
    }
    const steps = tutorialTopics[0].steps('win');
    expect([0, 3.9, 4, 8].map((seconds) => stepAt(steps, seconds))).toEqual([0, 0, 1, 1]);
  });
});
