// The parcel controller fails with the cloud client's one error type, so the
// page maps every failure, its own and the transport's, through one table.

// The cloud folder has no index yet and the error type is all this folder takes from it.
// eslint-disable-next-line no-restricted-imports
import { DesktopCloudError, type CloudErrorCode } from '../../cloud/errors';

export { DesktopCloudError };
export type { CloudErrorCode };

export function parcelError(code: CloudErrorCode): DesktopCloudError {
  return new DesktopCloudError(code);
}

export function isParcelErrorCode(error: unknown, code: CloudErrorCode): boolean {
  return error instanceof DesktopCloudError && error.code === code;
}
