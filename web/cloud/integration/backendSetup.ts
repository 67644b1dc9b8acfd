// Starts the built backend for the client's integration tests: one server
// with a fresh PostgreSQL cluster of its own, and two more instances on other
// loopback ports over the same database, all serving HTTPS with a throwaway
// certificate and the test switch on. The binary comes from QUILLORA_SERVER,
// else ../build/backend/quillora-server.

import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { createHmac, randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { TestProject } from 'vitest/node';
import { nodeHttpsFetch } from './nodeTransport';

export interface BackendInfo {
  /** https origins of the three instances, the first owning the cluster. */
  origins: string[];
  anonKey: string;
  /** The test certificate, to trust. */
  ca: string;
}

declare module 'vitest' {
  export interface ProvidedContext {
    backend: BackendInfo;
  }
}

const START_TIMEOUT_MS = 120_000;

function serverBinary(): string {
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

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() =>
        typeof address === 'object' && address ? done(address.port) : fail(new Error('no port')),
      );
    });
  });
}

function base64url(data: string | Buffer): string {
  return Buffer.from(data).toString('base64url');
}

/** The anonymous key: an HS256 token of the anonymous role, signed with the servers' secret. */
function anonKeyFor(secret: string): string {
  const now = Math.floor(Date.now() / 1000);
  const input = `${base64url('{"alg":"HS256","typ":"JWT"}')}.${base64url(
    JSON.stringify({ iss: 'quillora', role: 'anon', iat: now, exp: now + 10 * 365 * 86_400 }),
  )}`;
  return `${input}.${base64url(createHmac('sha256', secret).update(input).digest())}`;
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

interface Instance {
  child: ChildProcess;
  log: string[];
  exited: Promise<void>;
}

function startInstance(binary: string, env: Record<string, string>): Instance {
  const child = spawn(binary, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const log: string[] = [];
  child.stdout?.on('data', (chunk: Buffer) => log.push(chunk.toString()));
  child.stderr?.on('data', (chunk: Buffer) => log.push(chunk.toString()));
  const exited = new Promise<void>((done) => child.once('exit', () => done()));
  return { child, log, exited };
}

async function waitUntilServing(instance: Instance, origin: string, ca: string): Promise<void> {
  const fetch = nodeHttpsFetch(ca);
  const deadline = Date.now() + START_TIMEOUT_MS;
  while (Date.now() < deadline) {
    if (instance.child.exitCode !== null) {
      throw new Error(
        `the backend at ${origin} exited with ${instance.child.exitCode}:\n${instance.log.join('')}`,
      );
    }
    try {
      const response = await fetch(`${origin}/auth/v1/health`, { method: 'GET' });
      await response.text();
      if (response.status < 500) return;
    } catch {
      // not listening yet
    }
    await new Promise((done) => setTimeout(done, 200));
  }
  throw new Error(
    `the backend at ${origin} did not start within ${START_TIMEOUT_MS} ms:\n${instance.log.join('')}`,
  );
}

async function stop(instance: Instance): Promise<void> {
  if (instance.child.exitCode !== null || instance.child.signalCode !== null) return;
  instance.child.kill('SIGTERM');
  const killed = setTimeout(() => instance.child.kill('SIGKILL'), 30_000);
  await instance.exited;
  clearTimeout(killed);
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const binary = serverBinary();
  const folder = mkdtempSync(join(tmpdir(), 'quillora-backend-'));
  const instances: Instance[] = [];
  const teardown = async () => {
    for (const instance of instances.slice().reverse()) await stop(instance);
    rmSync(folder, { recursive: true, force: true });
  };
  try {
    const { cert, key } = makeCertificate(folder);
    const ca = readFileSync(cert, 'utf8');
    const secret = randomBytes(32).toString('hex');
    const ports = [await freePort(), await freePort(), await freePort()];
    const origins = ports.map((port) => `https://127.0.0.1:${port}`);
    const common = {
      QUILLORA_LISTEN_ADDRESS: '127.0.0.1',
      QUILLORA_TLS_CERT: cert,
      QUILLORA_TLS_KEY: key,
      QUILLORA_JWT_SECRET: secret,
      QUILLORA_TEST_SWITCH: '1',
    };
    const dataDir = join(folder, 'data-0');
    instances.push(
      startInstance(binary, { ...common, QUILLORA_DATA_DIR: dataDir, QUILLORA_PORT: String(ports[0]) }),
    );
    await waitUntilServing(instances[0], origins[0], ca);
    const database = `host=${join(dataDir, 'run')} user=postgres dbname=quillora`;
    for (let i = 1; i < 3; i++) {
      instances.push(
        startInstance(binary, {
          ...common,
          QUILLORA_DATA_DIR: join(folder, `data-${i}`),
          QUILLORA_PORT: String(ports[i]),
          QUILLORA_DATABASE_URL: database,
        }),
      );
    }
    await Promise.all(
      instances.slice(1).map((instance, i) => waitUntilServing(instance, origins[i + 1], ca)),
    );
    project.provide('backend', { origins, anonKey: anonKeyFor(secret), ca });
  } catch (error) {
    await teardown();
    throw error;
  }
  return teardown;
}
