// Starts the built backend for the client's integration tests: one server
// with a fresh PostgreSQL cluster of its own, and two more instances on other
// loopback ports over the same database, all serving HTTPS with a throwaway
// certificate and the test switch on. The binary comes from QUILLORA_SERVER,
// else ../build/backend/quillora-server; QUILLORA_TEST_DATABASE_URL, when set,
// names a PostgreSQL server to use instead of a cluster of the server's own.

import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { TestProject } from 'vitest/node';
import { nodeHttpsFetch } from './nodeTransport';
import { STAND_IN_KEY, startAiStandIn } from './aiStandIn';

export interface BackendInfo {
  /** https origins of the three instances, the first owning the cluster. */
  origins: string[];
  anonKey: string;
  /** The test certificate, to trust. */
  ca: string;
  /** A fourth instance over the same database that wants new addresses confirmed before sign-in. */
  confirmOrigin: string;
  /** The scripted AI service the proxies of every instance forward to. */
  aiStandIn: string;
  /** A connection string of the database, for the few tests that set up a state no client can make. */
  databaseUrl: string;
  /** The settings every instance shares (database, secret, storage, certificate): tests start more with them. */
  instanceEnv: Record<string, string>;
}

declare module 'vitest' {
  export interface ProvidedContext {
    backend: BackendInfo;
  }
}

const START_TIMEOUT_MS = 120_000;

export function serverBinary(): string {
  const path = resolve(
    process.env.QUILLORA_SERVER ?? resolve(import.meta.dirname, '../../../build/backend/quillora-server'),
  );
  if (!existsSync(path)) {
    throw new Error(
      `The backend binary ${path} does not exist: build it (cmake --build build --target quillora-server) ` +
        'or point QUILLORA_SERVER at it. The cloud client integration tests need a running server.',
    );
  }
  return path;
}

function makeCertificate(folder: string): { cert: string; key: string } {
  const cert = join(folder, 'cert.pem');
  const key = join(folder, 'key.pem');
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'ec',
      '-pkeyopt',
      'ec_paramgen_curve:prime256v1',
      '-nodes',
      '-days',
      '2',
      '-subj',
      '/CN=127.0.0.1',
      '-addext',
      'subjectAltName=IP:127.0.0.1',
      '-keyout',
      key,
      '-out',
      cert,
    ],
    { stdio: 'ignore' },
  );
  return { cert, key };
}

export interface Instance {
  child: ChildProcess;
  log: string[];
  exited: Promise<void>;
}

export function startInstance(binary: string, env: Record<string, string>): Instance {
  const child = spawn(binary, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const log: string[] = [];
  child.stdout?.on('data', (chunk: Buffer) => log.push(chunk.toString()));
  child.stderr?.on('data', (chunk: Buffer) => log.push(chunk.toString()));
  const exited = new Promise<void>((done) => child.once('exit', () => done()));
  return { child, log, exited };
}

/** Waits for the instance to write its port and answer its health path; answers its origin. */
export async function waitUntilServing(instance: Instance, dataDir: string, ca: string): Promise<string> {
  const fetch = nodeHttpsFetch(ca);
  const portFile = join(dataDir, 'server.port');
  const deadline = Date.now() + START_TIMEOUT_MS;
  while (Date.now() < deadline) {
    if (instance.child.exitCode !== null || instance.child.signalCode !== null) {
      throw new Error(
        `the backend in ${dataDir} exited with ${instance.child.exitCode ?? instance.child.signalCode}:\n${instance.log.join('')}`,
      );
    }
    const port = existsSync(portFile) ? readFileSync(portFile, 'utf8').trim() : '';
    if (port !== '') {
      const origin = `https://127.0.0.1:${port}`;
      try {
        const response = await fetch(`${origin}/auth/v1/health`, { method: 'GET' });
        await response.text();
        if (response.status === 200) return origin;
      } catch {
        // not listening yet
      }
    }
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error(
    `the backend in ${dataDir} did not start within ${START_TIMEOUT_MS} ms:\n${instance.log.join('')}`,
  );
}

export async function stop(instance: Instance): Promise<void> {
  if (instance.child.exitCode !== null || instance.child.signalCode !== null) return;
  instance.child.kill('SIGTERM');
  const killed = setTimeout(() => instance.child.kill('SIGKILL'), 30_000);
  await instance.exited;
  clearTimeout(killed);
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const binary = serverBinary();
  const folder = mkdtempSync(join(tmpdir(), 'quillora-client-'));
  // When run as root the cluster runs as the unprivileged postgres user, who must pass through.
  chmodSync(folder, 0o711);
  const instances: Instance[] = [];
  const standIn = await startAiStandIn();
  const teardown = async () => {
    for (const instance of instances.slice().reverse()) await stop(instance);
    await standIn.close();
    rmSync(folder, { recursive: true, force: true });
  };
  try {
    const { cert, key } = makeCertificate(folder);
    const ca = readFileSync(cert, 'utf8');
    const secret = randomBytes(32).toString('hex');
    const common = {
      QUILLORA_LISTEN_ADDRESS: '127.0.0.1',
      QUILLORA_PORT: '0',
      QUILLORA_TLS_CERT: cert,
      QUILLORA_TLS_KEY: key,
      QUILLORA_JWT_SECRET: secret,
      QUILLORA_TEST_SWITCH: '1',
      QUILLORA_AI_URL: `${standIn.origin}/v1`,
      QUILLORA_AI_KEY: STAND_IN_KEY,
      QUILLORA_AI_MODEL: 'stand-in-chat',
      QUILLORA_AI_VISION_MODEL: 'stand-in-vision',
      QUILLORA_ASR_URL: `${standIn.origin}/v1`,
      QUILLORA_ASR_KEY: STAND_IN_KEY,
      // Objects in the database, so that every instance serves every object.
      QUILLORA_STORAGE: 'database',
    };
    const dataDirs = [0, 1, 2, 3].map((i) => join(folder, `data-${i}`));
    // A PostgreSQL server of one's own when QUILLORA_TEST_DATABASE_URL names one, else the first instance's cluster.
    const external = process.env.QUILLORA_TEST_DATABASE_URL ?? '';
    const own: Record<string, string> = external === '' ? {} : { QUILLORA_DATABASE_URL: external };
    instances.push(startInstance(binary, { ...common, ...own, QUILLORA_DATA_DIR: dataDirs[0] }));
    const first = await waitUntilServing(instances[0], dataDirs[0], ca);
    // The other two share that database (and the signing secret), as relays of one backend do.
    const database = external || `host=${join(dataDirs[0], 'run')} user=postgres dbname=quillora`;
    for (const dataDir of dataDirs.slice(1)) {
      const confirm: Record<string, string> = dataDir === dataDirs[3] ? { QUILLORA_EMAIL_CONFIRMATION: '1' } : {};
      instances.push(
        startInstance(binary, { ...common, ...confirm, QUILLORA_DATA_DIR: dataDir, QUILLORA_DATABASE_URL: database }),
      );
    }
    const others = await Promise.all([1, 2, 3].map((i) => waitUntilServing(instances[i], dataDirs[i], ca)));
    const anonKey = readFileSync(join(dataDirs[0], 'anon_key'), 'utf8').trim();
    project.provide('backend', {
      origins: [first, others[0], others[1]],
      anonKey,
      ca,
      confirmOrigin: others[2],
      aiStandIn: standIn.origin,
      databaseUrl: database,
      instanceEnv: { ...common, QUILLORA_DATABASE_URL: database },
    });
  } catch (error) {
    await teardown();
    throw error;
  }
  return teardown;
}
