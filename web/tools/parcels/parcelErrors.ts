// The parcel controller fails with the cloud client's one error type, so the
// page maps every failure, its own and the transport's, through one table.

// The cloud's error type and the sentences for its codes are all this folder takes from it.
import { cloudErrorText, DesktopCloudError, type CloudErrorCode } from '../../cloud';

export { cloudErrorText, DesktopCloudError };
export type { CloudErrorCode };

export function parcelError(code: CloudErrorCode): DesktopCloudError {
  return new DesktopCloudError(code);
}

export function isParcelErrorCode(error: unknown, code: CloudErrorCode): boolean {
  return error instanceof DesktopCloudError && error.code === code;
}
