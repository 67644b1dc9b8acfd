// The window's keyboard shortcuts: Ctrl+K the palette, Ctrl+N a new task (on a
// task page the page itself takes it), Ctrl+F the task pages' search, and
// Ctrl+1 … Ctrl+9 the pages in the sidebar's order.

import { useEffect, useLayoutEffect, useRef } from 'react';
import { isTaskPage, shortcutPages, type ShellPage } from './navigation';

function isModalOpen(): boolean {
  return document.querySelector('[aria-modal="true"], dialog[open]') !== null;
}

interface ShortcutState {
  page: ShellPage;
  companion: boolean;
  owner: string;
  /** opens the palette for this owner, where there is a palette */
  openPalette(owner: string): void;
  newTaskOnTaskPage(): void;
}

export function useShortcuts(state: ShortcutState, navigate: (page: ShellPage) => void): void {
  const current = useRef(state);
  useLayoutEffect(() => {
    current.current = state;
  });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      const key = event.key.toLowerCase();
      const now = current.current;
      const modal = isModalOpen();
      if (key === 'k') {
        event.preventDefault();
        if (!now.companion && !modal) now.openPalette(now.owner);
        return;
      }
      if (key === 'n' || key === 'f') {
        if (isTaskPage(now.page)) return;
        event.preventDefault();
        if (key === 'n' && !now.companion && !modal) now.newTaskOnTaskPage();
        return;
      }
      if (modal) return;
      if (/^[1-9]$/.test(key)) {
        event.preventDefault();
        navigate(shortcutPages[Number(key) - 1]);
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [navigate]);
}
