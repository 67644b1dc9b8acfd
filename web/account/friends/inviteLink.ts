// The address a created invite code is shared as: the maker's web site, a
// deployment setting like the backend's address, followed by "/invite/".

const env: Record<string, unknown> = import.meta.env ?? {};

export const DEFAULT_INVITE_SITE = 'https://quillora.example';

export const inviteSite: string =
  typeof env.VITE_QUILLORA_SITE_URL === 'string' && env.VITE_QUILLORA_SITE_URL
    ? env.VITE_QUILLORA_SITE_URL
    : DEFAULT_INVITE_SITE;

export function inviteLink(code: string, site = inviteSite): string {
  return `${site.replace(/\/+$/, '')}/invite/${encodeURIComponent(code)}`;
}
