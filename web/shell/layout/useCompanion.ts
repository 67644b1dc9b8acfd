// i18n-zh: inline-texts
// The shell's hooks are cut by concern: each hook owns one concern's state and
// effects and returns at most about a dozen names, and each view calls the
// hooks it needs (or takes a small typed slice of one) instead of one bag of
// everything. This one: the window's companion size and its always-on-top
// switch, kept across a reload of the window.

import { useEffect, useState } from 'react';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { isDesktop, setAlwaysOnTop, setCompanionMode, setWorkspaceMode } from '../../bridge';
import { pick } from './texts';

/** Remembers across reloads of this window that it was left in companion size. */
export const COMPANION_SESSION_KEY = 'quillora.shell.companion';

function sessionFlag(read: boolean, value?: boolean): boolean {
  try {
    if (read) return window.sessionStorage.getItem(COMPANION_SESSION_KEY) === '1';
    if (value) window.sessionStorage.setItem(COMPANION_SESSION_KEY, '1');
    else window.sessionStorage.removeItem(COMPANION_SESSION_KEY);
  } catch {
    // storage unavailable: the window simply is not restored after a reload
  }
  return false;
}

export function useCompanion(store: WorkspaceStore, locale: string, showNotice: (text: string) => void) {
  const [companion, setCompanion] = useState(false);

  const enterCompanion = async () => {
    try {
      if (isDesktop()) await setCompanionMode();
      sessionFlag(false, true);
      setCompanion(true);
    } catch {
      showNotice(pick(locale, '無法調整視窗，請重試。', 'Could not resize the window.'));
    }
  };
  const leaveCompanion = async () => {
    try {
      if (isDesktop()) await setWorkspaceMode(store.getSnapshot().data.settings.alwaysOnTop);
      sessionFlag(false, false);
      setCompanion(false);
    } catch {
      showNotice(pick(locale, '無法調整視窗，請重試。', 'Could not resize the window.'));
    }
  };

  // A reload while the window had the companion's size brings back a usable window.
  useEffect(() => {
    if (!sessionFlag(true)) return;
    if (!isDesktop()) {
      sessionFlag(false, false);
      return;
    }
    setWorkspaceMode(store.getSnapshot().data.settings.alwaysOnTop)
      .then(() => sessionFlag(false, false))
      .catch(() => undefined);
  }, [store]);

  const toggleOnTop = async () => {
    const next = !store.getSnapshot().data.settings.alwaysOnTop;
    try {
      await setAlwaysOnTop(next);
      store.update((doc) => ({ ...doc, settings: { ...doc.settings, alwaysOnTop: next } }));
    } catch {
      showNotice(pick(locale, '無法置頂視窗，請重試。', 'Could not keep the window on top. Please retry.'));
    }
  };

  return { companion, enterCompanion, leaveCompanion, toggleOnTop };
}
