#!/usr/bin/env node
// Draws the application icon from the mascot (tools/mascot/drawing.mjs): Pemby
// at rest on a rounded teal tile. Writes the scalable icon and the PNG sizes a
// Linux desktop asks for, rendered with rsvg-convert (librsvg2-bin):
//   icons/icon.svg, icons/icon.png (512 × 512)
//   icons/hicolor/<n>x<n>/apps/com.quillora.desktop.png for n in 16 … 512
//   icons/hicolor/scalable/apps/com.quillora.desktop.svg
//   node tools/icon/render.mjs
// Sizes up to 32 use a tighter drawing: the tile fills the square and the
// mascot is drawn larger, so that the face still reads at 16 pixels.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { mascotSvg } from "../mascot/drawing.mjs";

const root = resolve(import.meta.dirname, "../..");
const iconsDir = join(root, "icons");
const name = "com.quillora.desktop";
const sizes = [16, 22, 24, 32, 48, 64, 128, 256, 512];

// The mascot's drawing without its own <svg> element (view box 0 0 120 120).
const mascot = mascotSvg("idle", "light")
  .replace(/^[\s\S]*?viewBox="0 0 120 120">/, "")
  .replace(/<\/svg>\s*$/, "");

function iconSvg({ small }) {
  const tile = small ? { x: 2, r: 22 } : { x: 8, r: 26 };
  const size = 128 - 2 * tile.x;
  const place = small ? "translate(-3 0) scale(1.1)" : "translate(10 8) scale(0.9)";
  return (
    `<?xml version="1.0" encoding="UTF-8"?>\n` +
    `<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">` +
    `<defs><linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">` +
    `<stop offset="0" stop-color="#5eead4"/><stop offset="1" stop-color="#0f766e"/></linearGradient>` +
    `<clipPath id="inside"><rect x="${tile.x}" y="${tile.x}" width="${size}" height="${size}" rx="${tile.r}"/></clipPath></defs>` +
    `<rect x="${tile.x}" y="${tile.x}" width="${size}" height="${size}" rx="${tile.r}" fill="url(#tile)"/>` +
    `<g clip-path="url(#inside)"><g transform="${place}">${mascot}</g></g>` +
    `</svg>\n`
  );
}

function render(svgPath, size, out) {
  execFileSync("rsvg-convert", ["--width", String(size), "--height", String(size), "--format", "png", "--output", out, svgPath]);
}

const work = mkdtempSync(join(tmpdir(), "icon-"));
try {
  const full = iconSvg({ small: false });
  const smallPath = join(work, "small.svg");
  const fullPath = join(iconsDir, "icon.svg");
  mkdirSync(iconsDir, { recursive: true });
  writeFileSync(fullPath, full);
  writeFileSync(smallPath, iconSvg({ small: true }));
  const scalable = join(iconsDir, "hicolor/scalable/apps");
  mkdirSync(scalable, { recursive: true });
  writeFileSync(join(scalable, `${name}.svg`), full);
  for (const size of sizes) {
    const dir = join(iconsDir, `hicolor/${size}x${size}/apps`);
    mkdirSync(dir, { recursive: true });
    render(size <= 32 ? smallPath : fullPath, size, join(dir, `${name}.png`));
  }
  render(fullPath, 512, join(iconsDir, "icon.png"));
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(`rendered the icon in ${sizes.length} sizes and as SVG to ${iconsDir}`);
