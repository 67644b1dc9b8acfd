// The wishlist as the account documents store and merge it: every copy is
// cleaned the same way, one record per id (the later update wins, a later
// element on a tie), newest first. Deletions travel as `deletedAt`.

export const wishCategories = ['experience', 'purchase', 'travel', 'skill', 'relationship', 'other'] as const;
const EPOCH_ISO = '1970-01-01T00:00:00.000Z';

export interface WishPhoto {
  id: string;
  fileName: string;
  mimeType: string;
  sizeBytes?: number;
  storagePath?: string;
  remoteUri?: string;
  localUri?: string;
  createdAt?: string;
}

export interface Wish {
  id: string;
  title: string;
  note?: string;
  category?: (typeof wishCategories)[number];
  targetCostMinor?: number;
  currency?: string;
  photos?: WishPhoto[];
  convertedGoalId?: string;
  fulfilledAt?: string;
  archivedAt?: string;
  deletedAt?: string;
  createdAt: string;
  updatedAt: string;
}

type Obj = Record<string, unknown>;
const isObj = (value: unknown): value is Obj =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const trimmed = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : undefined);
const nonEmpty = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);

export function normalizeWishPhotos(value: unknown): WishPhoto[] {
  const photos: WishPhoto[] = [];
  const seen = new Set<string>();
  for (const entry of Array.isArray(value) ? value : []) {
    if (!isObj(entry)) continue;
    const id = trimmed(entry.id);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    const photo: WishPhoto = {
      id,
      fileName: trimmed(entry.fileName) ?? `${id}.jpg`,
      mimeType: trimmed(entry.mimeType) ?? 'image/jpeg',
    };
    if (typeof entry.sizeBytes === 'number' && Number.isFinite(entry.sizeBytes))
      photo.sizeBytes = entry.sizeBytes;
    for (const key of ['storagePath', 'remoteUri', 'localUri', 'createdAt'] as const) {
      const text = trimmed(entry[key]);
      if (text) photo[key] = text;
    }
    photos.push(photo);
  }
  return photos;
}

export function normalizeWish(value: unknown): Wish | undefined {
  if (!isObj(value)) return undefined;
  const id = trimmed(value.id);
  const title = trimmed(value.title);
  if (!id || !title) return undefined;
  const createdAt = nonEmpty(value.createdAt) ?? EPOCH_ISO;
  const wish: Wish = { id, title, createdAt, updatedAt: nonEmpty(value.updatedAt) ?? createdAt };
  const note = trimmed(value.note);
  if (note) wish.note = note;
  if (wishCategories.includes(value.category as Wish['category'] & string))
    wish.category = value.category as Wish['category'];
  if (
    typeof value.targetCostMinor === 'number' &&
    Number.isFinite(value.targetCostMinor) &&
    value.targetCostMinor >= 0
  )
    wish.targetCostMinor = Math.round(value.targetCostMinor);
  const currency = trimmed(value.currency);
  if (currency) wish.currency = currency.toUpperCase();
  const photos = normalizeWishPhotos(value.photos);
  if (photos.length) wish.photos = photos;
  const goal = trimmed(value.convertedGoalId);
  if (goal) wish.convertedGoalId = goal;
  for (const key of ['fulfilledAt', 'archivedAt', 'deletedAt'] as const) {
    const text = nonEmpty(value[key]);
    if (text) wish[key] = text;
  }
  return wish;
}

const timeOf = (text: string) => {
  const parsed = Date.parse(text);
  return Number.isFinite(parsed) ? parsed : 0;
};

export function normalizeWishlist(value: unknown): Wish[] {
  const byId = new Map<string, Wish>();
  for (const entry of Array.isArray(value) ? value : []) {
    const wish = normalizeWish(entry);
    if (!wish) continue;
    const existing = byId.get(wish.id);
    if (!existing || timeOf(wish.updatedAt) >= timeOf(existing.updatedAt)) {
      byId.delete(wish.id);
      byId.set(wish.id, wish);
    }
  }
  return [...byId.values()]
    .map((wish, order) => ({ wish, order }))
    .sort((a, b) => timeOf(b.wish.updatedAt) - timeOf(a.wish.updatedAt) || a.order - b.order)
    .map((entry) => entry.wish);
}

/** Local then remote through the same rule: on equal times the remote copy wins. */
export function mergeWishlists(local: unknown, remote: unknown): Wish[] {
  return normalizeWishlist([
    ...(Array.isArray(local) ? local : []),
    ...(Array.isArray(remote) ? remote : []),
  ]);
}
