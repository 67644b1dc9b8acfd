// Shares the Spanish content.
export { default } from './es-ES';
