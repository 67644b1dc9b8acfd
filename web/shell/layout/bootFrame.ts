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
  /**
   * Inside the Linux host, whether a face stands behind the system font
   * (system-ui); false lets the next frame skip a look-up that finds nothing
   * for every weight it draws.
   */
  systemFont?: boolean;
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

/**
 * Whether the engine finds a face for the system font: text set in it, with
 * monospace behind it, measures as monospace alone when it does not. Unknown
 * (undefined) where the document cannot measure text.
 */
export function systemFontFound(doc: Document): boolean | undefined {
  const context = doc.createElement('canvas').getContext('2d');
  if (!context) return undefined;
  const probe = 'Quillora mmmmmmmmll WW 0123';
  context.font = '20px monospace';
  const alone = context.measureText(probe).width;
  context.font = '20px system-ui, monospace';
  return context.measureText(probe).width !== alone;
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
