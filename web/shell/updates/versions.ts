// Version texts, the per-platform version manifests of the download site and
// what a release means for the running program.

import { WEB_HOST } from '../../bridge/hosts';

/** The platforms the download site publishes for; "linux" is this build's own. */
export type UpdatePlatform = 'windows' | 'macos' | 'linux';

/** The program's own version, equal to the host's configured version. */
export const PROGRAM_VERSION = '1.1.2';

export const DOWNLOAD_ORIGIN = `https://${WEB_HOST}`;
export const NOTICE_URL = `${DOWNLOAD_ORIGIN}/downloads/notice.json`;

const MANIFEST_PATHS: Record<UpdatePlatform, string> = {
  windows: '/downloads/windows-version.json',
  macos: '/downloads/macos-version.json',
  linux: '/downloads/linux-version.json',
};

const INSTALLER_PATHS: Record<UpdatePlatform, string> = {
  windows: '/downloads/quillora-windows.exe',
  macos: '/downloads/quillora-mac.dmg',
  linux: '/downloads/quillora-linux',
};

export function versionManifestUrl(platform: UpdatePlatform): string {
  return DOWNLOAD_ORIGIN + MANIFEST_PATHS[platform];
}

export function defaultInstallerUrl(platform: UpdatePlatform): string {
  return DOWNLOAD_ORIGIN + INSTALLER_PATHS[platform];
}

const VERSION_TEXT = /^(\d{1,5})\.(\d{1,5})\.(\d{1,5})$/;

export function isVersionText(value: unknown): value is string {
  return typeof value === 'string' && VERSION_TEXT.test(value);
}

/** Negative, zero or positive as a is below, equal to or above b; both must be version texts. */
export function compareVersions(a: string, b: string): number {
  const pa = a.split('.').map(Number);
  const pb = b.split('.').map(Number);
  for (let i = 0; i < 3; i++) {
    if (pa[i] !== pb[i]) return pa[i] - pb[i];
  }
  return 0;
}

export interface Release {
  version: string;
  minimumVersion: string | null;
  url: string;
}

export type ReleaseStatus =
  | { kind: 'current' }
  | { kind: 'available' | 'required'; version: string; url: string };

/** A download address on the maker's web host (bare or "www."), in its normalised form; else null. */
function permittedDownloadUrl(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '' || url.port !== '') return null;
  if (url.hostname !== WEB_HOST && url.hostname !== `www.${WEB_HOST}`) return null;
  return url.href;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The release of a version manifest for the platform; throws when the document is invalid. */
export function parseVersionManifest(document: unknown, platform: UpdatePlatform): Release {
  const entry = isPlainObject(document) && Object.hasOwn(document, platform) ? document[platform] : undefined;
  if (!isPlainObject(document) || document.schemaVersion !== 1 || !isPlainObject(entry) || !isVersionText(entry.version)) {
    throw new Error('Invalid version manifest');
  }
  return {
    version: entry.version,
    minimumVersion: isVersionText(entry.minimumVersion) ? entry.minimumVersion : null,
    url: permittedDownloadUrl(entry.url) ?? defaultInstallerUrl(platform),
  };
}

export function releaseStatus(release: Release, current: string = PROGRAM_VERSION): ReleaseStatus {
  if (!isVersionText(release.version) || !isVersionText(current)) return { kind: 'current' };
  if (compareVersions(current, release.version) >= 0) return { kind: 'current' };
  const minimum = release.minimumVersion;
  const required =
    isVersionText(minimum) &&
    compareVersions(current, minimum) < 0 &&
    compareVersions(minimum, release.version) <= 0;
  return { kind: required ? 'required' : 'available', version: release.version, url: release.url };
}
