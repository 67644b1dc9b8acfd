// The small text functions the account page shares with the window header:
// initials for an avatar, the player id and the e-mail as it may be shown.

import { cloudCopy, type CloudUser } from '../cloud';

/**
 * The domain the backend gives accounts whose Apple sign-in hides the real
 * address. It must equal the backend's setting.
 */
export const APPLE_PLACEHOLDER_DOMAIN = 'privaterelay.quillora.invalid';

const OWNER_PREFIX = 'supabase:';
const WECHAT_PLACEHOLDER = /^wx-[0-9a-f]{40}@[a-z0-9.-]+$/;

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

const applePlaceholder = () => new RegExp(`^apple\\.[^\\s@]+@${escapeForPattern(APPLE_PLACEHOLDER_DOMAIN)}$`);

function isWeChatPlaceholder(address: unknown): boolean {
  return typeof address === 'string' && WECHAT_PLACEHOLDER.test(address.trim().toLowerCase());
}

/** The address for display; empty for a missing, blank or placeholder address. */
export function visibleEmail(email: unknown): string {
  if (typeof email !== 'string') return '';
  const lower = email.trim().toLowerCase();
  if (lower === '') return '';
  if (WECHAT_PLACEHOLDER.test(lower) || applePlaceholder().test(lower)) return '';
  return email;
}

/** "#QL-" and the first eight characters of the user id, upper-cased. */
export function playerId(userId: string): string {
  const id = userId.startsWith(OWNER_PREFIX) ? userId.slice(OWNER_PREFIX.length) : userId;
  return `#QL-${id.slice(0, 8).toUpperCase()}`;
}

// Scripts whose words are abbreviated to one letter; other scripts (Chinese,
// Japanese…) keep the first characters of the name instead.
const ONE_LETTER_WORD = /^[A-Za-z\u00C0-\u024F\u0370-\u03FF\u0400-\u04FF]/u;

export function avatarInitials(name: unknown, max: number = 2): string {
  const trimmed = typeof name === 'string' ? name.trim() : '';
  if (trimmed === '') return 'QL';
  const limit = Number.isFinite(max) ? Math.max(1, Math.floor(max)) : 2;
  const words = trimmed.split(/\s+/u).filter((word) => word !== '');
  let letters: string[];
  if (words.length >= 2) letters = [[...words[0]][0], [...words[1]][0]];
  else if (ONE_LETTER_WORD.test(words[0])) letters = [[...words[0]][0]];
  else letters = [...words[0]];
  const result = letters.slice(0, limit).join('').toUpperCase();
  return result === '' ? 'QL' : result;
}

export type LinkedProviderId = 'google' | 'apple' | 'wechat' | 'email';

export interface LinkedProvider {
  id: LinkedProviderId;
  label: string;
  linked: boolean;
  current: boolean;
}

const text = (value: unknown) => (typeof value === 'string' ? value.trim().toLowerCase() : '');

/** The four sign-in methods and whether each is linked to, or is the current sign-in of, the user. */
export function linkedProviders(user: CloudUser | null | undefined, locale: string): LinkedProvider[] {
  const appMetadata = user?.app_metadata ?? {};
  const identities = Array.isArray(user?.identities) ? user.identities : [];
  const identityProviders = identities.map((entry) =>
    typeof entry === 'object' && entry !== null ? text((entry as { provider?: unknown }).provider) : '',
  );
  const set = new Set<string>();
  if (Array.isArray(appMetadata.providers)) for (const entry of appMetadata.providers) set.add(text(entry));
  for (const entry of identityProviders) set.add(entry);
  set.add(text(appMetadata.provider));
  set.delete('');

  const current = text(appMetadata.provider);
  const google = set.has('google');
  const apple = set.has('apple') || identityProviders.includes('apple');
  const wechat = set.has('wechat') || isWeChatPlaceholder(user?.email);
  const email = visibleEmail(user?.email) !== '' && (set.has('email') || !(google || apple || wechat));
  const label = (key: string) => cloudCopy(locale, key) ?? key;
  return [
    { id: 'google', label: label('providerGoogle'), linked: google, current: current === 'google' },
    { id: 'apple', label: label('providerApple'), linked: apple, current: current === 'apple' },
    {
      id: 'wechat',
      label: label('providerWeChat'),
      linked: wechat,
      current: current === 'wechat' || (current === '' && wechat),
    },
    { id: 'email', label: label('providerEmail'), linked: email, current: current === 'email' && email },
  ];
}
