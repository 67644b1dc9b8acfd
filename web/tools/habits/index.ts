// Habits: check-in arithmetic and the habits and wishlist panel.

export * from './habits';
export { HabitsWishlistPanel, type HabitsWishlistPanelProps } from './HabitsWishlistPanel';
export { HabitsWishlistModule, type HabitsWishlistModuleProps } from './HabitsWishlistModule';
