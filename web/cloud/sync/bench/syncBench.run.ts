// First sync of 10,000 tasks and incremental cycles against the backend.
// Targets: first sync under 3 s, an incremental cycle with 10 changed tasks
// under 150 ms.

import { inject, it } from 'vitest';
import { applyTaskEdit } from '../../../model/mutations';
import { nodeHttpsFetch } from '../../integration/nodeTransport';
import {
  accountOf,
  openDevice,
  passwordSession,
  registerUser,
  taskOn,
  type DeviceBackend,
} from '../testing/devices';

const backend = inject('backend');
const api: DeviceBackend = {
  origin: backend.origins[0],
  anonKey: backend.anonKey,
  transport: nodeHttpsFetch(backend.ca),
};
const TASKS = 10_000;
const PASSWORD = 'correct horse battery';

async function rest(token: string, method: string, path: string, body: unknown): Promise<void> {
  const response = await api.transport(`${api.origin}${path}`, {
    method,
    headers: { apikey: api.anonKey, Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function timed(run: () => Promise<void>): Promise<number> {
  const start = performance.now();
  await run();
  return performance.now() - start;
}

it('prints the sync figures', async () => {
  const email = `bench-${process.pid}-${Date.now()}@example.test`;
  await registerUser(api, email, PASSWORD);
  const seeder = await passwordSession(api, email, PASSWORD);
  const userId = seeder.user.id;
  const stamp = new Date(Date.now() - 3_600_000).toISOString();
  for (let first = 0; first < TASKS; first += 1_000) {
    const rows = Array.from({ length: 1_000 }, (_, i) => ({
      id: `bench-${String(first + i).padStart(5, '0')}`,
      user_id: userId,
      title: `Task ${first + i}`,
      note: 'a note of ordinary length for a planner task',
      category: '生活',
      task_type: 'schedule',
      start_time: stamp,
      created_at: stamp,
      updated_at: stamp,
    }));
    await rest(seeder.access_token, 'POST', '/rest/v1/tasks', rows);
  }

  const device = await openDevice(api, 'bench', await passwordSession(api, email, PASSWORD));
  const firstSync = await timed(() => device.client.sync(true));
  if (accountOf(device).tasks.length !== TASKS) throw new Error('first sync did not bring every task');

  const unchanged: number[] = [];
  for (let round = 0; round < 5; round += 1) unchanged.push(await timed(() => device.client.sync(false)));
  const pulled: number[] = [];
  const pushed: number[] = [];
  for (let round = 0; round < 5; round += 1) {
    const later = new Date(Date.now() - 60_000 + round * 1_000).toISOString();
    for (let i = 0; i < 10; i += 1) {
      const id = `bench-${String(round * 10 + i).padStart(5, '0')}`;
      await rest(seeder.access_token, 'PATCH', `/rest/v1/tasks?id=eq.${id}&user_id=eq.${userId}`, {
        title: `Changed elsewhere ${round}`,
        updated_at: later,
      });
    }
    pulled.push(await timed(() => device.client.sync(false)));
    if (
      taskOn(device, `bench-${String(round * 10).padStart(5, '0')}`)?.title !== `Changed elsewhere ${round}`
    )
      throw new Error('incremental cycle missed a change');

    device.store.update((document) => {
      let account = document.accounts[device.owner];
      for (let i = 0; i < 10; i += 1) {
        const task = account.tasks[5_000 + round * 10 + i];
        account = applyTaskEdit(account, { ...task, title: `Changed here ${round}` }, Date.now());
      }
      return { ...document, accounts: { ...document.accounts, [device.owner]: account } };
    });
    pushed.push(await timed(() => device.client.sync(false)));
  }

  const lines = [
    `first sync, ${TASKS} tasks (full pull):          ${firstSync.toFixed(0)} ms   (target < 3000 ms)`,
    `incremental cycle, nothing changed (median):    ${median(unchanged).toFixed(1)} ms`,
    `incremental cycle, 10 tasks changed remotely:   ${median(pulled).toFixed(1)} ms   (target < 150 ms)`,
    `incremental cycle, 10 tasks changed locally:    ${median(pushed).toFixed(1)} ms`,
  ];
  console.log(['# sync benchmark', ...lines].join('\n'));
});
