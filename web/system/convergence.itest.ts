// Three devices of one user edit at random against three instances of the
// backend that lose answers, fail, ask for a new token, stall, drop
// connections and die, then sync until quiet and must hold one state that
// loses nothing but what a later edit overwrote. The seed is fixed so that a
// failure here is a failure everywhere; the long run is the soak command
// (bench/soak.sh).

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  describeStep,
  generateScript,
  runScript,
  shrink,
  type RunBackend,
  type Step,
} from './testing/convergence';
import { registerUser } from '../cloud/sync/testing/devices';
import { startCluster, type Cluster } from '../cloud/integration/cluster';
import { PASSWORD, backend, injectFault, transport, uniqueEmail } from '../cloud/integration/harness';

export const CI_SEED = Number(process.env.QUILLORA_CONVERGENCE_SEED ?? 55);
const DEVICES = 3;
const STEPS = Number(process.env.QUILLORA_CONVERGENCE_STEPS ?? 200);

let cluster: Cluster;

beforeAll(async () => {
  cluster = await startCluster(backend.instanceEnv, backend.ca, 3);
});

afterAll(async () => {
  await cluster?.stop();
});

function runBackend(): RunBackend {
  return {
    api: (origin) => ({ origin, anonKey: backend.anonKey, transport }),
    origins: cluster.origins,
    injectFault: (origin, fault) => injectFault(origin, fault),
    clearFaults: async () => {
      await Promise.all(
        cluster.origins.map(async (origin) => {
          const response = await transport(`${origin}/test/v1/faults`, { method: 'DELETE' });
          await response.text();
        }),
      );
    },
    restartEnded: () => cluster.restartEnded(),
  };
}

async function run(script: Step[]) {
  const email = uniqueEmail('converge');
  await registerUser(runBackend().api(cluster.origins[0]), email, PASSWORD);
  return runScript(script, { backend: runBackend(), email, password: PASSWORD, devices: DEVICES });
}

// Beside the fixed seed, long scripts the soak once found not converging: a wish added while a pass
// took in another device's list (11), an edit stamped level with another device's join (182), and,
// once edits stepped by a millisecond, an edit that lost to a join stamped past the version it
// joined into (174, 188 and 8 over 600 steps; 182 too).
const SEEDS = [
  { seed: CI_SEED, steps: STEPS },
  { seed: 11, steps: 400 },
  { seed: 182, steps: 400 },
  { seed: 174, steps: 400 },
  { seed: 188, steps: 400 },
  { seed: 8, steps: 600 },
];

describe('devices converge through faults and instance kills', () => {
  it.each(SEEDS)(
    'seed $seed, $steps steps: one state on every device, nothing acknowledged lost but what a later write replaced',
    async ({ seed, steps }) => {
      const script = generateScript(seed, { steps, devices: DEVICES, instances: 3, burst: 520, kills: 0.2 });
      const result = await run(script);
      if (result.problems.length > 0) {
        // The shortest script that still fails, within a bounded number of replays.
        const shortest = await shrink(script, async (candidate) => (await run(candidate)).problems.length > 0, 8);
        const replay = await run(shortest);
        console.error(
          [
            `convergence failed with seed ${seed} (QUILLORA_CONVERGENCE_SEED=${seed} QUILLORA_CONVERGENCE_STEPS=${steps} replays it)`,
            ...result.problems.slice(0, 20),
            `shortest failing edit log (${shortest.length} of ${script.length} steps):`,
            ...shortest.map((step, i) => `  ${i + 1}. ${describeStep(step)}`),
            ...replay.problems.slice(0, 10).map((problem) => `  -> ${problem}`),
          ].join('\n'),
        );
      }
      console.log(
        `seed ${seed}: ${result.log.edits} edits, ${result.faults} faults of which ${result.kills} ended an instance`,
      );
      expect(result.problems).toEqual([]);
      // The run did what it is for: edits of every kind, faults of every kind, at least one kill.
      expect(result.log.edits).toBeGreaterThan(20);
      expect(result.kills).toBeGreaterThan(0);
      expect(result.faults).toBeGreaterThan(result.kills);
    },
    600_000,
  );
});
