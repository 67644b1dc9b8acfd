// The mascot's outfit as kept in the cloud preferences.

export interface Outfit {
  skin: string;
  accessory: string | null;
  accessories?: string[];
}

export const outfitSkins = [
  'default',
  'classic',
  'matchaMochi',
  'strawberryMochi',
  'taroMochi',
  'sesameMochi',
  'coffeeMochi',
  'blueberryMochi',
  'sakura',
  'milkTea',
  'lavender',
  'nightSky',
  'reindeer',
  'frost',
  'sprout',
  'soda',
  'maple',
  'gold',
] as const;

export const outfitAccessories = [
  'santaHat',
  'bunnyEars',
  'detectiveHat',
  'chefHat',
  'sunglasses',
  'roundGlasses',
  'redScarf',
] as const;

const NAME = /^[A-Za-z][A-Za-z0-9-]{0,31}$/;
const isName = (value: unknown): value is string => typeof value === 'string' && NAME.test(value);

export function isValidOutfit(value: unknown): value is Outfit {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const outfit = value as Record<string, unknown>;
  if (!isName(outfit.skin)) return false;
  if (outfit.accessory !== undefined && outfit.accessory !== null && !isName(outfit.accessory)) return false;
  if (
    outfit.accessories !== undefined &&
    (!Array.isArray(outfit.accessories) || outfit.accessories.length > 8 || !outfit.accessories.every(isName))
  )
    return false;
  return JSON.stringify(value).length <= 2000;
}

export function withSkin(outfit: unknown, skin: string): Outfit {
  const valid = isValidOutfit(outfit) ? outfit : null;
  return { ...(valid ?? {}), skin, accessory: valid?.accessory ?? null };
}

export function withAccessory(outfit: unknown, accessory: string | null): Outfit {
  const valid = isValidOutfit(outfit) ? outfit : null;
  const next: Outfit = { ...(valid ?? {}), skin: valid?.skin ?? 'default', accessory };
  delete next.accessories;
  return next;
}

/** The heading picture for a skin, always from the light art set. */
export function skinMood(skin: string): string {
  if (skin === 'classic') return 'cool';
  if (skin === 'gold') return 'celebrate';
  if (skin === 'soda') return 'cookieFeast';
  return 'idle';
}
