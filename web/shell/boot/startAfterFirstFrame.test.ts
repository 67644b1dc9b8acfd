import { describe, expect, it } from 'vitest';
import { startAfterFirstFrame, startAfterFirstFramePlugin } from './startAfterFirstFrame';

const built = [
  '<head><script type="module" crossorigin src="./assets/main-AbC.js"></script>',
  '<link rel="modulepreload" crossorigin href="./assets/workspace-XyZ.js">',
  '<link rel="stylesheet" crossorigin href="./assets/main-Q.css"></head>',
  '<body><div id="root"></div><script>start()</script></body>',
].join('\n');

describe('startAfterFirstFrame', () => {
  it('turns the entry module tag into a marked preload and keeps the rest', () => {
    const out = startAfterFirstFrame(built);
    expect(out).not.toContain('<script type="module"');
    expect(out).toContain('<link rel="modulepreload" crossorigin href="./assets/main-AbC.js" data-entry>');
    expect(out).toContain('<link rel="modulepreload" crossorigin href="./assets/workspace-XyZ.js">');
    expect(out).toContain('<script>start()</script>');
  });

  it('asks for the style sheets before any script', () => {
    const out = startAfterFirstFrame(built);
    expect(out.match(/<link rel="stylesheet"/g)).toHaveLength(1);
    expect(out.indexOf('main-Q.css')).toBeLessThan(out.indexOf('main-AbC.js'));
    expect(out.indexOf('main-AbC.js')).toBeLessThan(out.indexOf('workspace-XyZ.js'));
  });

  it('fails the build when the page does not have exactly one entry tag', () => {
    expect(() => startAfterFirstFrame('<head></head>')).toThrow(/no entry module tag/);
    const twice = built.replace('</head>', '<script type="module" crossorigin src="./b.js"></script></head>');
    expect(() => startAfterFirstFrame(twice)).toThrow(/more than one/);
  });

  it('changes only the main page', () => {
    const { handler } = startAfterFirstFramePlugin().transformIndexHtml;
    expect(handler(built, { filename: '/web/widget.html' })).toBe(built);
    expect(handler(built, { filename: '/web/index.html' })).toContain('data-entry');
  });
});
