// Account documents: the model, the journal and the sync passes.

export * from './types';
export * from './errors';
export * from './values';
export * from './wishlist';
export * from './account';
export * from './journal';
export * from './remote';
export * from './pass';
