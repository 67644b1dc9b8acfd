// Backend instances a test owns over the shared database: it may end one with
// SIGKILL (through the test switch's kill fault) and start it again on the
// same port, so that a client's list of instances stays valid across a kill.

import { chmodSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serverBinary, startInstance, stop, waitUntilServing, type Instance } from './backendSetup';

export interface Cluster {
  origins: string[];
  /** Waits until every instance serves, starting those a fault ended again on their ports; answers how many. */
  restartEnded(): Promise<number>;
  /** Whether the instance at this index is running now. */
  running(index: number): boolean;
  stop(): Promise<void>;
}

export async function startCluster(env: Record<string, string>, ca: string, count: number): Promise<Cluster> {
  const folder = mkdtempSync(join(tmpdir(), 'quillora-cluster-'));
  chmodSync(folder, 0o711);
  const binary = serverBinary();
  const dataDirs = Array.from({ length: count }, (_, i) => join(folder, `data-${i}`));
  const instances: Instance[] = dataDirs.map((dataDir) => startInstance(binary, { ...env, QUILLORA_DATA_DIR: dataDir }));
  const ended = (instance: Instance) => instance.child.exitCode !== null || instance.child.signalCode !== null;
  let origins: string[];
  try {
    origins = await Promise.all(instances.map((instance, i) => waitUntilServing(instance, dataDirs[i], ca)));
  } catch (error) {
    for (const instance of instances) await stop(instance);
    rmSync(folder, { recursive: true, force: true });
    throw error;
  }
  const ports = origins.map((origin) => new URL(origin).port);
  return {
    origins,
    running: (index) => !ended(instances[index]),
    async restartEnded() {
      let restarted = 0;
      for (const [i, instance] of instances.entries()) {
        // One the kill fault is ending right now still answers its port for a moment: wait for
        // it to serve (it lives) or to exit (it is started again).
        if (!ended(instance)) {
          try {
            await waitUntilServing(instance, dataDirs[i], ca);
            continue;
          } catch (error) {
            if (!ended(instance)) throw error;
            await instance.exited;
          }
        }
        instances[i] = startInstance(binary, { ...env, QUILLORA_DATA_DIR: dataDirs[i], QUILLORA_PORT: ports[i] });
        const origin = await waitUntilServing(instances[i], dataDirs[i], ca);
        if (origin !== origins[i]) throw new Error(`instance ${i} came back on ${origin}, not ${origins[i]}`);
        restarted += 1;
      }
      return restarted;
    },
    async stop() {
      for (const instance of instances) await stop(instance);
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
