// The account section's limits and input checks, and what its cards share.

import { type CloudUser } from '../cloud';
import type { AccountCloud } from './accountCloud';

export const NAME_MAX = 30;
export const EMAIL_MAX = 254;
export const AVATAR_MAX_BYTES = 15_728_640;
export const AVATAR_TYPES = ['image/jpeg', 'image/png', 'image/webp'];
const AVATAR_URL_MAX = 2048;
export const COPIED_MS = 2000;
const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/**
 * Runs one of the panel's actions, one at a time: a failure's sentence goes to
 * `showError` when the caller shows it beside its own control, else to the
 * panel's error line.
 */
export type PanelAction = (
  action: () => Promise<unknown>,
  successText?: string,
  showError?: (failure: unknown) => void,
) => Promise<boolean>;

/** An https picture address of at most 2,048 characters, else null. */
export function usableAvatarUrl(url: unknown): string | null {
  if (typeof url !== 'string' || url.length === 0 || url.length > AVATAR_URL_MAX) return null;
  try {
    return new URL(url).protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

export function isAcceptableAvatar(file: { type: string; size: number }): boolean {
  return AVATAR_TYPES.includes(file.type) && file.size > 0 && file.size <= AVATAR_MAX_BYTES;
}

export const normalEmail = (value: unknown) => (typeof value === 'string' ? value.trim().toLowerCase() : '');

/** Whether a typed address may be requested as the new address of a user currently at `current`. */
export function acceptableNewEmail(typed: string, current: unknown): boolean {
  const address = normalEmail(typed);
  return address.length <= EMAIL_MAX && EMAIL_SHAPE.test(address) && address !== normalEmail(current);
}

export const metaText = (user: CloudUser, key: string) => {
  const value = user.user_metadata?.[key];
  return typeof value === 'string' ? value : '';
};
export interface HeroProps {
  heroRef: React.RefObject<HTMLElement | null>;
  cloud: AccountCloud;
  locale: string;
  busy: boolean;
  runPanelAction: PanelAction;
}
