// The built main page paints its frame before any module script runs. The
// page's markup draws the shell's frame with a small style sheet of its own;
// a small classic start-up script fills it in. The main style sheet, the entry
// module and the preloads of the modules it imports wait in an inert template
// that the start-up script starts once the frame is on screen (see
// bootStart.ts). Running or even fetching them earlier would hold the frame
// back while they are compiled.
//
// The start-up script and the frame's sheet are files of the bundle, so the
// page has no inline script and its content-security policy needs no hashes of
// its own.

import { createHash } from 'node:crypto';
import { resolve } from 'node:path';

/** The template the start-up script reads (bootStart.ts, which runs in the page). */
const DEFERRED_START_ID = 'start-after-first-frame';

const ENTRY_TAG = /[ \t]*<script type="module" crossorigin src="([^"]+)"><\/script>\n?/;
const DEFERRED_LINK_TAG = /[ \t]*<link rel="(?:stylesheet|modulepreload)"[^>]*>\n?/g;
/** The source page's own start-up tags, which the built files replace. */
const SOURCE_BOOT_TAG = /[ \t]*<(?:script|link)\b[^>]*\bdata-boot-source\b[^>]*>(?:<\/script>)?\n?/g;

/** The built page's start-up files, by their paths from the page. */
export interface BootFiles {
  script: string;
  sheet: string;
}

/** Drops the source page's start-up tags; the build adds its own files instead. */
export function dropSourceBootTags(html: string): string {
  return html.replace(SOURCE_BOOT_TAG, '');
}

/**
 * Moves the built page's entry module, its preloads and its style sheets into
 * the inert template, and puts the frame's sheet in the head and the start-up
 * script at the end of the body.
 */
export function deferStart(html: string, boot: BootFiles): string {
  const entry = ENTRY_TAG.exec(html);
  if (!entry) throw new Error('the built main page has no entry module tag to start after its first frame');
  let rest = html.slice(0, entry.index) + html.slice(entry.index + entry[0].length);
  if (ENTRY_TAG.test(rest)) throw new Error('the built main page has more than one entry module tag');
  const links = (rest.match(DEFERRED_LINK_TAG) ?? []).map((tag) => tag.trim());
  rest = rest.replace(DEFERRED_LINK_TAG, '');
  // Sheets first: the start-up script runs the entry only once they have loaded.
  const sheets = links.filter((tag) => tag.startsWith('<link rel="stylesheet"'));
  const preloads = links.filter((tag) => !tag.startsWith('<link rel="stylesheet"'));
  const deferred = [...sheets, ...preloads, entry[0].trim()].map((tag) => `      ${tag}\n`).join('');
  const head = rest.indexOf('</head>');
  const body = rest.lastIndexOf('</body>');
  if (head < 0 || body < 0)
    throw new Error('the built main page has no head or body to place its start-up in');
  return (
    rest.slice(0, head) +
    `  <link rel="stylesheet" href="${boot.sheet}">\n  ` +
    rest.slice(head, body) +
    `  <template id="${DEFERRED_START_ID}">\n${deferred}    </template>\n` +
    `    <script src="${boot.script}"></script>\n  ` +
    rest.slice(body)
  );
}

function hashed(name: string, extension: string, source: string): string {
  return `assets/${name}-${createHash('sha256').update(source).digest('base64url').slice(0, 8)}.${extension}`;
}

/**
 * The build steps: the first drops the source page's start-up tags before the
 * page is processed; the second builds the start-up script (one classic
 * script) and the frame's sheet (its imports inlined), emits both, and
 * rewrites the built main page.
 */
export function startAfterFirstFramePlugin() {
  const here = import.meta.dirname;
  let files: BootFiles | null = null;
  const isMain = (filename: string) => /(^|[\\/])index\.html$/.test(filename);
  return [
    {
      name: 'start-after-first-frame:source',
      apply: 'build' as const,
      transformIndexHtml: {
        order: 'pre' as const,
        handler: (html: string, context: { filename: string }) =>
          isMain(context.filename) ? dropSourceBootTags(html) : html,
      },
    },
    {
      name: 'start-after-first-frame',
      apply: 'build' as const,
      async buildStart(this: {
        emitFile(file: { type: 'asset'; fileName: string; source: string }): string;
      }) {
        const { build } = await import('rolldown');
        const built = await build({
          input: resolve(here, 'startup.ts'),
          platform: 'browser',
          logLevel: 'silent',
          write: false,
          output: { format: 'iife', minify: true },
        });
        const script = built.output[0].code;
        const { bundle } = await import('lightningcss');
        const sheet = bundle({ filename: resolve(here, 'bootFrame.css'), minify: true }).code.toString();
        const scriptName = hashed('startup', 'js', script);
        const sheetName = hashed('boot-frame', 'css', sheet);
        this.emitFile({ type: 'asset', fileName: scriptName, source: script });
        this.emitFile({ type: 'asset', fileName: sheetName, source: sheet });
        files = { script: `./${scriptName}`, sheet: `./${sheetName}` };
      },
      transformIndexHtml: {
        order: 'post' as const,
        handler: (html: string, context: { filename: string }) => {
          if (!isMain(context.filename)) return html;
          if (!files) throw new Error('the start-up files were not built');
          return deferStart(html, files);
        },
      },
    },
  ];
}
