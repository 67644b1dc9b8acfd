// The cloud client over the project's own backend as other folders' suites
// take it (run by vitest.backend.config.ts, whose global set-up starts the
// backend): the harness and the devices of one user that sync with it.

export * from './harness';
export type { CloudFetch } from '../types';
export {
  accountOf,
  openDevice,
  passwordSession,
  registerUser,
  type Device,
  type DeviceBackend,
} from '../sync/testing/devices';
