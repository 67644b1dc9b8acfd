export { PageAttempt, retryingLazy } from './retryingLazy';
