// Hosts the interface may hand to the user's browser. They are deployment
// settings and must match the host's own list (config/hosts.hpp), which checks
// every address again before anything is opened.

/** The maker's web site; any path may be opened there, bare or with "www.". */
export const WEB_HOST = 'quillora.example';

/** The hosted backend and the maker's API hosts: only the sign-in entry. */
export const AUTHORIZE_HOSTS: readonly string[] = [
  'api.quillora-cloud.example',
  'api.quillora.example',
  'api-eu.quillora.example',
  'api-ap.quillora.example',
];

export const AUTHORIZE_PATH = '/auth/v1/authorize';
