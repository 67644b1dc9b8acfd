// The wishlist: its records (normalised and merged by the cloud client's account
// documents, re-exported here) and its photos.

export {
  mergeWishlists,
  normalizeWish,
  normalizeWishlist,
  normalizeWishPhotos,
  wishCategories,
} from '../../cloud';
export type { Wish, WishPhoto } from '../../cloud';
export * from './wishPhotos';
export { WishlistTab, type WishPhotoCloud } from './WishlistTab';
