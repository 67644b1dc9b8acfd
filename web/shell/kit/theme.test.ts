// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isDarkTheme, subscribeDarkTheme } from './theme';
import { darkScheme, installFakeMedia, type FakeMedia } from './testing/fakeMedia';

let media: FakeMedia;
beforeEach(() => {
  media = installFakeMedia();
});
afterEach(() => {
  media.restore();
  document.documentElement.removeAttribute('data-theme');
});

describe('isDarkTheme', () => {
  it.each([
    // data-theme, system dark, expected
    ['dark', false, true],
    ['dark', true, true],
    ['light', true, false],
    ['light', false, false],
    ['system', true, true],
    ['system', false, false],
    [null, true, true],
    ['sepia', true, true],
    ['sepia', false, false],
  ] as const)('data-theme %s with the system dark = %s → %s', (theme, systemDark, expected) => {
    if (theme === null) document.documentElement.removeAttribute('data-theme');
    else document.documentElement.setAttribute('data-theme', theme);
    media.set(darkScheme, systemDark);
    expect(isDarkTheme()).toBe(expected);
  });

  it('is light where the scheme preference cannot be read', () => {
    media.restore();
    document.documentElement.setAttribute('data-theme', 'system');
    expect(isDarkTheme()).toBe(false);
    media = installFakeMedia();
  });
});

describe('subscribeDarkTheme', () => {
  it('reports attribute and system changes until unsubscribed', async () => {
    const onChange = vi.fn();
    const stop = subscribeDarkTheme(onChange);
    document.documentElement.setAttribute('data-theme', 'dark');
    await Promise.resolve();
    expect(onChange).toHaveBeenCalledTimes(1);
    media.set(darkScheme, true);
    expect(onChange).toHaveBeenCalledTimes(2);
    stop();
    document.documentElement.setAttribute('data-theme', 'light');
    media.set(darkScheme, false);
    await Promise.resolve();
    expect(onChange).toHaveBeenCalledTimes(2);
  });
});
