// i18n-zh: inline-texts
// What the persona panel shows for the stored identifiers of style traits,
// mascot skins and accessories: the identifiers stay the stored values, the
// user reads these names.

import { localizeZh } from '../../i18n';

type Pair = readonly [zh: string, en: string];

const TRAITS: Readonly<Record<string, Pair>> = {
  directness: ['直接', 'Directness'],
  warmth: ['溫暖', 'Warmth'],
  brevity: ['簡潔', 'Brevity'],
  humor: ['幽默', 'Humor'],
  proactivity: ['主動', 'Proactivity'],
};

const SKINS: Readonly<Record<string, Pair>> = {
  default: ['預設', 'Default'],
  classic: ['經典', 'Classic'],
  matchaMochi: ['抹茶麻糬', 'Matcha mochi'],
  strawberryMochi: ['草莓麻糬', 'Strawberry mochi'],
  taroMochi: ['芋頭麻糬', 'Taro mochi'],
  sesameMochi: ['芝麻麻糬', 'Sesame mochi'],
  coffeeMochi: ['咖啡麻糬', 'Coffee mochi'],
  blueberryMochi: ['藍莓麻糬', 'Blueberry mochi'],
  sakura: ['櫻花', 'Sakura'],
  milkTea: ['奶茶', 'Milk tea'],
  lavender: ['薰衣草', 'Lavender'],
  nightSky: ['夜空', 'Night sky'],
  reindeer: ['麋鹿', 'Reindeer'],
  frost: ['霜雪', 'Frost'],
  sprout: ['嫩芽', 'Sprout'],
  soda: ['汽水', 'Soda'],
  maple: ['楓葉', 'Maple'],
  gold: ['金色', 'Gold'],
};

const ACCESSORIES: Readonly<Record<string, Pair>> = {
  santaHat: ['聖誕帽', 'Santa hat'],
  bunnyEars: ['兔耳朵', 'Bunny ears'],
  detectiveHat: ['偵探帽', 'Detective hat'],
  chefHat: ['廚師帽', 'Chef hat'],
  sunglasses: ['墨鏡', 'Sunglasses'],
  roundGlasses: ['圓框眼鏡', 'Round glasses'],
  redScarf: ['紅色圍巾', 'Red scarf'],
};

const GROUPS: Readonly<Record<string, Pair>> = {
  autonomy: ['自主程度', 'Autonomy'],
  rules: ['常駐規則', 'Standing rules'],
  skin: ['造型', 'Skin'],
  accessory: ['配件', 'Accessory'],
};

function labelOf(table: Readonly<Record<string, Pair>>, locale: string, id: string): string {
  if (!Object.prototype.hasOwnProperty.call(table, id)) return id;
  const [zh, en] = table[id];
  return /^zh/i.test(locale) ? localizeZh(locale, zh) : en;
}

export const traitLabel = (locale: string, id: string) => labelOf(TRAITS, locale, id);
export const skinLabel = (locale: string, id: string) => labelOf(SKINS, locale, id);
export const accessoryLabel = (locale: string, id: string) => labelOf(ACCESSORIES, locale, id);
export const personaGroupLabel = (locale: string, id: keyof typeof GROUPS) => labelOf(GROUPS, locale, id);
