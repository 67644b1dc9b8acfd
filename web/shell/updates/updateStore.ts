// The update state of one page load, shared by the banner and the settings
// panel: the version manifest, the host's in-app updater, the snooze and the
// install with its progress.

import { detectPlatform, readStored, writeStored, type UpdateDeps } from './deps';
import { fetchBoundedJson } from './fetchBoundedJson';
import {
  compareVersions,
  defaultInstallerUrl,
  isVersionText,
  parseVersionManifest,
  PROGRAM_VERSION,
  releaseStatus,
  versionManifestUrl,
  type Release,
  type ReleaseStatus,
  type UpdatePlatform,
} from './versions';

export const SNOOZE_STORAGE_KEY = 'quillora-desktop-update-snooze-v1';
export const AFTER_SUCCESS_MS = 21_600_000;
export const AFTER_FAILURE_MS = 1_800_000;
export const CHECK_INTERVAL_MS = 3_600_000;
export const SNOOZE_MS = 86_400_000;
const MANIFEST_LIMIT = 8_192;

export interface OtaOffer {
  version: string;
  notes: string | null;
  pubDate: string | null;
}

export type OtaPhase = 'idle' | 'downloading' | 'installing' | 'error';

export interface UpdateState {
  /** undefined until detected, then null (none) or the platform */
  platform: UpdatePlatform | null | undefined;
  release: Release | null;
  otaSupported: boolean;
  otaUpdate: OtaOffer | null;
  otaPhase: OtaPhase;
  otaProgress: { downloaded: number; total: number | null } | null;
  otaError: 'save' | 'install' | null;
  checking: boolean;
  failed: boolean;
  snooze: { version: string; until: number } | null;
}

export const initialUpdateState: UpdateState = {
  platform: undefined,
  release: null,
  otaSupported: false,
  otaUpdate: null,
  otaPhase: 'idle',
  otaProgress: null,
  otaError: null,
  checking: false,
  failed: false,
  snooze: null,
};

export interface Updates {
  getState(): UpdateState;
  subscribe(listener: () => void): () => void;
  /** platform detection and the in-app support test, once per page load */
  detect(): Promise<void>;
  /** the snooze from local storage, once per page load */
  loadSnooze(): void;
  checkForUpdates(force?: boolean): Promise<void>;
  installOtaUpdate(beforeInstall?: () => Promise<boolean> | boolean): Promise<boolean>;
  snoozeUpdate(version: string, now: number): void;
}

function readOffer(answer: unknown): OtaOffer | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const a = answer as Record<string, unknown>;
  if (!isVersionText(a.version)) return null;
  return {
    version: a.version,
    notes: typeof a.notes === 'string' ? a.notes : null,
    pubDate: typeof a.pubDate === 'string' ? a.pubDate : null,
  };
}

