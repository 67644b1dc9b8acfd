// The desktop context-menu policy: the web view's own menu only where it
// helps (selected text and editable fields); everywhere else it is cancelled,
// so the window does not feel like a web page.

const TEXT_INPUT_TYPES = new Set([
  '',
  'text',
  'search',
  'email',
  'password',
  'url',
  'tel',
  'number',
  'date',
  'time',
  'datetime-local',
  'month',
  'week',
]);

/** Whether a context-menu request on this target may open the native menu. */
export function allowsNativeMenu(target: EventTarget | null, selectionText: string): boolean {
  if (selectionText.trim() !== '') return true;
  if (!(target instanceof Element)) return false;
  const input = target.closest('input');
  if (input) {
    const type = (input.getAttribute('type') ?? '').toLowerCase();
    return TEXT_INPUT_TYPES.has(type) && !input.readOnly && !input.disabled;
  }
  const area = target.closest('textarea');
  if (area && !area.readOnly && !area.disabled) return true;
  const editable = target.closest('[contenteditable]');
  return editable !== null && editable.getAttribute('contenteditable') !== 'false';
}

/** Installs the policy on the document; does nothing outside the desktop host. Answers its removal. */
export function installContextMenuPolicy(desktop: boolean, doc: Document = document): () => void {
  if (!desktop) return () => {};
  const listener = (event: MouseEvent) => {
    const selection = doc.getSelection()?.toString() ?? '';
    if (!allowsNativeMenu(event.target, selection)) event.preventDefault();
  };
  doc.addEventListener('contextmenu', listener);
  return () => doc.removeEventListener('contextmenu', listener);
}
