// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RemoteNoticeBanner } from './RemoteNoticeBanner';
import { createUpdateServices, UpdateServicesContext, type UpdateServices } from './services';
import { jsonResponse, testDeps, type TestDeps } from './testing';
import { UpdateBanner } from './UpdateBanner';
import { UpdatePanel } from './UpdatePanel';
import { DISMISSED_STORAGE_KEY } from './notice';
import { NOTICE_URL, versionManifestUrl } from './versions';

const MANIFEST = versionManifestUrl('linux');
const TEN = new Date(2026, 2, 1, 10, 0, 0).getTime();
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;

let deps: TestDeps;
let services: UpdateServices;
let onDownload: ReturnType<typeof vi.fn<(url: string) => void>>;
let onBeforeInstall: ReturnType<typeof vi.fn<() => Promise<boolean>>>;

function manifest(version: string, minimumVersion?: string) {
  return jsonResponse(MANIFEST, {
    schemaVersion: 1,
    linux: { version, minimumVersion, url: 'https://quillora.example/downloads/q-1' },
  });
}

const fetches = () => deps.requests.filter((url) => url === MANIFEST).length;
const settle = () => act(() => vi.advanceTimersByTimeAsync(5));
const wrap = (children: ReactNode) => (
  <UpdateServicesContext.Provider value={services}>{children}</UpdateServicesContext.Provider>
);

async function show(locale = 'en', view: 'banner' | 'panel' = 'banner') {
  const View = view === 'banner' ? UpdateBanner : UpdatePanel;
  const result = render(wrap(<View locale={locale} onDownload={onDownload} onBeforeInstall={onBeforeInstall} />));
  await settle();
  await settle();
  return result;
}

