import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createNotices } from './noticeStore';
import { jsonResponse, testDeps, type TestDeps } from './testing';
import {
  createUpdates,
  initialUpdateState,
  progressPercent,
  SNOOZE_STORAGE_KEY,
  updateBannerStatus,
  type UpdateState,
} from './updateStore';
import { NOTICE_URL, versionManifestUrl } from './versions';

const MANIFEST = versionManifestUrl('linux');
const TEN = new Date(2026, 2, 1, 10, 0, 0).getTime();
const MINUTE = 60_000;

function manifest(version: string, minimumVersion?: string) {
  return jsonResponse(MANIFEST, { schemaVersion: 1, linux: { version, minimumVersion, url: 'https://quillora.example/q' } });
}

let deps: TestDeps;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(TEN);
  deps = testDeps();
});

afterEach(() => {
  vi.useRealTimers();
});

async function ready(supported = false) {
  deps.answers.set('ota_available', () => supported);
  const updates = createUpdates(deps);
  await updates.detect();
  return updates;
}

const at = (minutes: number) => vi.setSystemTime(TEN + minutes * MINUTE);
const fetches = () => deps.requests.filter((url) => url === MANIFEST).length;

describe('update check timing', () => {
  it('after a success waits 6 hours unless asked; after a failure 30 minutes', async () => {
    const updates = await ready();
    deps.site.set(MANIFEST, manifest('1.2.0'));
    await updates.checkForUpdates();
    expect(updates.getState()).toMatchObject({ platform: 'linux', checking: false, failed: false });
    expect(updates.getState().release?.version).toBe('1.2.0');

    at(60);
    await updates.checkForUpdates();
    expect(fetches()).toBe(1);
    await updates.checkForUpdates(true);
    expect(fetches()).toBe(2);
    at(60 + 6 * 60 - 1);
    await updates.checkForUpdates();
    expect(fetches()).toBe(2);
    at(60 + 6 * 60);
    deps.site.delete(MANIFEST);
    await updates.checkForUpdates();
    expect(fetches()).toBe(3);
    expect(updates.getState()).toMatchObject({ failed: true });
    // The failed check keeps the release it had.
    expect(updates.getState().release?.version).toBe('1.2.0');

    at(60 + 6 * 60 + 29);
    await updates.checkForUpdates();
    expect(fetches()).toBe(3);
    at(60 + 6 * 60 + 30);
    await updates.checkForUpdates();
    expect(fetches()).toBe(4);
  });

  it('checks again when the clock was set back by more than 6 hours, and never while hidden unless asked', async () => {
    const updates = await ready();
    deps.site.set(MANIFEST, manifest('1.1.2'));
    await updates.checkForUpdates();
    at(0);
    await updates.checkForUpdates();
    expect(fetches()).toBe(1);
    // Now lies more than 6 hours before the next-check time.
    at(-1);
    await updates.checkForUpdates();
    expect(fetches()).toBe(2);

    at(-1 + 7 * 60);
    deps.setHidden(true);
    await updates.checkForUpdates();
    expect(fetches()).toBe(2);
    await updates.checkForUpdates(true);
    expect(fetches()).toBe(3);
  });

  it('runs one check at a time', async () => {
    const updates = await ready();
    let answer: (r: Response) => void = () => {};
    deps.site.set(MANIFEST, () => new Promise<Response>((resolve) => (answer = resolve)));
    const first = updates.checkForUpdates(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(updates.getState().checking).toBe(true);
    await updates.checkForUpdates(true);
    expect(fetches()).toBe(1);
    answer(manifest('1.2.0'));
    await first;
    expect(updates.getState().checking).toBe(false);
  });
});

describe('in-app offers', () => {
  it('counts a host offer as success when the manifest fails, with the default installer as manual download', async () => {
    const updates = await ready(true);
    deps.answers.set('ota_check', () => ({ version: '1.2.0', notes: null, pubDate: null }));
    await updates.checkForUpdates();
    const state = updates.getState();
    expect(state).toMatchObject({ failed: false, release: null, otaUpdate: { version: '1.2.0' } });
    expect(updateBannerStatus(state)).toEqual({
      status: { kind: 'available', version: '1.2.0', url: 'https://quillora.example/downloads/quillora-linux' },
      otaReady: true,
    });
  });

  it.each([
    ['a failing ota_check', () => Promise.reject('Could not check for desktop updates.')],
    ['an offer without a valid version', () => ({ version: '1.2' })],
    ['no offer', () => null],
  ])('treats %s as no offer', async (_, answer) => {
    const updates = await ready(true);
    deps.answers.set('ota_check', answer);
    await updates.checkForUpdates();
    expect(updates.getState()).toMatchObject({ otaUpdate: null, failed: true });
  });

  it('does not ask the host when ota_available is not exactly true', async () => {
    deps.answers.set('ota_available', () => 'true');
    const updates = createUpdates(deps);
    await updates.detect();
    deps.site.set(MANIFEST, manifest('1.2.0'));
    await updates.checkForUpdates();
    expect(updates.getState().otaSupported).toBe(false);
    expect(deps.commands).toEqual(['ota_available']);
  });
});

describe('banner decision', () => {
  const state = (change: Partial<UpdateState>): UpdateState => ({ ...initialUpdateState, platform: 'linux', ...change });
  const release = (version: string, minimumVersion: string | null = null) => ({
    version,
    minimumVersion,
    url: 'https://quillora.example/m',
  });

  it.each<[string, Partial<UpdateState>, string, boolean]>([
    ['nothing known', {}, 'current', false],
    ['a required manifest release', { release: release('1.2.0', '1.1.5') }, 'required', false],
    [
      'an offer as new as the manifest',
      { release: release('1.2.0'), otaSupported: true, otaUpdate: { version: '1.2.0', notes: null, pubDate: null } },
      'available',
      true,
    ],
    [
      'an offer older than the manifest',
      { release: release('1.3.0'), otaSupported: true, otaUpdate: { version: '1.2.0', notes: null, pubDate: null } },
      'available',
      false,
    ],
    ['an offer without support', { otaUpdate: { version: '1.2.0', notes: null, pubDate: null } }, 'current', false],
    [
      'an offer of the running version',
      { otaSupported: true, otaUpdate: { version: '1.1.2', notes: null, pubDate: null } },
      'current',
      false,
    ],
  ])('%s', (_, change, kind, otaReady) => {
    const decision = updateBannerStatus(state(change));
    expect(decision.status.kind).toBe(kind);
    expect(decision.otaReady).toBe(otaReady);
  });

  it.each([
    [{ downloaded: 5_000, total: 20_000 }, 25],
    [{ downloaded: 30_000, total: 20_000 }, 100],
    [{ downloaded: 5_000, total: 0 }, null],
    [{ downloaded: 5_000, total: null }, null],
    [null, null],
  ])('progress %j is %s percent', (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });
});

describe('install', () => {
  it('never starts with unsaved changes', async () => {
    const updates = await ready(true);
    expect(await updates.installOtaUpdate(async () => false)).toBe(false);
    expect(updates.getState()).toMatchObject({ otaPhase: 'error', otaError: 'save', otaProgress: null });
    expect(await updates.installOtaUpdate(() => Promise.reject(new Error('disk')))).toBe(false);
    expect(deps.commands).not.toContain('ota_install');
  });

  it('follows the host events while ota_install runs and stops listening when it settles', async () => {
    const updates = await ready(true);
    let fail: (reason: unknown) => void = () => {};
    deps.answers.set('ota_install', () => new Promise((_, reject) => (fail = reject)));
    const running = updates.installOtaUpdate(async () => true);
    await vi.advanceTimersByTimeAsync(0);
    expect(updates.getState().otaPhase).toBe('downloading');
    expect(await updates.installOtaUpdate()).toBe(false);

    deps.emit('desktop-ota-progress', { downloaded: 5_000, total: 20_000 });
    expect(updates.getState().otaProgress).toEqual({ downloaded: 5_000, total: 20_000 });
    deps.emit('desktop-ota-progress', { downloaded: 'x' });
    deps.emit('desktop-ota-progress', { downloaded: 9_000, total: '20000' });
    expect(updates.getState().otaProgress).toEqual({ downloaded: 9_000, total: null });
    deps.emit('desktop-ota-installing', null);
    expect(updates.getState().otaPhase).toBe('installing');

    fail('The desktop update could not be downloaded or verified.');
    expect(await running).toBe(false);
    expect(updates.getState()).toMatchObject({ otaPhase: 'error', otaError: 'install', otaProgress: null });
    expect(deps.listening('desktop-ota-progress') + deps.listening('desktop-ota-installing')).toBe(0);

    // A later successful check leaves the error behind.
    deps.site.set(MANIFEST, manifest('1.2.0'));
    await updates.checkForUpdates(true);
    expect(updates.getState()).toMatchObject({ otaPhase: 'idle', otaError: null });

    deps.answers.set('ota_install', () => null);
    expect(await updates.installOtaUpdate()).toBe(true);
    expect(updates.getState().otaPhase).toBe('installing');
  });
});

describe('snooze', () => {
  it('lasts a day, is stored, and only a valid stored one is read back', () => {
    const updates = createUpdates(deps);
    updates.snoozeUpdate('1.2.0', TEN);
    expect(updates.getState().snooze).toEqual({ version: '1.2.0', until: TEN + 86_400_000 });
    expect(JSON.parse(deps.stored.get(SNOOZE_STORAGE_KEY)!)).toEqual({ version: '1.2.0', until: TEN + 86_400_000 });

    const reread = createUpdates(deps);
    reread.loadSnooze();
    expect(reread.getState().snooze).toEqual({ version: '1.2.0', until: TEN + 86_400_000 });
    for (const bad of ['{"version":"1.2","until":5}', '{"version":"1.2.0","until":"5"}', 'not json']) {
      deps.stored.set(SNOOZE_STORAGE_KEY, bad);
      const other = createUpdates(deps);
      other.loadSnooze();
      expect(other.getState().snooze).toBeNull();
    }
  });
});

describe('notice timing', () => {
  const notice = () =>
    jsonResponse(NOTICE_URL, { schemaVersion: 1, notice: { active: true, id: 'n1', text: { en: 'Hello' } } });

  it('fetches at most every 5 minutes, keeps the notice on failure and skips hidden pages', async () => {
    const notices = createNotices(deps);
    deps.site.set(NOTICE_URL, notice());
    await notices.refreshNotice();
    expect(notices.getState().notice?.id).toBe('n1');
    at(4.99);
    await notices.refreshNotice();
    expect(deps.requests).toHaveLength(1);
    at(5);
    deps.site.delete(NOTICE_URL);
    await notices.refreshNotice();
    expect(deps.requests).toHaveLength(2);
    expect(notices.getState().notice?.id).toBe('n1');

    // A last start in the future does not block.
    at(-10);
    await notices.refreshNotice();
    expect(deps.requests).toHaveLength(3);

    at(60);
    deps.setHidden(true);
    await notices.refreshNotice();
    expect(deps.requests).toHaveLength(3);
  });

  it('clears the notice when the document has none, and fetches nothing outside the desktop host', async () => {
    const notices = createNotices(deps);
    deps.site.set(NOTICE_URL, notice());
    await notices.refreshNotice();
    at(5);
    deps.site.set(NOTICE_URL, jsonResponse(NOTICE_URL, { schemaVersion: 1, notice: { active: false } }));
    await notices.refreshNotice();
    expect(notices.getState().notice).toBeNull();

    const browser = testDeps();
    browser.isDesktop = () => false;
    await createNotices(browser).refreshNotice();
    expect(browser.requests).toEqual([]);
  });
});
