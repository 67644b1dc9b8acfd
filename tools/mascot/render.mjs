#!/usr/bin/env node
// Renders every mood of the mascot in both themes to 384 × 384 transparent
// PNGs in web/assets/mascot/<theme>/<mood>.png with rsvg-convert (librsvg2-bin).
//   node tools/mascot/render.mjs [--svg <folder>]   (--svg also keeps the SVGs)
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { mascotSvg, moods } from "./drawing.mjs";

const root = resolve(import.meta.dirname, "../..");
const outDir = join(root, "web/assets/mascot");
const svgArg = process.argv.indexOf("--svg");
const keepSvg = svgArg >= 0 ? resolve(process.argv[svgArg + 1]) : null;
const work = keepSvg ?? mkdtempSync(join(tmpdir(), "mascot-"));

for (const theme of ["light", "dark"]) {
  mkdirSync(join(outDir, theme), { recursive: true });
  mkdirSync(join(work, theme), { recursive: true });
  for (const mood of moods) {
    const svgPath = join(work, theme, `${mood}.svg`);
    writeFileSync(svgPath, mascotSvg(mood, theme));
    execFileSync("rsvg-convert", [
      "--width",
      "384",
      "--height",
      "384",
      "--format",
      "png",
      "--output",
      join(outDir, theme, `${mood}.png`),
      svgPath,
    ]);
  }
}
if (!keepSvg) rmSync(work, { recursive: true, force: true });
console.log(`rendered ${moods.length * 2} pictures to ${outDir}`);
