// The user's own AI key for the weekly portrait, read from the protected store
// whenever a page that asks for a portrait opens; it stays in memory only.

import { useEffect, useState } from 'react';
import { isDesktop, readOwnApiKey } from '../../bridge';
import type { ShellPage } from './navigation';

/** The key while a portrait page shows (empty when none is stored), otherwise undefined. */
export function useOwnApiKey(page: ShellPage, owner: string): string | undefined {
  const [ownKey, setOwnKey] = useState<{ owner: string; key: string } | null>(null);
  const wantsOwnKey = page === 'tools' || page === 'moods';
  useEffect(() => {
    if (!wantsOwnKey || !isDesktop()) return;
    let live = true;
    readOwnApiKey(owner).then(
      (key) => live && setOwnKey({ owner, key }),
      () => live && setOwnKey({ owner, key: '' }),
    );
    return () => {
      live = false;
    };
  }, [wantsOwnKey, owner]);
  if (!wantsOwnKey) return undefined;
  return ownKey !== null && ownKey.owner === owner ? ownKey.key : '';
}
