// The animation features, fetched the first time a button is drawn so that they
// stay out of the first chunk.
export { domAnimation as default } from 'motion/react';