async function passTime(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(TEN);
  deps = testDeps();
  deps.answers.set('ota_available', () => false);
  services = createUpdateServices(deps);
  onDownload = vi.fn<(url: string) => void>();
  onBeforeInstall = vi.fn<() => Promise<boolean>>(async () => true);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('automatic checks while the banner is shown', () => {
  it('checks on appearing, then on focus and hourly only past the 6-hour gate; nothing once gone', async () => {
    deps.site.set(MANIFEST, manifest('1.2.0'));
    const view = await show();
    expect(fetches()).toBe(1);
    expect(screen.getByRole('complementary', { name: 'Quillora 1.2.0 is available' })).toBeTruthy();
    expect(screen.getByText('Run the installer to update. Your tasks and settings stay.')).toBeTruthy();

    await passTime(HOUR);
    act(() => void window.dispatchEvent(new Event('focus')));
    await settle();
    expect(fetches()).toBe(1);
    await passTime(5 * HOUR);
    expect(fetches()).toBe(2);

    view.unmount();
    await passTime(12 * HOUR);
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(fetches()).toBe(2);
  });

  it('after a failed check tries again from 30 minutes on', async () => {
    await show();
    expect(fetches()).toBe(1);
    expect(screen.queryByRole('complementary')).toBeNull();
    await passTime(29 * MINUTE);
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await settle();
    expect(fetches()).toBe(1);
    await passTime(MINUTE);
    deps.site.set(MANIFEST, manifest('1.2.0'));
    act(() => void window.dispatchEvent(new Event('focus')));
    await settle();
    expect(fetches()).toBe(2);
    expect(screen.getByRole('complementary', { name: 'Quillora 1.2.0 is available' })).toBeTruthy();
  });
});

describe('update banner', () => {
  it('snoozes a version for a day; a newer version shows again', async () => {
    deps.site.set(MANIFEST, manifest('1.2.0'));
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Remind me tomorrow' }));
    expect(screen.queryByRole('complementary')).toBeNull();
    await passTime(24 * HOUR - 2 * MINUTE);
    expect(screen.queryByRole('complementary')).toBeNull();
    await passTime(2 * MINUTE);
    expect(screen.getByRole('complementary')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Remind me tomorrow' }));
    deps.site.set(MANIFEST, manifest('1.2.1'));
    await passTime(6 * HOUR);
    expect(screen.getByRole('complementary', { name: 'Quillora 1.2.1 is available' })).toBeTruthy();
  });

  it('a required update says so, cannot be snoozed and downloads the manifest address', async () => {
    deps.site.set(MANIFEST, manifest('1.2.0', '1.1.5'));
    await show();
    const banner = screen.getByRole('complementary', { name: 'Please update to Quillora 1.2.0' });
    expect(banner.className).toContain('is-warning');
    expect(
      screen.getByText(
        'Version 1.1.2 is no longer supported. Run the installer to update. Your tasks and settings stay.',
      ),
    ).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Remind me tomorrow' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Download update' }));
    expect(onDownload).toHaveBeenCalledWith('https://quillora.example/downloads/q-1');
  });

  it('installs in-app with progress, and after a host failure offers a retry and the installer', async () => {
    deps.answers.set('ota_available', () => true);
    deps.answers.set('ota_check', () => ({ version: '1.2.0', notes: null, pubDate: null }));
    let fail: (reason: unknown) => void = () => {};
    deps.answers.set('ota_install', () => new Promise((_, reject) => (fail = reject)));
    await show();
    expect(screen.getByText('Update in-app and restart automatically. Your tasks and settings stay.')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    await settle();
    expect(onBeforeInstall).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Downloading update…')).toBeTruthy();
    act(() => deps.emit('desktop-ota-progress', { downloaded: 5_000, total: 20_000 }));
    expect(screen.getByText('Downloading update (25%)…')).toBeTruthy();
    expect((screen.getByRole('button', { name: '25%' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Remind me tomorrow' })).toBeNull();
    act(() => deps.emit('desktop-ota-installing', null));
    expect(screen.getByText('Installing update and restarting…')).toBeTruthy();

    await act(async () => fail('The desktop update could not be downloaded or verified.'));
    await settle();
    expect(
      screen.getByText('In-app update did not finish. Retry or download the installer manually.'),
    ).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Retry update' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Download manually' }));
    expect(onDownload).toHaveBeenCalledWith('https://quillora.example/downloads/quillora-linux');
  });

  it('stops before downloading when the workspace could not be saved', async () => {
    deps.answers.set('ota_available', () => true);
    deps.answers.set('ota_check', () => ({ version: '1.2.0', notes: null, pubDate: null }));
    onBeforeInstall.mockResolvedValue(false);
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    await settle();
    expect(screen.getByText('Changes could not be saved. Update was cancelled; please retry.')).toBeTruthy();
    expect(deps.commands).not.toContain('ota_install');
  });

  it.each([
    ['zh-TW', 'Quillora 1.2.0 已推出', '下載更新'],
    ['zh-CN', 'Quillora 1.2.0 已推出', '下载更新'],
  ])('speaks %s', async (locale, title, button) => {
    deps.site.set(MANIFEST, manifest('1.2.0'));
    await show(locale);
    expect(screen.getByRole('complementary', { name: title })).toBeTruthy();
    expect(screen.getByRole('button', { name: button })).toBeTruthy();
  });
});

describe('update panel', () => {
  it('reports the check and checks on request past the gate', async () => {
    let answer: (r: Response) => void = () => {};
    deps.site.set(MANIFEST, () => new Promise<Response>((resolve) => (answer = resolve)));
    await show('en', 'panel');
    expect(screen.getByRole('status').textContent).toBe('Checking for updates…');
    expect((screen.getByRole('button', { name: 'Check for updates' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer(manifest('1.1.2')));
    await settle();
    expect(screen.getByRole('status').textContent).toBe('You’re up to date.');

    deps.site.delete(MANIFEST);
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await settle();
    expect(fetches()).toBe(2);
    expect(screen.getByRole('status').textContent).toBe(
      'Couldn’t check for updates. Check your connection and try again.',
    );

    deps.site.set(MANIFEST, manifest('1.2.0'));
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    await settle();
    expect(screen.getByRole('status').textContent).toBe('Version 1.2.0 is ready to download.');
  });

  it('shows nothing outside the desktop host', async () => {
    deps.isDesktop = () => false;
    services = createUpdateServices(deps);
    const view = await show('en', 'panel');
    expect(view.container.innerHTML).toBe('');
    expect(deps.requests).toEqual([]);
  });
});

describe('notice banner', () => {
  const notice = (extra: Record<string, unknown> = {}) =>
    jsonResponse(NOTICE_URL, {
      schemaVersion: 1,
      notice: { active: true, id: 'n7', level: 'warning', text: { en: 'Sync is slow today' }, ...extra },
    });

  it('shows the notice, refetches on focus at most every 5 minutes and remembers a dismissal', async () => {
    deps.site.set(NOTICE_URL, notice());
    render(wrap(<RemoteNoticeBanner locale="en" />));
    await settle();
    const banner = screen.getByRole('status');
    expect(banner.className).toBe('desktop-remote-notice is-warning');
    expect(banner.textContent).toBe('Sync is slow today');

    await passTime(4 * MINUTE);
    act(() => void window.dispatchEvent(new Event('focus')));
    await settle();
    expect(deps.requests).toHaveLength(1);
    await passTime(MINUTE);
    act(() => void window.dispatchEvent(new Event('focus')));
    await settle();
    expect(deps.requests).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('status')).toBeNull();
    expect(JSON.parse(deps.stored.get(DISMISSED_STORAGE_KEY)!)).toEqual(['n7']);
  });

  it('a notice that cannot be dismissed has no close button', async () => {
    deps.site.set(NOTICE_URL, notice({ dismissible: false, level: 'info' }));
    deps.stored.set(DISMISSED_STORAGE_KEY, '["n7"]');
    render(wrap(<RemoteNoticeBanner locale="en" />));
    await settle();
    expect(screen.getByRole('status').className).toBe('desktop-remote-notice is-info');
    expect(screen.queryByRole('button')).toBeNull();
  });
});
