// The long convergence run: script after script of random edits, faults and
// instance kills against three instances, each script from the next seed,
// until the given minutes are up. Prints edits per minute and the faults
// injected; a script whose devices do not converge ends the run with its
// seed and the shortest failing edit log found.
//
//   bench/soak.sh --minutes N --seed S

import { afterAll, beforeAll, expect, inject, it } from 'vitest';
import { nodeHttpsFetch } from '../../cloud/integration/nodeTransport';
import { startCluster, type Cluster } from '../../cloud/integration/cluster';
import { describeStep, generateScript, runScript, shrink, type RunBackend, type Step } from '../testing/convergence';
import { registerUser } from '../../cloud/sync/testing/devices';

const backend = inject('backend');
const transport = nodeHttpsFetch(backend.ca);
const PASSWORD = 'correct horse battery';
const MINUTES = Number(process.env.QUILLORA_SOAK_MINUTES ?? 10);
const FIRST_SEED = Number(process.env.QUILLORA_SOAK_SEED ?? 1);
const STEPS = 400;

let cluster: Cluster;
beforeAll(async () => {
  cluster = await startCluster(backend.instanceEnv, backend.ca, 3);
});
afterAll(async () => {
  await cluster?.stop();
});

const runBackend = (): RunBackend => ({
  api: (origin) => ({ origin, anonKey: backend.anonKey, transport }),
  origins: cluster.origins,
  async injectFault(origin, fault) {
    const response = await transport(`${origin}/test/v1/faults`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(fault),
    });
    if (!response.ok) throw new Error(`fault ${JSON.stringify(fault)}: ${response.status} ${await response.text()}`);
  },
  async clearFaults() {
    await Promise.all(cluster.origins.map(async (origin) => (await transport(`${origin}/test/v1/faults`, { method: 'DELETE' })).text()));
  },
  restartEnded: () => cluster.restartEnded(),
});

let users = 0;
async function run(script: Step[]) {
  users += 1;
  const email = `soak-${process.pid}-${Date.now()}-${users}@example.test`;
  await registerUser(runBackend().api(cluster.origins[0]), email, PASSWORD);
  return runScript(script, { backend: runBackend(), email, password: PASSWORD, devices: 3 });
}

it(
  `soak for ${MINUTES} minutes from seed ${FIRST_SEED}`,
  async () => {
    const started = Date.now();
    let edits = 0;
    let faults = 0;
    let kills = 0;
    let scripts = 0;
    for (let seed = FIRST_SEED; Date.now() - started < MINUTES * 60_000; seed += 1) {
      const script = generateScript(seed, { steps: STEPS, devices: 3, instances: 3, burst: 520, kills: 0.2 });
      const result = await run(script);
      scripts += 1;
      edits += result.log.edits;
      faults += result.faults;
      kills += result.kills;
      if (result.problems.length > 0) {
        const shortest = await shrink(script, async (candidate) => (await run(candidate)).problems.length > 0, 40);
        console.error(
          [
            `seed ${seed} did not converge:`,
            ...result.problems.slice(0, 20),
            `shortest failing edit log (${shortest.length} of ${script.length} steps):`,
            ...shortest.map((step, i) => `  ${i + 1}. ${describeStep(step)}`),
          ].join('\n'),
        );
        expect(result.problems).toEqual([]);
      }
    }
    const minutes = (Date.now() - started) / 60_000;
    console.log(
      `soak: ${scripts} scripts (seeds ${FIRST_SEED}..${FIRST_SEED + scripts - 1}) in ${minutes.toFixed(1)} min: ` +
        `${(edits / minutes).toFixed(0)} edits per minute, ${faults} faults injected of which ${kills} ended an instance, ` +
        `all converged`,
    );
  },
  24 * 3_600_000,
);
