// The mascot's moods and the pictures drawn for each. Both tables hold URLs of
// separate image files, so no picture is fetched before a mascot is shown.

export const mascotMoods = [
  'idle',
  'happy',
  'thinking',
  'sleepy',
  'alert',
  'concerned',
  'excited',
  'sad',
  'angry',
  'cookieFeast',
  'streakLegend',
  'melt',
  'expenseShock',
  'plead',
  'cool',
  'cry',
  'goodnightBlanket',
  'celebrate',
] as const;

export type MascotMood = (typeof mascotMoods)[number];

const moodSet: ReadonlySet<string> = new Set(mascotMoods);

export function isMascotMood(value: unknown): value is MascotMood {
  return typeof value === 'string' && moodSet.has(value);
}

function table(files: Record<string, string>): Readonly<Record<MascotMood, string>> {
  const byMood = new Map<string, string>();
  for (const [path, url] of Object.entries(files)) {
    const name = path.slice(path.lastIndexOf('/') + 1, -'.png'.length);
    byMood.set(name, url);
  }
  const out = {} as Record<MascotMood, string>;
  for (const mood of mascotMoods) {
    const url = byMood.get(mood);
    if (url === undefined) throw new Error(`missing mascot picture: ${mood}`);
    out[mood] = url;
  }
  return Object.freeze(out);
}

export const mascotImagesLight = table(
  import.meta.glob<string>('../../assets/mascot/light/*.png', {
    eager: true,
    query: '?url',
    import: 'default',
  }),
);

export const mascotImagesDark = table(
  import.meta.glob<string>('../../assets/mascot/dark/*.png', {
    eager: true,
    query: '?url',
    import: 'default',
  }),
);

/** The picture for a mood; anything that is not one of the moods shows the idle art. */
export function mascotImageUrl(mood: string, dark: boolean): string {
  const images = dark ? mascotImagesDark : mascotImagesLight;
  return images[isMascotMood(mood) ? mood : 'idle'];
}
