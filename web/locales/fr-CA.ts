// Shares the French content.
export { default } from './fr-FR';
