import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { mascotMoods } from './mascot';

// The committed media files: the mascot's pictures and the walkthrough clips.

const assets = resolve(import.meta.dirname, '../../assets');

interface PngInfo {
  width: number;
  height: number;
  bitDepth: number;
  colorType: number;
  /** RGBA of the top-left pixel. */
  corner: number[];
}

function readPng(file: string): PngInfo {
  const data = readFileSync(file);
  expect(data.subarray(0, 8).toString('hex')).toBe('89504e470d0a1a0a');
  let offset = 8;
  let info: Omit<PngInfo, 'corner'> | null = null;
  const idat: Buffer[] = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      info = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        bitDepth: body[8],
        colorType: body[9],
      };
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  if (!info) throw new Error(`${file} has no header`);
  // Every filter predicts the first pixel of the first row from zeros, so its bytes are stored as they are.
  const raw = inflateSync(Buffer.concat(idat));
  return { ...info, corner: [...raw.subarray(1, 5)] };
}

describe('mascot pictures', () => {
  it.each(['light', 'dark'])('the %s set holds one 384 × 384 transparent RGBA picture per mood', (theme) => {
    const folder = join(assets, 'mascot', theme);
    expect(readdirSync(folder).sort()).toEqual(mascotMoods.map((mood) => `${mood}.png`).sort());
    for (const mood of mascotMoods) {
      const png = readPng(join(folder, `${mood}.png`));
      expect({ mood, ...png }).toEqual({
        mood,
        width: 384,
        height: 384,
        bitDepth: 8,
        colorType: 6,
        corner: [0, 0, 0, 0],
      });
    }
  });

  it('draws every mood differently, and each mood differently in the dark', () => {
    const digests = new Set<string>();
    for (const theme of ['light', 'dark']) {
      for (const mood of mascotMoods)
        digests.add(readFileSync(join(assets, 'mascot', theme, `${mood}.png`)).toString('base64'));
    }
    expect(digests.size).toBe(mascotMoods.length * 2);
  });
});

const topics = [
  'tasks',
  'parcel',
  'expenses',
  'calendar',
  'goals',
  'zorvi',
  'mood',
  'friends',
  'sync',
  'shortcuts',
];

describe('walkthrough clips', () => {
  const folder = join(assets, 'static', 'tutorials');

  it('has a mac and a win clip of the same content for each of the ten topics', () => {
    const expected = topics.flatMap((t) => [`desktop-mac-${t}.mp4`, `desktop-win-${t}.mp4`]).sort();
    expect(readdirSync(folder).sort()).toEqual(expected);
    for (const topic of topics) {
      const mac = readFileSync(join(folder, `desktop-mac-${topic}.mp4`));
      expect(mac.equals(readFileSync(join(folder, `desktop-win-${topic}.mp4`))), topic).toBe(true);
    }
  });

  it.each(topics)('%s is a silent 720 × 460 H.264 clip of exactly 8 seconds', (topic) => {
    const probe = JSON.parse(
      execFileSync(
        'ffprobe',
        [
          '-v',
          'error',
          '-print_format',
          'json',
          '-show_streams',
          '-show_format',
          join(folder, `desktop-win-${topic}.mp4`),
        ],
        {
          encoding: 'utf8',
        },
      ),
    ) as {
      streams: { codec_type: string; codec_name: string; width: number; height: number }[];
      format: { duration: string };
    };
    expect(probe.streams.map((s) => s.codec_type)).toEqual(['video']);
    const [video] = probe.streams;
    expect([video.codec_name, video.width, video.height]).toEqual(['h264', 720, 460]);
    expect(Number(probe.format.duration)).toBeCloseTo(8, 2);
  });
});
