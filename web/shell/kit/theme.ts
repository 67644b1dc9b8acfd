// Whether the dark art and colours apply: the user's explicit choice on the
// root element wins; "system" (or anything else) follows the system scheme.

const darkQuery = '(prefers-color-scheme: dark)';

function systemPrefersDark(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia(darkQuery).matches
    : false;
}

export function isDarkTheme(root: Element = document.documentElement): boolean {
  const theme = root.getAttribute('data-theme');
  if (theme === 'dark') return true;
  if (theme === 'light') return false;
  return systemPrefersDark();
}

/** Calls `onChange` when the system scheme or the root's `data-theme` changes. */
export function subscribeDarkTheme(
  onChange: () => void,
  root: Element = document.documentElement,
): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(root, { attributes: true, attributeFilter: ['data-theme'] });
  const media = typeof window.matchMedia === 'function' ? window.matchMedia(darkQuery) : null;
  media?.addEventListener('change', onChange);
  return () => {
    observer.disconnect();
    media?.removeEventListener('change', onChange);
  };
}
