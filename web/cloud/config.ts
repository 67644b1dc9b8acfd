// Where the hosted backend is and what every request says about this program.
// Inside the desktop host the server is a setting read at run time and its
// publishable key comes from the server itself (server.ts); the build's
// VITE_QUILLORA_BACKEND_URL is only the default used when no server is chosen
// and none answers on this computer. The browser preview keeps the build's
// settings (VITE_QUILLORA_BACKEND_URL, VITE_QUILLORA_ANON_KEY,
// VITE_QUILLORA_RELAY_URLS, VITE_QUILLORA_EMAIL_CONFIRMED_URL). Without a key
// every request fails with `server` before anything is sent.

export interface HostedBackendConfig {
  /** https origin of the backend. */
  url: string;
  /** The backend's publishable anonymous key. */
  anonKey: string;
  /** Comma-separated https origins of the relays used on mainland-Chinese machines. */
  chinaUrl: string;
  /** The page of the maker's site where an e-mail change's confirmation link lands. */
  emailConfirmedUrl?: string;
}

export const DEFAULT_EMAIL_CONFIRMED_URL = 'https://quillora.example/email-confirmed';

export const APP_VERSION = '1.1.2';
export const VERSION_HEADER = 'X-Quillora-Version';
export const VERSION_HEADER_VALUE = `desktop-${APP_VERSION}`;
export const AI_CONSENT_HEADER = 'X-Quillora-AI-Consent';
/** Present on every answer the backend itself gave; a gateway's own 5xx lacks it. */
export const PROJECT_REF_HEADER = 'sb-project-ref';

export const ENDPOINT_PENALTY_MS = 300_000;
export const HEALTH_PROBE_TIMEOUT_MS = 5_000;
export const DEFAULT_REQUEST_TIMEOUT_MS = 20_000;
/** A session expiring sooner than this is refreshed before use. */
export const SESSION_REFRESH_MARGIN_MS = 60_000;

export const USER_OWNER_PREFIX = 'supabase:';

const USER_ID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isUserId(value: unknown): value is string {
  return typeof value === 'string' && USER_ID_PATTERN.test(value);
}

export function ownerOf(userId: string): string {
  return USER_OWNER_PREFIX + userId;
}

function setting(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback;
}

const env: Record<string, unknown> = import.meta.env ?? {};

/** The configuration built into the interface. */
export const builtInBackendConfig: HostedBackendConfig = Object.freeze({
  url: setting(env.VITE_QUILLORA_BACKEND_URL, ''),
  anonKey: setting(env.VITE_QUILLORA_ANON_KEY, ''),
  chinaUrl: setting(
    env.VITE_QUILLORA_RELAY_URLS,
    'https://api-ap.quillora.example,https://api.quillora.example,https://api-eu.quillora.example',
  ),
  emailConfirmedUrl: setting(env.VITE_QUILLORA_EMAIL_CONFIRMED_URL, DEFAULT_EMAIL_CONFIRMED_URL),
});
