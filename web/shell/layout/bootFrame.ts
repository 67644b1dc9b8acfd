// What the main window's first frame draws before any script has run: the
// page's own markup shows the shell's frame, and a small script in it fills in
// the theme, language, direction and sidebar texts the shell last showed.
// The shell keeps that record here; it holds no user data, only what the frame
// needs, and a record that does not read back is ignored by the page.

export const BOOT_FRAME_KEY = 'quillora-boot-frame';

export interface BootFrame {
  /** The record's shape; the page's script reads only the shape it knows. */
  v: 1;
  lang: string;
  dir: 'ltr' | 'rtl';
  theme: string;
  platform: 'macos' | 'windows';
  search: string;
  shortcut: string;
  nav: readonly { label: string; selected: boolean; groupStart: boolean }[];
}

interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function defaultStorage(): KeyValueStorage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** Stores the frame for the next start; unchanged records are not written again. */
export function rememberBootFrame(
  frame: BootFrame,
  storage: KeyValueStorage | null = defaultStorage(),
): void {
  if (!storage) return;
  const text = JSON.stringify(frame);
  try {
    if (storage.getItem(BOOT_FRAME_KEY) !== text) storage.setItem(BOOT_FRAME_KEY, text);
  } catch {
    // A full or unavailable store only costs the next start its filled-in frame.
  }
}
