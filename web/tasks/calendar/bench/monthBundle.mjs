// What the month benchmarks share: the bench page bundled for the browser and the headless
// Chromium it runs in.
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { build } from 'rolldown';

/** Bundles `web`'s month bench page (web: a web folder) into one browser script at `file`. */
export const bundleMonthPage = (web, file, minify = true) =>
  build({
    input: join(web, 'tasks/calendar/bench/monthPage.tsx'),
    platform: 'browser',
    logLevel: 'silent',
    transform: { define: { 'process.env.NODE_ENV': '"production"' } },
    // Styles play no part in the figures: style sheets load as nothing, CSS modules as their class names.
    plugins: [
      {
        name: 'styles-as-names',
        load(id) {
          if (!id.endsWith('.css')) return null;
          const code = id.endsWith('.module.css')
            ? 'export default new Proxy({}, { get: (_, name) => String(name) });'
            : 'export {};';
          return { code, moduleType: 'js' };
        },
      },
    ],
    output: { file, format: 'iife', minify },
  });

/** Debian's Chromium, headless, with a profile of its own in `profile`. */
export const launchBenchChromium = (profile) =>
  chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
    ],
  });
