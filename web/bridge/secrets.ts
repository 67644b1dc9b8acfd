// The user's own AI key, per workspace owner, in the host's protected store.
// The host keeps one sealed text per setting name; the owners' keys share it as
// one JSON object. Outside the host there is no protected store, and the key
// is never put into the page's own storage instead.

import { invokeCommand } from './commands';
import { isDesktop } from './platform';

const OWN_KEY_SETTING = 'ownDeepSeekKey';

async function readOwnKeys(): Promise<Map<string, string>> {
  const text = await invokeCommand<unknown>('read_secret_setting', { name: OWN_KEY_SETTING });
  const keys = new Map<string, string>();
  if (typeof text !== 'string' || text === '') return keys;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    // An unreadable stored value is left as it is: writing now would lose whatever it held.
    throw new Error('The stored key could not be read.');
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed))
    throw new Error('The stored key could not be read.');
  for (const [owner, key] of Object.entries(parsed as Record<string, unknown>))
    if (typeof key === 'string' && key !== '') keys.set(owner, key);
  return keys;
}

function requireHost(): void {
  if (!isDesktop()) throw new Error('The protected store is only available in the desktop program.');
}

/** The owner's own AI key, or the empty text when none is kept. */
export async function readOwnApiKey(owner: string): Promise<string> {
  requireHost();
  return (await readOwnKeys()).get(owner) ?? '';
}

/** Keeps (or, with the empty text, forgets) the owner's own AI key in the protected store. */
export async function writeOwnApiKey(owner: string, key: string): Promise<void> {
  requireHost();
  const keys = await readOwnKeys();
  if (key === '') keys.delete(owner);
  else keys.set(owner, key);
  const value = keys.size === 0 ? null : JSON.stringify(Object.fromEntries(keys));
  await invokeCommand('write_secret_setting', { name: OWN_KEY_SETTING, value });
}
