// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../testing/fakeHost';
import { ReadErrorScreen, RenderErrorBoundary } from './errorScreens';
import { legacyCompanionText } from './legacyCompanionText';

afterEach(() => {
  cleanup();
  delete window.__QUILLORA_HOST__;
  vi.restoreAllMocks();
});

function Broken(): never {
  throw new Error('broken page');
}

describe('read-error screen', () => {
  it.each([
    ['en-GB', 'Couldn’t read your saved data.', 'Reopen', 'Quit Quillora'],
    ['zh-TW', '無法讀取已保存的資料。', '重新開啟', '退出 Quillora'],
    ['zh-CN', '无法读取已保存的数据。', '重新打开', '退出 Quillora'],
    ['ja', 'Couldn’t read your saved data.', 'Reopen', 'Quit Quillora'],
  ])('speaks the system language %s', (locale, heading, reopen, quit) => {
    render(<ReadErrorScreen locale={locale} />);
    const alert = screen.getByRole('alert');
    expect(alert.classList.contains('boot-error')).toBe(true);
    expect(screen.getByRole('heading').textContent).toBe(heading);
    expect(screen.getByRole('button', { name: reopen })).toBeTruthy();
    expect(screen.getByRole('button', { name: quit })).toBeTruthy();
  });

  // The start-up frame carries the last run's direction: an Arabic run's right-to-left page must not
  // stay on a screen in English (its full stops would stand at the sentences' left).
  it.each([
    ['en-US', 'rtl', 'ltr'],
    ['ar', 'ltr', 'rtl'],
  ])(
    'gives the page the direction of %s over the one the start-up frame left (%s)',
    (locale, left, direction) => {
      document.documentElement.dir = left;
      render(<ReadErrorScreen locale={locale} />);
      expect(document.documentElement.dir).toBe(direction);
      expect(document.documentElement.lang).toBe(locale);
      document.documentElement.removeAttribute('dir');
    },
  );

  it('reopens by reloading and quits through the host', async () => {
    const host = new FakeHost();
    window.__QUILLORA_HOST__ = host;
    const reload = vi.fn();
    render(<ReadErrorScreen locale="en" onReload={reload} />);
    await userEvent.click(screen.getByRole('button', { name: 'Reopen' }));
    expect(reload).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole('button', { name: 'Quit Quillora' }));
    expect(host.commands()).toContain('plugin:window|close');
  });
});

describe('render-error boundary', () => {
  it('replaces the whole window after a rendering failure and reloads through its callback', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const reload = vi.fn();
    render(
      <RenderErrorBoundary locale="zh-TW" onReload={reload}>
        <p>page</p>
        <Broken />
      </RenderErrorBoundary>,
    );
    expect(screen.queryByText('page')).toBeNull();
    expect(screen.getByRole('heading').textContent).toBe('畫面發生錯誤');
    expect(logged.mock.calls.some((call) => call[0] === 'Quillora render error')).toBe(true);
    await userEvent.click(screen.getByRole('button', { name: '重新載入' }));
    expect(reload).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: '退出 Quillora' })).toBeTruthy();
  });
});

describe('legacyCompanionText', () => {
  it('fills named parameters and leaves unknown ones', () => {
    const text = legacyCompanionText('en');
    expect(text('readError')).toBe('Couldn’t read your saved data.');
    expect(text('missing {a}', { a: 1 })).toBe('missing 1');
  });
});
