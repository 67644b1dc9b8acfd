// Shares the English content.
export { default } from './en';
