// The built main page starts its scripts only after its first frame: the
// page's markup draws the shell's frame, and running the entry module before
// that frame would hold the frame back while the modules are compiled and run. The entry's module tag becomes a preload hint marked as the
// entry (so its bytes still arrive while the frame draws), and the page's own
// start-up script adds the module tag once the frame is out.

const ENTRY_TAG = /<script type="module" crossorigin src="([^"]+)"><\/script>/;

const STYLESHEET_TAG = /[ \t]*<link rel="stylesheet"[^>]*>\n?/g;

/**
 * Turns the built page's entry module tag into a marked preload (the page
 * starts it itself) and asks for the style sheets, which the frame waits on,
 * before any script.
 */
export function startAfterFirstFrame(html: string): string {
  const entry = ENTRY_TAG.exec(html);
  if (!entry) throw new Error('the built main page has no entry module tag to start after its first frame');
  if (ENTRY_TAG.test(html.slice(entry.index + entry[0].length)))
    throw new Error('the built main page has more than one entry module tag');
  const sheets = html.match(STYLESHEET_TAG) ?? [];
  const rest = html.replace(STYLESHEET_TAG, '');
  const at = rest.search(ENTRY_TAG);
  return (
    rest.slice(0, at) +
    sheets.map((sheet) => sheet.trim() + '\n    ').join('') +
    rest.slice(at).replace(ENTRY_TAG, `<link rel="modulepreload" crossorigin href="${entry[1]}" data-entry>`)
  );
}

/** The build step that applies it to the main page only. */
export function startAfterFirstFramePlugin() {
  return {
    name: 'start-after-first-frame',
    apply: 'build' as const,
    transformIndexHtml: {
      order: 'post' as const,
      handler: (html: string, context: { filename: string }) =>
        /(^|[\\/])index\.html$/.test(context.filename) ? startAfterFirstFrame(html) : html,
    },
  };
}
