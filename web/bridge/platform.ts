// Which platform the page runs on, and the shortcut texts that follow from it.

import { host } from './host';

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

/** True when the page runs inside the desktop host. */
export function isDesktop(): boolean {
  return host() !== undefined;
}

// Inside the host the platform comes from the host itself; a Linux host counts
// as the Windows family (frame, title-bar buttons, widget, shortcut labels).
function hostPlatform(): string | undefined {
  return host()?.platform;
}

export function isMacPlatform(): boolean {
  const platform = hostPlatform();
  if (platform !== undefined) return platform === 'macos';
  return userAgent().includes('Macintosh');
}

export function isWindowsPlatform(): boolean {
  const platform = hostPlatform();
  if (platform !== undefined) return platform !== 'macos';
  return userAgent().includes('Windows NT');
}

/**
 * True on a Linux desktop: the host says so, or outside the host the browser runs on Linux. Such a
 * desktop is still of the Windows family for layout; only texts that name the platform or one of its
 * features differ.
 */
export function isLinuxPlatform(): boolean {
  const platform = hostPlatform();
  if (platform !== undefined) return platform === 'linux';
  const agent = userAgent();
  return agent.includes('Linux') && !agent.includes('Android');
}

/** The platform's name where a text names it. */
export function platformName(): 'macOS' | 'Windows' | 'Linux' {
  if (isMacPlatform()) return 'macOS';
  return isLinuxPlatform() ? 'Linux' : 'Windows';
}

export function shortcutLabel(key: string): string {
  return (isMacPlatform() ? '⌘' : 'Ctrl+') + key.toUpperCase();
}

export function shortcutAccelerator(key: string): string {
  return (isMacPlatform() ? 'Meta' : 'Control') + '+' + key;
}
