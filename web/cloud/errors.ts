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

/** Why no request could be sent: the server is missing, unconfirmed, changed or silent. */
export type ServerProblem = 'none' | 'unconfirmed' | 'changed' | 'unreachable';

export class DesktopCloudError extends Error {
  override readonly name = 'DesktopCloudError';
  readonly code: CloudErrorCode;
  /** The HTTP status that caused it, or 0. */
  readonly status: number;
  readonly storage?: StorageFailure;
  /** On a `server` failure before anything was sent: what is wrong with the server setting. */
  readonly server?: ServerProblem;

  constructor(code: CloudErrorCode, status = 0, storage?: StorageFailure, server?: ServerProblem) {
    super(code);
    this.code = code;
    this.status = status;
    if (storage) this.storage = storage;
    if (server) this.server = server;
  }
}

export function cloudError(code: CloudErrorCode, status = 0, storage?: StorageFailure): DesktopCloudError {
  return new DesktopCloudError(code, status, storage);
}

/** The `server` failure of a request that found no usable server. */
export function serverProblem(problem: ServerProblem): DesktopCloudError {
  return new DesktopCloudError('server', 0, undefined, problem);
}

export function isCloudError(value: unknown, code?: CloudErrorCode): value is DesktopCloudError {
  return value instanceof DesktopCloudError && (code === undefined || value.code === code);
}

/** The code of any failure, foreign ones counted as `fallback`. */
export function cloudErrorCode(value: unknown, fallback: CloudErrorCode): CloudErrorCode {
  return value instanceof DesktopCloudError ? value.code : fallback;
}