export function createUpdates(deps: UpdateDeps): Updates {
  let state = initialUpdateState;
  const listeners = new Set<() => void>();
  let nextCheckAt = 0;
  let snoozeLoaded = false;
  let detection: Promise<{ platform: UpdatePlatform | null; supported: boolean }> | null = null;

  const set = (change: Partial<UpdateState>) => {
    state = { ...state, ...change };
    for (const listener of [...listeners]) listener();
  };

  const detect = async () => {
    detection ??= (async () => {
      const platform = detectPlatform(deps);
      let supported = false;
      if (platform !== null) {
        try {
          supported = (await deps.invoke('ota_available')) === true;
        } catch {
          supported = false;
        }
      }
      return { platform, supported };
    })();
    const { platform, supported } = await detection;
    if (state.platform === undefined) set({ platform, otaSupported: platform !== null && supported });
  };

  const checkForUpdates = async (force = false) => {
    if (state.checking) return;
    const now = deps.now();
    if (!force) {
      if (deps.hidden()) return;
      // A next-check time more than 6 hours ahead means the clock was set back: check.
      if (now < nextCheckAt && nextCheckAt - now <= AFTER_SUCCESS_MS) return;
    }
    set({ checking: true });
    const platform = state.platform ?? 'windows';
    let release: Release | null = null;
    try {
      const document = await fetchBoundedJson(versionManifestUrl(platform), 'Version manifest', deps.fetch, MANIFEST_LIMIT);
      release = parseVersionManifest(document, platform);
    } catch {
      release = null;
    }
    let offer: OtaOffer | null = null;
    if (state.otaSupported) {
      try {
        offer = readOffer(await deps.invoke('ota_check'));
      } catch {
        offer = null;
      }
    }
    const done = deps.now();
    if (release !== null || offer !== null) {
      nextCheckAt = done + AFTER_SUCCESS_MS;
      set({
        release: release ?? state.release,
        otaUpdate: offer,
        checking: false,
        failed: false,
        ...(state.otaPhase === 'error' ? { otaPhase: 'idle' as const, otaError: null } : {}),
      });
    } else {
      nextCheckAt = done + AFTER_FAILURE_MS;
      set({ checking: false, failed: true });
    }
  };

  const installOtaUpdate = async (beforeInstall?: () => Promise<boolean> | boolean) => {
    if (state.otaPhase === 'downloading' || state.otaPhase === 'installing') return false;
    set({ otaPhase: 'downloading', otaProgress: { downloaded: 0, total: null }, otaError: null });
    if (beforeInstall) {
      let saved = false;
      try {
        saved = (await beforeInstall()) === true;
      } catch {
        saved = false;
      }
      if (!saved) {
        set({ otaPhase: 'error', otaProgress: null, otaError: 'save' });
        return false;
      }
    }
    let active = true;
    const stops: Array<() => void> = [];
    if (deps.isDesktop()) {
      const subscribe = async (event: string, handler: (payload: unknown) => void) => {
        try {
          stops.push(await deps.listen(event, (payload) => active && handler(payload)));
        } catch {
          // without the events the install still runs; only its progress is not shown
        }
      };
      await subscribe('desktop-ota-progress', (payload) => {
        const p = payload as { downloaded?: unknown; total?: unknown } | null;
        if (typeof p?.downloaded !== 'number') return;
        set({ otaProgress: { downloaded: p.downloaded, total: typeof p.total === 'number' ? p.total : null } });
      });
      await subscribe('desktop-ota-installing', () => set({ otaPhase: 'installing' }));
    }
    try {
      await deps.invoke('ota_install');
      set({ otaPhase: 'installing' });
      return true;
    } catch {
      set({ otaPhase: 'error', otaProgress: null, otaError: 'install' });
      return false;
    } finally {
      active = false;
      for (const stop of stops) stop();
    }
  };

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    detect,
    loadSnooze() {
      if (snoozeLoaded) return;
      snoozeLoaded = true;
      const stored = readStored(deps, SNOOZE_STORAGE_KEY) as { version?: unknown; until?: unknown } | null;
      if (stored && isVersionText(stored.version) && typeof stored.until === 'number' && Number.isFinite(stored.until)) {
        set({ snooze: { version: stored.version, until: stored.until } });
      }
    },
    checkForUpdates,
    installOtaUpdate,
    snoozeUpdate(version, now) {
      const snooze = { version, until: now + SNOOZE_MS };
      set({ snooze });
      writeStored(deps, SNOOZE_STORAGE_KEY, snooze);
    },
  };
}

export interface BannerDecision {
  status: ReleaseStatus;
  otaReady: boolean;
}

/** What the banner and the panel offer for a state. */
export function updateBannerStatus(state: UpdateState, current: string = PROGRAM_VERSION): BannerDecision {
  const status: ReleaseStatus = state.release ? releaseStatus(state.release, current) : { kind: 'current' };
  const offered = state.otaUpdate?.version;
  const inAppNewer =
    state.otaSupported && isVersionText(offered) && isVersionText(current) && compareVersions(current, offered) < 0;
  if (status.kind !== 'current') {
    return { status, otaReady: inAppNewer && compareVersions(offered as string, status.version) >= 0 };
  }
  if (inAppNewer && state.platform) {
    return {
      status: { kind: 'available', version: offered as string, url: defaultInstallerUrl(state.platform) },
      otaReady: true,
    };
  }
  return { status: { kind: 'current' }, otaReady: false };
}

/** The download's percent, or null without a usable total. */
export function progressPercent(progress: UpdateState['otaProgress']): number | null {
  if (!progress || progress.total === null || !(progress.total > 0)) return null;
  return Math.min(100, Math.max(0, Math.round((progress.downloaded / progress.total) * 100)));
}
