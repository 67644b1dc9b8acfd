// Shares the Traditional Chinese content.
export { default } from './zh-TW';
