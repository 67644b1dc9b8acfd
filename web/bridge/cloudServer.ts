// The cloud server as the host keeps it: a setting read at run time, with the
// one certificate the user confirmed for it. Outside the desktop host there
// is no such setting (the browser preview talks to the build's server).

import { invokeCommand, listen, type UnlistenFn } from './commands';

export interface StoredCloudServer {
  /** The chosen server's origin, or null when none is chosen. */
  url: string | null;
  /** The SHA-256 fingerprint of the certificate the user confirmed for it, or null. */
  fingerprint: string | null;
  /** Whether the choice is stored (false: chosen for this run only). */
  stored: boolean;
  /** The origin of the server the README starts on this computer, tried when none is chosen. */
  local: string;
}

/** What the host found at an address. */
export interface CloudServerCheck {
  url: string;
  /** Null when the server did not answer. */
  certificate: {
    /** trusted: a system authority vouches for it; confirmed: the one the user confirmed; unknown: neither;
     *  changed: another than the confirmed one; none: plain http on loopback. */
    state: 'trusted' | 'confirmed' | 'unknown' | 'changed' | 'none';
    fingerprint: string | null;
    confirmed: string | null;
  } | null;
  /** Present only when the server answered its info endpoint. */
  info: { name: string; version: string; anonKey: string } | null;
  /** Present when the server did not answer at all (silent) or not as this program's server (foreign). */
  problem?: 'silent' | 'foreign';
}

export function readCloudServer(): Promise<StoredCloudServer> {
  return invokeCommand<StoredCloudServer>('read_cloud_server');
}

/** Rejects with the host's sentence when the address is refused. */
export function checkCloudServer(url: string): Promise<CloudServerCheck> {
  return invokeCommand<CloudServerCheck>('check_cloud_server', { url });
}

/**
 * Makes `url` the server (null: none). A fingerprint confirms a certificate the
 * last check saw there; `remember` stores the choice, else it holds for this run.
 */
export function setCloudServer(url: string | null, fingerprint: string | null, remember: boolean): Promise<void> {
  return invokeCommand<void>('set_cloud_server', { url, fingerprint, remember });
}

/**
 * Calls `handler` whenever the host could not fetch a file of the chosen
 * server (a picture) because the server did not answer or its certificate was
 * refused; the payload is the server's origin.
 */
export function onCloudServerUnanswered(handler: (origin: string) => void): Promise<UnlistenFn> {
  return listen<string>('desktop-cloud-server-unanswered', (event) => handler(event.payload));
}
