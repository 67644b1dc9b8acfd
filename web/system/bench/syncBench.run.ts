// The sync figures against the project's backend, each as min / median / max
// of several runs beside a reference measured in the same run (one bare HTTP
// round trip to the same server): a first sync of 10,000 tasks, a quiet cycle
// and a cycle after 10 tasks changed on another device, with the requests
// each sent per table. The account's rows are aged in the database the way a
// real account's are (written over the past hours), so the cursor's two-minute
// overlap holds the recent rows only. Figures are printed, never asserted.

import { inject, it } from 'vitest';
import { applyTaskEdit } from '../../model/mutations';
import { sql } from '../../cloud/integration/harness';
import { nodeHttpsFetch } from '../../cloud/integration/nodeTransport';
import { moodSyncPass } from '../../tools/moods';
import { diarySyncPass } from '../../tools/diary';
import { expenseSyncPass } from '../../tools/expenses';
import { PULL_OVERLAP_MS } from '../../cloud/sync/paging';
import {
  accountOf,
  openDevice,
  passwordSession,
  registerUser,
  taskOn,
  type Device,
  type DeviceBackend,
} from '../../cloud/sync/testing/devices';

const backend = inject('backend');
const transport = nodeHttpsFetch(backend.ca);
const api: DeviceBackend = { origin: backend.origins[0], anonKey: backend.anonKey, transport };
const TASKS = 10_000;
const RUNS = Number(process.env.SYNC_BENCH_RUNS ?? 5);
const PASSWORD = 'correct horse battery';
const passes = { moods: moodSyncPass, diary: diarySyncPass, expenses: expenseSyncPass };

async function rest(token: string, method: string, path: string, body: unknown): Promise<void> {
  const response = await transport(`${api.origin}${path}`, {
    method,
    headers: { apikey: api.anonKey, Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
}

const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
function spread(values: number[]): string {
  const s = sorted(values);
  const f = (v: number) => v.toFixed(1).padStart(8);
  return `${f(s[0])} ${f(s[Math.floor(s.length / 2)])} ${f(s[s.length - 1])}`;
}

async function timed(run: () => Promise<void>): Promise<number> {
  const start = performance.now();
  await run();
  return performance.now() - start;
}

/** Requests a device sent since `from`, per table (or route), as "table×n". */
function perTable(device: Device, from: number): string {
  const counts = new Map<string, number>();
  for (const line of device.sent.slice(from)) {
    const path = line.split(' ')[1].split('?')[0];
    const name = path.replace(/^\/rest\/v1\//, '');
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return [...counts].map(([name, n]) => `${name}×${n}`).join(' ');
}

async function cycle(device: Device, force = false): Promise<void> {
  await device.client.sync(force);
  const state = device.client.getSnapshot();
  if (state.sync !== 'idle') throw new Error(`cycle ended ${state.sync} ${String(state.error)}`);
}

it('prints the sync figures', async () => {
  const email = `bench-${process.pid}-${Date.now()}@example.test`;
  await registerUser(api, email, PASSWORD);
  const seeder = await passwordSession(api, email, PASSWORD);
  const userId = seeder.user.id;
  const stamp = new Date(Date.now() - 3 * 3_600_000).toISOString();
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
  // Written one second apart over the past three hours, as a real account's rows were.
  sql(
    `set session_replication_role = replica; update public.tasks t set synced_at = now() - interval '3 hours' + ` +
      `(n.k * interval '1 second') from (select id, row_number() over (order by id) k from public.tasks ` +
      `where user_id = '${userId}') n where t.user_id = '${userId}' and t.id = n.id`,
  );

  const reference: number[] = [];
  for (let i = 0; i < 20; i += 1)
    reference.push(
      await timed(async () => {
        const r = await transport(`${api.origin}/rest/v1/tasks?select=id&limit=0`, {
          method: 'GET',
          headers: { apikey: api.anonKey, Authorization: `Bearer ${seeder.access_token}` },
        });
        await r.text();
      }),
    );

  // First sync: a new device each run.
  const first: number[] = [];
  let firstRequests = '';
  let device: Device | undefined;
  for (let run = 0; run < RUNS; run += 1) {
    device = await openDevice(api, `first-${run}`, await passwordSession(api, email, PASSWORD), { passes });
    const from = device.sent.length;
    first.push(await timed(() => cycle(device!)));
    firstRequests = perTable(device, from);
    if (accountOf(device).tasks.length !== TASKS) throw new Error('first sync did not bring every task');
  }
  const d = device!;

  // Quiet cycles, once the cursors have waited out their overlap (this device's clock moves on).
  d.skew.ms += PULL_OVERLAP_MS + 1_000;
  await cycle(d);
  const quiet: number[] = [];
  let quietRequests = '';
  for (let run = 0; run < RUNS; run += 1) {
    const from = d.sent.length;
    quiet.push(await timed(() => cycle(d)));
    quietRequests = perTable(d, from);
  }

  // 10 tasks changed on another device, then one cycle here.
  const pulled: number[] = [];
  let pulledRequests = '';
  for (let run = 0; run < RUNS; run += 1) {
    const later = new Date(Date.now() + d.skew.ms - 60_000 + run * 1_000).toISOString();
    for (let i = 0; i < 10; i += 1) {
      const id = `bench-${String(run * 10 + i).padStart(5, '0')}`;
      await rest(seeder.access_token, 'PATCH', `/rest/v1/tasks?id=eq.${id}&user_id=eq.${userId}`, {
        title: `Changed elsewhere ${run}`,
        updated_at: later,
      });
    }
    const from = d.sent.length;
    pulled.push(await timed(() => cycle(d)));
    pulledRequests = perTable(d, from);
    if (taskOn(d, `bench-${String(run * 10).padStart(5, '0')}`)?.title !== `Changed elsewhere ${run}`)
      throw new Error('the cycle missed a change');
    d.skew.ms += PULL_OVERLAP_MS + 1_000;
    await cycle(d);
  }

  // 10 tasks changed here, then one cycle.
  const pushed: number[] = [];
  let pushedRequests = '';
  for (let run = 0; run < RUNS; run += 1) {
    d.store.update((document) => {
      let account = document.accounts[d.owner];
      for (let i = 0; i < 10; i += 1) {
        const task = account.tasks[5_000 + run * 10 + i];
        account = applyTaskEdit(account, { ...task, title: `Changed here ${run}` }, Date.now() + d.skew.ms);
      }
      return { ...document, accounts: { ...document.accounts, [d.owner]: account } };
    });
    const from = d.sent.length;
    pushed.push(await timed(() => cycle(d)));
    pushedRequests = perTable(d, from);
  }

  const row = (label: string, values: number[], requests: string, target = '') =>
    `${label.padEnd(42)}${spread(values)}   ${target.padEnd(10)} ${requests}`;
  console.log(
    [
      `# sync against a local server (ms, min / median / max of ${RUNS} runs; requests of the last run per table)`,
      `${''.padEnd(42)}${'min'.padStart(8)} ${'median'.padStart(8)} ${'max'.padStart(8)}   target`,
      row('reference: one bare HTTP round trip', reference, '', ''),
      row(`first sync, ${TASKS} tasks`, first, firstRequests, '<= 3000'),
      row('quiet cycle, nothing changed', quiet, quietRequests, '<= 150'),
      row('cycle after 10 remote changes', pulled, pulledRequests, '<= 150'),
      row('cycle after 10 local changes', pushed, pushedRequests, ''),
    ].join('\n'),
  );
});
