import { describe, expect, it } from 'vitest';
import { deferStart, dropSourceBootTags } from './startAfterFirstFrame';

const built = [
  '<html><head><title>Quillora</title>',
  '<script type="module" crossorigin src="./assets/main-AbC.js"></script>',
  '<link rel="modulepreload" crossorigin href="./assets/workspace-XyZ.js">',
  '<link rel="stylesheet" crossorigin href="./assets/main-Q.css"></head>',
  '<body><div id="root">frame</div></body></html>',
].join('\n');
const boot = { script: './assets/startup-1.js', sheet: './assets/boot-frame-2.css' };

function split(html: string) {
  const template = /<template id="start-after-first-frame">([\s\S]*?)<\/template>/.exec(html);
  const outside = html.replace(template?.[0] ?? '', '');
  return { template: template?.[1] ?? '', outside };
}

describe('deferStart', () => {
  it('leaves only the frame sheet and the start-up script live; the rest waits in the template', () => {
    const out = deferStart(built, boot);
    const { template, outside } = split(out);
    // Nothing outside the template fetches or runs a module, the main sheet or an inline script.
    expect(outside).not.toMatch(/type="module"|modulepreload|main-Q\.css|<script>/);
    expect(outside).toContain('<link rel="stylesheet" href="./assets/boot-frame-2.css">');
    expect(outside).toContain('<script src="./assets/startup-1.js"></script>');
    expect(outside.indexOf('boot-frame-2.css')).toBeLessThan(outside.indexOf('</head>'));
    // The start-up script comes after the frame it fills in.
    expect(outside.indexOf('startup-1.js')).toBeGreaterThan(outside.indexOf('<div id="root">'));
    // Sheets first, then the preloads, then the entry.
    const order = ['main-Q.css', 'workspace-XyZ.js', 'main-AbC.js'].map((name) => template.indexOf(name));
    expect(order.every((at) => at >= 0)).toBe(true);
    expect([...order].sort((a, b) => a - b)).toEqual(order);
    expect(template).toContain('<script type="module" crossorigin src="./assets/main-AbC.js"></script>');
  });

  it('fails the build when the page does not have exactly one entry tag, or no body', () => {
    expect(() => deferStart('<head></head><body></body>', boot)).toThrow(/no entry module tag/);
    const twice = built.replace('</head>', '<script type="module" crossorigin src="./b.js"></script></head>');
    expect(() => deferStart(twice, boot)).toThrow(/more than one/);
    expect(() => deferStart(built.replace(/<\/?body>/g, ''), boot)).toThrow(/no head or body/);
  });

  it('drops only the source start-up tags', () => {
    const source = [
      '<link rel="stylesheet" href="./shell/boot/bootFrame.css" data-boot-source />',
      '<script type="module" src="./shell/boot/startup.ts" data-boot-source></script>',
      '<script type="module" src="./shell/boot/main.tsx"></script>',
    ].join('\n');
    expect(dropSourceBootTags(source)).toBe('<script type="module" src="./shell/boot/main.tsx"></script>');
  });
});
