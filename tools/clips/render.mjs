#!/usr/bin/env node
// Renders the settings page's walkthrough clips with ffmpeg: for each topic an
// eight-second, 720 × 460, silent H.264 clip of a drawn planner window, with
// the topic's first step shown from 0 s and its second from 4 s. The "mac" and
// "win" file of a topic are the same clip.
//   node tools/clips/render.mjs
import { execFileSync } from "node:child_process";
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { topics } from "./scenes.mjs";

const root = resolve(import.meta.dirname, "../..");
const outDir = join(root, "web/assets/static/tutorials");
const fonts = "/usr/share/fonts/truetype/noto";
const W = 720;
const H = 460;
const FPS = 24;
const SECONDS = 8;

const work = mkdtempSync(join(tmpdir(), "clips-"));
mkdirSync(outDir, { recursive: true });

function enable(item) {
  if (item.from === undefined && item.to === undefined) return "";
  return `:enable='between(t,${item.from ?? 0},${item.to ?? SECONDS})'`;
}

function filterFor(topic) {
  let textCount = 0;
  const parts = [];
  for (const item of topic.scene) {
    if (item.kind === "box") {
      parts.push(
        `drawbox=x='${item.x}':y='${item.y}':w='${item.w}':h='${item.h}':color=${item.color}:t=fill${enable(item)}`,
      );
    } else {
      const file = join(work, `${topic.id}-${textCount++}.txt`);
      writeFileSync(file, item.text);
      const face = item.bold ? "NotoSans-Bold.ttf" : "NotoSans-Regular.ttf";
      parts.push(
        `drawtext=fontfile=${join(fonts, face)}:textfile=${file}:x='${item.x}':y='${item.y}':fontsize=${item.size ?? 13}:fontcolor=${item.color ?? "0x262626"}${enable(item)}`,
      );
    }
  }
  return `[0:v]${parts.join(",")},format=yuv420p[out]`;
}

for (const topic of topics) {
  const script = join(work, `${topic.id}.filter`);
  writeFileSync(script, filterFor(topic));
  const first = join(outDir, `desktop-mac-${topic.id}.mp4`);
  execFileSync("ffmpeg", [
    "-loglevel",
    "error",
    "-y",
    "-f",
    "lavfi",
    "-i",
    `color=c=0xf5f4f0:s=${W}x${H}:r=${FPS}:d=${SECONDS}`,
    "-filter_complex_script",
    script,
    "-map",
    "[out]",
    "-an",
    "-c:v",
    "libx264",
    "-preset",
    "veryslow",
    "-tune",
    "animation",
    "-crf",
    "30",
    "-profile:v",
    "main",
    "-g",
    String(FPS * 2),
    "-frames:v",
    String(FPS * SECONDS),
    "-movflags",
    "+faststart",
    "-map_metadata",
    "-1",
    "-fflags",
    "+bitexact",
    "-flags:v",
    "+bitexact",
    first,
  ]);
  copyFileSync(first, join(outDir, `desktop-win-${topic.id}.mp4`));
}
rmSync(work, { recursive: true, force: true });
console.log(`rendered ${topics.length * 2} clips to ${outDir}`);
