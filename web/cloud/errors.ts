// The one error type of every cloud operation. Its message is the code, so a
// page that only logs the message still logs something it can map to a text.

export type CloudErrorCode =
  | 'accountChanged'
  | 'auth'
  | 'storage'
  | 'network'
  | 'timeout'
  | 'server'
  | 'format'
  | 'invalid'
  | 'conflict'
  | 'consent'
  | 'rateLimit'
  | 'emailTaken'
  | 'appleFailed'
  | 'appleReauth'
  | 'appleMismatch';

/** What an object-storage failure body said, each member as a string (empty when absent). */
export interface StorageFailure {
  statusCode: string;
  error: string;
  message: string;
}

export class DesktopCloudError extends Error {
  override readonly name = 'DesktopCloudError';
  readonly code: CloudErrorCode;
  /** The HTTP status that caused the failure, or 0. */
  readonly status: number;
  readonly storage?: StorageFailure;

  constructor(code: CloudErrorCode, status = 0, storage?: StorageFailure) {
    super(code);
    this.code = code;
    this.status = status;
    if (storage) this.storage = storage;
  }
}

export function cloudError(code: CloudErrorCode, status = 0, storage?: StorageFailure): DesktopCloudError {
  return new DesktopCloudError(code, status, storage);
}

export function isCloudError(value: unknown, code?: CloudErrorCode): value is DesktopCloudError {
  return value instanceof DesktopCloudError && (code === undefined || value.code === code);
}

/** The code of any failure, foreign ones counted as `fallback`. */
export function cloudErrorCode(value: unknown, fallback: CloudErrorCode): CloudErrorCode {
  return value instanceof DesktopCloudError ? value.code : fallback;
}
