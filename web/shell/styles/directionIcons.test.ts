import { readFileSync, readdirSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

// An icon that points along the line (back, forward, out through a door) must turn round with a
// right-to-left page, as the row it sits in does; frame.css turns every icon marked `rtl-mirror`.
// Icons that point up or down, or that have no direction, keep their drawing.

const web = resolve(import.meta.dirname, '../..');
const directionIcons = ['ArrowLeft', 'ArrowRight', 'ChevronLeft', 'ChevronRight', 'LogIn', 'LogOut'];

function pageSources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory())
      return entry.name === 'node_modules' || entry.name === 'dist' ? [] : pageSources(path);
    return entry.name.endsWith('.tsx') && !entry.name.includes('.test.') ? [path] : [];
  });
}

/** Each place a direction icon is drawn, as "file: tag". */
function drawnDirectionIcons(): { place: string; tag: string }[] {
  const tag = new RegExp(`<(?:${directionIcons.join('|')})\\b[^>]*>`, 'g');
  return pageSources(web).flatMap((file) =>
    [...readFileSync(file, 'utf8').matchAll(tag)].map((match) => ({
      place: relative(web, file),
      tag: match[0].replace(/\s+/g, ' '),
    })),
  );
}

describe('direction icons on right-to-left pages', () => {
  it('frame.css turns a marked icon round only on a right-to-left page', () => {
    const css = readFileSync(join(web, 'shell/styles/frame.css'), 'utf8');
    expect(css).toMatch(/\[dir='rtl'\] \.rtl-mirror \{\s*transform: scaleX\(-1\);/);
  });

  it('marks every drawn direction icon to turn round', () => {
    const icons = drawnDirectionIcons();
    // The quit button and the calendar's arrows at least: an empty scan would prove nothing.
    expect(icons.map((icon) => icon.place)).toEqual(
      expect.arrayContaining(['shell/settings/SettingsPage.tsx', 'tasks/calendar/TaskCalendar.tsx']),
    );
    expect(icons.filter((icon) => !/className="[^"]*\brtl-mirror\b/.test(icon.tag))).toEqual([]);
  });
});
