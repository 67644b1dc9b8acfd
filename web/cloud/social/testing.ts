// A signed-in client over the scripted transport for the social members' tests.

import type { DesktopCloudClient } from '../client';
import { DesktopCloudError } from '../errors';
import { BACKEND, USER_A, sessionFor, signedInDocument, testClient } from '../testing/fixtures';
import { manualClock, scriptedTransport, type RecordedCall, type Step } from '../testing/scriptedTransport';

export function signedInClient(...steps: Step[]) {
  const clock = manualClock();
  const transport = scriptedTransport(...steps);
  const client: DesktopCloudClient = testClient({ transport, clock, document: signedInDocument(USER_A) });
  client.core.session = sessionFor(USER_A);
  client.publish({ user: client.core.session.user });
  return { client, transport, clock };
}

/** Method and path of a call with the query decoded, as the backend reads it. */
export const route = (call: RecordedCall) =>
  `${call.method} ${decodeURIComponent(call.url.slice(BACKEND.length))}`;

export const bodyOf = (call: RecordedCall) => JSON.parse(call.body!) as Record<string, unknown>;

export function codeOf(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => 'resolved',
    (error: unknown) => (error instanceof DesktopCloudError ? error.code : `foreign: ${String(error)}`),
  );
}

/** Another user id for each number. */
export const userNumber = (n: number) => `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;
