// The parcel controller fails with the cloud client's one error type, so the
// page maps every failure, its own and the transport's, through one table.

// The cloud folder has no index yet; its error type and the sentences for its codes are all this
// folder takes from it.
/* eslint-disable no-restricted-imports */
import { cloudErrorText } from '../../cloud/copy';
import { DesktopCloudError, type CloudErrorCode } from '../../cloud/errors';
/* eslint-enable no-restricted-imports */

export { cloudErrorText, DesktopCloudError };
export type { CloudErrorCode };

export function parcelError(code: CloudErrorCode): DesktopCloudError {
  return new DesktopCloudError(code);
}

export function isParcelErrorCode(error: unknown, code: CloudErrorCode): boolean {
  return error instanceof DesktopCloudError && error.code === code;
}
