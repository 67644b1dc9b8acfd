// A convergence run: devices of one user edit at random (tasks and their days,
// check-ins and goal steps, deletions, categories, account documents,
// attachments, expenses and diary days, bursts larger than a pull page), with
// skewed clocks, and sync at random moments while the backend's instances
// lose answers, fail, ask for a new token, stall, drop connections or die.
// Then the faults stop, every device syncs until nothing changes, and the
// devices must hold one state in which every edit the devices made is either
// there or was overwritten by a later one under the last-writer rule.
//
// A run is a script of steps drawn from a seed; the same script replays the
// same edits at the same points of a cycle, so a failing script can be
// shrunk to a shorter one that still fails.

import { createHash } from 'node:crypto';
import { applyTaskEdit, deleteTask, toggleTaskCompletion } from '../../model/mutations';
import { applyCategoryChange, categoryModel } from '../../model/categories';
import { createTask, type Task } from '../../model/task';
import type { Account } from '../../model/workspace';
import { cloudDataPasses } from '../../cloud/attachments/passes';
import { fileStore, type FileStore } from '../../cloud/attachments/testing/fileStore';
import { diarySyncPass, normalizeDiary, setDiaryEntry } from '../../tools/diary';
import { expenseSyncPass, normalizeExpenseLedger, putExpenseEntry, removeExpenseEntry } from '../../tools/expenses';
import { installStoreWatch } from '../../cloud/lifecycle';
import { accountOf, openDevice, passwordSession, type Device, type DeviceBackend } from '../../cloud/sync/testing/devices';
import { random } from '../../testing/random';

// ---------------------------------------------------------------------------
// Scripts

export type Edit =
  | { kind: 'create'; id: string; repeating: boolean; photo: boolean }
  | { kind: 'fields'; pick: number; title: string; priority: number }
  | { kind: 'toggleDay'; pick: number; day: string }
  | { kind: 'delete'; pick: number }
  | { kind: 'checkIn'; pick: number; id: string }
  /** A linked task marks the goal's step done: one actor per linked task, joined across devices. */
  | { kind: 'goalStep'; pick: number; helper: string; operation: string }
  | { kind: 'category'; name: string }
  | { kind: 'uncategory'; pick: number }
  | { kind: 'wish'; id: string }
  | { kind: 'expense'; id: string; amount: number }
  | { kind: 'expenseEdit'; pick: number; amount: number }
  | { kind: 'expenseRemove'; pick: number }
  | { kind: 'expenseBurst'; prefix: string; count: number }
  | { kind: 'diary'; day: string; text: string };

export interface FaultSpec {
  kind: 'drop_before' | 'drop_after' | 'delay' | 'status' | 'kill_after';
  method?: string;
  path: string;
  status?: number;
  delay_ms?: number;
  times?: number;
}

export type Step =
  | { kind: 'edit'; device: number; edit: Edit }
  /** A cycle; `during` is made on the device just before its `at`-th request leaves. */
  | { kind: 'sync'; device: number; at: number; during: Edit[] }
  | { kind: 'fault'; instance: number; fault: FaultSpec }
  | { kind: 'skew'; device: number; ms: number };

/** A UUID drawn from a text, for records whose ids must be UUIDs (expense rows). */
export function uuidOf(text: string): string {
  const hex = createHash('sha256').update(text).digest('hex');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-4${hex.slice(13, 16)}-8${hex.slice(17, 20)}-${hex.slice(20, 32)}`;
}

export interface ScriptOptions {
  steps: number;
  devices: number;
  instances: number;
  /** Size of the one burst of expense rows (0: none); larger than a pull page to cross pages. */
  burst: number;
  /** Share of the fault steps that end an instance. */
  kills: number;
}

const DAYS = ['2026-03-01', '2026-03-02', '2026-03-03', '2026-03-04'];
const FAULT_PATHS = [
  '/rest/v1/',
  '/rest/v1/tasks',
  '/rest/v1/expense_entries',
  '/rest/v1/diary_entries',
  '/rest/v1/account_sync_documents',
  '/rest/v1/user_preferences',
  '/storage/v1/',
];
const TEN_MINUTES = 600_000;

export function generateScript(seed: number, options: ScriptOptions): Step[] {
  const next = random(seed);
  const int = (n: number) => Math.floor(next() * n);
  const pickOf = <T>(list: readonly T[]) => list[int(list.length)];
  let serial = 0;
  const id = (prefix: string) => `${prefix}-${seed}-${(serial += 1)}`;
  const edit = (): Edit => {
    const roll = next();
    const pick = int(1_000_000);
    if (roll < 0.16) return { kind: 'create', id: id('t'), repeating: next() < 0.5, photo: next() < 0.15 };
    if (roll < 0.3) return { kind: 'fields', pick, title: id('title'), priority: int(4) };
    if (roll < 0.4) return { kind: 'toggleDay', pick, day: pickOf(DAYS) };
    if (roll < 0.46) return { kind: 'delete', pick };
    if (roll < 0.54) return { kind: 'checkIn', pick, id: id('c') };
    if (roll < 0.6) return { kind: 'goalStep', pick, helper: id('helper'), operation: uuidOf(id('op')) };
    if (roll < 0.65) return { kind: 'category', name: id('Cat') };
    if (roll < 0.67) return { kind: 'uncategory', pick };
    if (roll < 0.72) return { kind: 'wish', id: id('w') };
    if (roll < 0.8) return { kind: 'expense', id: uuidOf(id('e')), amount: 1 + int(10_000) };
    if (roll < 0.85) return { kind: 'expenseEdit', pick, amount: 1 + int(10_000) };
    if (roll < 0.88) return { kind: 'expenseRemove', pick };
    return { kind: 'diary', day: pickOf(DAYS), text: id('diary') };
  };
  const fault = (): FaultSpec => {
    const path = pickOf(FAULT_PATHS);
    const times = 1 + int(2);
    if (next() < options.kills) return { kind: 'kill_after', method: pickOf(['POST', 'PATCH']), path };
    const roll = next();
    if (roll < 0.25) return { kind: 'drop_after', path, times };
    if (roll < 0.45) return { kind: 'status', path, status: pickOf([500, 502, 503]), times };
    if (roll < 0.6) return { kind: 'status', path: '/rest/v1/', status: 401, times: 1 };
    if (roll < 0.75) return { kind: 'delay', path, delay_ms: 50 + int(250), times };
    return { kind: 'drop_before', path, times };
  };
  const steps: Step[] = [];
  const burstAt = options.burst > 0 ? int(options.steps) : -1;
  for (let i = 0; i < options.steps; i += 1) {
    const device = int(options.devices);
    if (i === burstAt) {
      steps.push({ kind: 'edit', device, edit: { kind: 'expenseBurst', prefix: id('burst'), count: options.burst } });
      continue;
    }
    const roll = next();
    if (roll < 0.55) steps.push({ kind: 'edit', device, edit: edit() });
    else if (roll < 0.8) {
      const during = next() < 0.4 ? Array.from({ length: 1 + int(2) }, edit) : [];
      steps.push({ kind: 'sync', device, at: 1 + int(12), during });
    } else if (roll < 0.95) steps.push({ kind: 'fault', instance: int(options.instances), fault: fault() });
    else steps.push({ kind: 'skew', device, ms: int(2 * TEN_MINUTES + 1) - TEN_MINUTES });
  }
  return steps;
}

export function describeStep(step: Step): string {
  switch (step.kind) {
    case 'edit':
      return `device ${step.device}: ${JSON.stringify(step.edit)}`;
    case 'sync':
      return `device ${step.device}: sync${step.during.length ? `, at request ${step.at} ${JSON.stringify(step.during)}` : ''}`;
    case 'fault':
      return `instance ${step.instance}: fault ${JSON.stringify(step.fault)}`;
    case 'skew':
      return `device ${step.device}: clock ${step.ms >= 0 ? '+' : ''}${Math.round(step.ms / 1000)} s`;
  }
}

// ---------------------------------------------------------------------------
// The edit log: what each edit left on its device, for the expected end state

interface TaskVersion {
  stamp: number;
  device: number;
  state: string;
}

export interface EditLog {
  /** Every version of a task a device wrote, by task id. */
  tasks: Map<string, TaskVersion[]>;
  deletedTasks: Set<string>;
  checkIns: Map<string, Set<string>>;
  /** The linked tasks that marked a goal step, by task id. */
  goalSteps: Map<string, Set<string>>;
  photos: Map<string, Uint8Array<ArrayBuffer>>;
  categoriesAdded: Set<string>;
  categoriesRemoved: Set<string>;
  wishes: Set<string>;
  /** Expense versions by id: the amount, or null for a removal. */
  expenses: Map<string, { stamp: number; amount: number | null; device: number }[]>;
  diary: Map<string, { stamp: number; text: string; device: number }[]>;
  edits: number;
}

function emptyLog(): EditLog {
  return {
    tasks: new Map(),
    deletedTasks: new Set(),
    checkIns: new Map(),
    goalSteps: new Map(),
    photos: new Map(),
    categoriesAdded: new Set(),
    categoriesRemoved: new Set(),
    wishes: new Set(),
    expenses: new Map(),
    diary: new Map(),
    edits: 0,
  };
}

const push = <K, V>(map: Map<K, V[]>, key: K, value: V) => map.set(key, [...(map.get(key) ?? []), value]);
const add = <K, V>(map: Map<K, Set<V>>, key: K, value: V) => map.set(key, (map.get(key) ?? new Set()).add(value));
const ms = (iso: unknown) => (typeof iso === 'string' ? Date.parse(iso) : NaN);

/** The fields of a task the last writer decides, as comparable text. */
export function taskState(task: Task): string {
  return JSON.stringify({
    title: task.title,
    priority: task.priority,
    isCompleted: task.isCompleted,
    completedDates: [...(task.completedDates ?? [])].sort(),
    attachments: (task.attachments ?? []).map((a) => a.id).sort(),
  });
}

// ---------------------------------------------------------------------------
// Devices

export interface ConvergenceDevice extends Device {
  files: FileStore;
}

export interface RunBackend {
  api: (origin: string) => DeviceBackend;
  origins: string[];
  injectFault(origin: string, fault: FaultSpec): Promise<void>;
  clearFaults(): Promise<void>;
  /** Starts instances a fault ended; answers how many. */
  restartEnded(): Promise<number>;
}

export async function openDevices(backend: RunBackend, email: string, password: string, count: number) {
  const devices: ConvergenceDevice[] = [];
  for (let i = 0; i < count; i += 1) {
    // Each device prefers another instance first, so that faults reach every device.
    const relays = backend.origins.map((_, k) => backend.origins[(i + k) % backend.origins.length]);
    const files = fileStore(`converge-${i}`);
    const holder: { device?: Device } = {};
    const session = await passwordSession(backend.api(relays[0]), email, password);
    const device = await openDevice(backend.api(relays[0]), `device ${i}`, session, {
      relays,
      passes: {
        ...cloudDataPasses(() => holder.device!.client.core, files),
        diary: diarySyncPass,
        expenses: expenseSyncPass,
      },
    });
    holder.device = device;
    // Local edits pass the edit clock and the document journal, as after the program's start-up.
    installStoreWatch(device.client.core);
    devices.push(Object.assign(device, { files }));
  }
  return devices;
}

const nowOf = (device: Device) => Date.now() + device.skew.ms;

function changeAccount(device: Device, change: (account: Account, now: number) => Account): void {
  device.store.update((document) => ({
    ...document,
    accounts: { ...document.accounts, [device.owner]: change(document.accounts[device.owner], nowOf(device)) },
  }));
}

const liveTasks = (device: Device) => [...accountOf(device).tasks].sort((a, b) => (a.id < b.id ? -1 : 1));
const ledgerOf = (device: Device) => normalizeExpenseLedger(accountOf(device).expenseLedger);
const diaryOf = (device: Device) => normalizeDiary(accountOf(device).diaryJournal);
const customCategories = (device: Device) =>
  categoryModel(accountOf(device)).categories.filter((name) => name.startsWith('Cat-')).sort();
const wishIds = (device: Device) =>
  ((accountOf(device).cloudPreferences as Record<string, unknown> | undefined)?.wishlist as
    | { id: string; deletedAt?: string }[]
    | undefined) ?? [];

/** Attachment ids name the stored object within the user's folder, so each photo has its own. */
const photoId = (taskId: string) => uuidOf(`photo-${taskId}`);

function photoBytes(id: string): Uint8Array<ArrayBuffer> {
  const text = new TextEncoder().encode(id);
  return new Uint8Array([0xff, 0xd8, 0xff, 0xe0, ...text]);
}

function recordTask(log: EditLog, device: ConvergenceDevice, index: number, id: string): void {
  const task = accountOf(device).tasks.find((entry) => entry.id === id);
  if (task) push(log.tasks, id, { stamp: ms(task.updatedAt), device: index, state: taskState(task) });
}

/** Makes one edit on a device and writes what it left into the log; an edit with nothing to act on is skipped. */
export async function applyEdit(log: EditLog, devices: ConvergenceDevice[], index: number, edit: Edit): Promise<void> {
  const device = devices[index];
  const tasks = liveTasks(device);
  const target = 'pick' in edit && tasks.length > 0 ? tasks[edit.pick % tasks.length] : undefined;
  const withTask = (change: (account: Account, task: Task, now: number) => Account) => {
    if (!target) return false;
    changeAccount(device, (account, now) => change(account, target, now));
    recordTask(log, device, index, target.id);
    return true;
  };
  let made = true;
  switch (edit.kind) {
    case 'create': {
      const created = createTask(
        {
          id: edit.id,
          title: `new ${edit.id}`,
          category: '生活',
          ...(edit.repeating
            ? { recurrenceFrequency: 'daily' as const, recurrenceStartDate: DAYS[0], startTime: `${DAYS[0]}T09:00` }
            : {}),
          structure: {
            kind: 'goal',
            goal: { target: 'steps' },
            checkIns: { enabled: true, entries: [] },
            items: [
              {
                id: 'step-1',
                title: 'Step 1',
                isCompleted: false,
                source: 'input',
                completionState: {
                  version: 1,
                  reset: { revision: 0, operationId: 'initial', isCompleted: false },
                  actors: [],
                },
              },
            ],
          },
        },
        nowOf(device),
      );
      let task: Task = created;
      if (edit.photo) {
        const bytes = photoBytes(edit.id);
        await device.files.saveLocalAttachment(device.owner, edit.id, photoId(edit.id), new Blob([bytes], { type: 'image/jpeg' }));
        log.photos.set(edit.id, bytes);
        task = {
          ...created,
          attachments: [
            {
              id: photoId(edit.id),
              kind: 'photo' as const,
              relativePath: `desktop/${device.owner}/${edit.id}/${photoId(edit.id)}`,
              fileName: 'photo.jpg',
              mimeType: 'image/jpeg',
              byteSize: bytes.length,
              createdAt: new Date(nowOf(device)).toISOString(),
            },
          ],
        };
      }
      changeAccount(device, (account, now) => applyTaskEdit(account, task, now));
      recordTask(log, device, index, edit.id);
      break;
    }
    case 'fields':
      made = withTask((account, task, now) => applyTaskEdit(account, { ...task, title: edit.title, priority: edit.priority }, now));
      break;
    case 'toggleDay':
      made = withTask((account, task, now) => toggleTaskCompletion(account, task, now, edit.day));
      break;
    case 'delete':
      if (!target) made = false;
      else {
        changeAccount(device, (account, now) => deleteTask(account, target, now));
        log.deletedTasks.add(target.id);
      }
      break;
    case 'checkIn':
      made = withTask((account, task, now) => {
        const structure = task.structure ?? {};
        const entries = structure.checkIns?.entries ?? [];
        const checkIns = { ...structure.checkIns, enabled: true as const, entries: [...entries, { id: edit.id, at: new Date(now).toISOString() }] };
        return applyTaskEdit(account, { ...task, structure: { ...structure, checkIns } }, now);
      });
      if (made) add(log.checkIns, target!.id, edit.id);
      break;
    case 'goalStep':
      made = withTask((account, task, now) => {
        const structure = task.structure ?? {};
        const items = (structure.items ?? []).map((item) =>
          item.id === 'step-1' && item.completionState
            ? {
                ...item,
                completionState: {
                  ...item.completionState,
                  actors: [
                    ...item.completionState.actors,
                    { taskId: edit.helper, revision: 1, operationId: edit.operation, isCompleted: true },
                  ],
                },
              }
            : item,
        );
        return applyTaskEdit(account, { ...task, structure: { ...structure, items } }, now);
      });
      if (made) add(log.goalSteps, target!.id, edit.helper);
      break;
    case 'category':
      changeAccount(device, (account, now) => applyCategoryChange(account, { type: 'add', name: edit.name }, now));
      log.categoriesAdded.add(edit.name);
      break;
    case 'uncategory': {
      const names = customCategories(device);
      if (names.length === 0) made = false;
      else {
        const name = names[edit.pick % names.length];
        changeAccount(device, (account, now) => applyCategoryChange(account, { type: 'remove', name }, now));
        log.categoriesRemoved.add(name);
      }
      break;
    }
    case 'wish':
      changeAccount(device, (account, now) => {
        const at = new Date(now).toISOString();
        const preferences = (account.cloudPreferences ?? {}) as Record<string, unknown>;
        const list = Array.isArray(preferences.wishlist) ? preferences.wishlist : [];
        const wish = { id: edit.id, title: `wish ${edit.id}`, createdAt: at, updatedAt: at };
        return { ...account, cloudPreferences: { ...preferences, wishlist: [wish, ...list] } };
      });
      log.wishes.add(edit.id);
      break;
    case 'expense':
    case 'expenseEdit':
    case 'expenseRemove':
    case 'expenseBurst': {
      const ids = Object.keys(ledgerOf(device).entries).sort();
      const rows =
        edit.kind === 'expenseBurst'
          ? Array.from({ length: edit.count }, (_, i) => ({ id: uuidOf(`${edit.prefix}-${i}`), amount: 100 + i }))
          : edit.kind === 'expense'
            ? [{ id: edit.id, amount: edit.amount }]
            : ids.length === 0
              ? []
              : [{ id: ids[edit.pick % ids.length], amount: edit.kind === 'expenseEdit' ? edit.amount : null }];
      if (rows.length === 0) {
        made = false;
        break;
      }
      changeAccount(device, (account, now) => {
        let ledger = normalizeExpenseLedger(account.expenseLedger);
        for (const row of rows) {
          const old = ledger.entries[row.id];
          ledger =
            row.amount === null
              ? removeExpenseEntry(ledger, row.id, now)
              : putExpenseEntry(
                  ledger,
                  {
                    ...(old ?? { day: DAYS[0], direction: 'expense', currency: 'TWD', category: 'food', source: 'manual' }),
                    id: row.id,
                    title: `expense ${row.id}`,
                    amountMinor: row.amount,
                    updatedAt: undefined,
                  },
                  now,
                );
        }
        return { ...account, expenseLedger: ledger };
      });
      const ledger = ledgerOf(device);
      for (const row of rows) {
        const stamp = row.amount === null ? ms(ledger.cleared[row.id]) : ms(ledger.entries[row.id]?.updatedAt);
        push(log.expenses, row.id, { stamp, amount: row.amount, device: index });
      }
      break;
    }
    case 'diary':
      changeAccount(device, (account, now) => ({
        ...account,
        diaryJournal: setDiaryEntry(normalizeDiary(account.diaryJournal), edit.day, edit.text, now),
      }));
      push(log.diary, edit.day, { stamp: ms(diaryOf(device).entries[edit.day]?.updatedAt), text: edit.text, device: index });
      break;
  }
  if (made) log.edits += 1;
}

// ---------------------------------------------------------------------------
// Running a script

export interface RunResult {
  log: EditLog;
  faults: number;
  kills: number;
  /** What does not hold at the end; empty when the devices converged as they must. */
  problems: string[];
}

export interface RunOptions {
  backend: RunBackend;
  email: string;
  password: string;
  devices: number;
  /** Rounds of a sync on every device before the end state must be quiet. */
  settleRounds?: number;
  /** Called after each step, for tracing a failing script. */
  afterStep?: (index: number, step: Step, devices: ConvergenceDevice[]) => void;
}

async function syncQuietly(device: Device, force = false): Promise<boolean> {
  try {
    await device.client.sync(force);
    return device.client.getSnapshot().error === null;
  } catch {
    return false;
  }
}

export async function runScript(script: Step[], options: RunOptions): Promise<RunResult> {
  const { backend } = options;
  await backend.restartEnded();
  const devices = await openDevices(backend, options.email, options.password, options.devices);
  const log = emptyLog();
  let faults = 0;
  let kills = 0;
  try {
    for (const [index, step] of script.entries()) {
      switch (step.kind) {
        case 'edit':
          await applyEdit(log, devices, step.device, step.edit);
          break;
        case 'skew':
          devices[step.device].skew.ms = step.ms;
          break;
        case 'fault':
          if (step.fault.kind === 'kill_after') kills += 1;
          faults += 1;
          await backend.injectFault(backend.origins[step.instance], step.fault);
          break;
        case 'sync': {
          const device = devices[step.device];
          let sent = 0;
          const pending: Promise<void>[] = [];
          device.beforeSend.run = () => {
            sent += 1;
            if (sent !== step.at) return;
            for (const edit of step.during) pending.push(applyEdit(log, devices, step.device, edit));
          };
          await syncQuietly(device);
          device.beforeSend.run = null;
          await Promise.all(pending);
          break;
        }
      }
      // An instance a fault ended comes back before the next step, as a supervisor would start it.
      await backend.restartEnded();
      options.afterStep?.(index, step, devices);
    }

    // The faults stop; every device syncs until a whole round changes nothing anywhere.
    await backend.clearFaults();
    await backend.restartEnded();
    const rounds = options.settleRounds ?? 8;
    let quiet = false;
    for (let round = 0; round < rounds && !quiet; round += 1) {
      const before = devices.map(snapshotOf);
      const ok = [];
      // Forced cycles, as the sync button runs them: an attachment that was not in the cloud
      // yet is looked for again now rather than after its retry delay.
      for (const device of devices) ok.push(await syncQuietly(device, true));
      quiet = ok.every(Boolean) && devices.every((device, i) => snapshotOf(device) === before[i]);
    }
    const problems = quiet ? [] : ['the devices did not become quiet: a sync kept failing or kept changing data'];
    problems.push(...checkConverged(devices, log), ...(await checkPhotoBytes(devices, log)));
    return { log, faults, kills, problems };
  } finally {
    for (const device of devices) device.client.dispose();
  }
}

function snapshotOf(device: ConvergenceDevice): string {
  return JSON.stringify({
    tasks: liveTasks(device).map((task) => [task.id, task.updatedAt, task.structure]),
    categories: customCategories(device),
    wishes: wishIds(device),
    expenses: ledgerOf(device).entries,
    diary: diaryOf(device).entries,
  });
}

// ---------------------------------------------------------------------------
// The checks

/** The versions the last-writer rule keeps: those of the latest stamp (several on a tie). */
function winner<T extends { stamp: number }>(versions: T[]): T[] {
  const stamped = versions.filter((v) => Number.isFinite(v.stamp));
  if (stamped.length !== versions.length) throw new Error('an edit left no time on its record');
  const best = Math.max(...stamped.map((v) => v.stamp));
  return stamped.filter((v) => v.stamp === best);
}

function syncedView(device: ConvergenceDevice) {
  const expenses = ledgerOf(device).entries;
  const diary = diaryOf(device).entries;
  return {
    tasks: liveTasks(device).map((task) => ({
      id: task.id,
      state: taskState(task),
      checkIns: (task.structure?.checkIns?.entries ?? []).map((entry) => entry.id).sort(),
      steps: (task.structure?.items ?? [])
        .flatMap((item) => item.completionState?.actors ?? [])
        .map((actor) => actor.taskId)
        .sort(),
    })),
    categories: customCategories(device),
    wishes: wishIds(device)
      .filter((wish) => !wish.deletedAt)
      .map((wish) => wish.id)
      .sort(),
    expenses: Object.keys(expenses)
      .sort()
      .map((id) => [id, expenses[id].amountMinor]),
    diary: Object.keys(diary)
      .filter((day) => !diary[day].deletedAt)
      .sort()
      .map((day) => [day, diary[day].text]),
  };
}

export function checkConverged(devices: ConvergenceDevice[], log: EditLog): string[] {
  const problems: string[] = [];
  const views = devices.map(syncedView);
  const first = JSON.stringify(views[0]);
  for (const [i, view] of views.entries()) {
    if (JSON.stringify(view) === first) continue;
    for (const key of Object.keys(view) as (keyof typeof view)[])
      if (JSON.stringify(view[key]) !== JSON.stringify(views[0][key]))
        problems.push(`device ${i} differs from device 0 in ${key}`);
  }

  for (const [i, device] of devices.entries()) {
    const ids = accountOf(device).tasks.map((task) => task.id);
    if (new Set(ids).size !== ids.length) problems.push(`device ${i} holds a task id twice`);
  }

  // Each device on its own against the log, so that a difference names the device.
  for (const [i, view] of views.entries()) {
    const where = `device ${i}`;
    const tasks = new Map(view.tasks.map((task) => [task.id, task]));
    for (const id of log.deletedTasks) if (tasks.has(id)) problems.push(`${where}: deleted task ${id} came back`);
    for (const [id, versions] of log.tasks) {
      if (log.deletedTasks.has(id)) continue;
      const task = tasks.get(id);
      if (!task) {
        problems.push(`${where}: task ${id} is lost`);
        continue;
      }
      const best = winner(versions);
      if (!best.some((version) => version.state === task.state))
        problems.push(
          `${where}: task ${id} is ${task.state}, but the last write (device ${best[0].device} at ${new Date(best[0].stamp).toISOString()}) left ${best[0].state}`,
        );
      for (const entry of log.checkIns.get(id) ?? [])
        if (!task.checkIns.includes(entry)) problems.push(`${where}: check-in ${entry} of task ${id} is lost`);
      for (const helper of log.goalSteps.get(id) ?? [])
        if (!task.steps.includes(helper)) problems.push(`${where}: the goal step ${helper} marked on task ${id} is lost`);
    }
    for (const name of log.categoriesAdded) {
      const live = view.categories.includes(name);
      if (log.categoriesRemoved.has(name) && live) problems.push(`${where}: removed category ${name} came back`);
      if (!log.categoriesRemoved.has(name) && !live) problems.push(`${where}: category ${name} is lost`);
    }
    for (const id of log.wishes) if (!view.wishes.includes(id)) problems.push(`${where}: wish ${id} is lost`);
    const expenses = new Map(view.expenses as [string, number][]);
    for (const [id, versions] of log.expenses) {
      const best = winner(versions);
      const amount = expenses.get(id);
      if (!best.some((version) => (version.amount === null ? amount === undefined : amount === version.amount)))
        problems.push(
          `${where}: expense ${id} is ${amount ?? 'absent'}, but the last write (device ${best[0].device}) left ${best[0].amount ?? 'it removed'}`,
        );
    }
    const diary = new Map(view.diary as [string, string][]);
    for (const [day, versions] of log.diary) {
      const best = winner(versions);
      if (!best.some((version) => diary.get(day) === version.text))
        problems.push(`${where}: diary day ${day} reads ${diary.get(day) ?? 'nothing'}, but the last write left ${best[0].text}`);
    }
  }

  return problems;
}

/** Every surviving task's photo is on every device, with the bytes the creating device saved. */
export async function checkPhotoBytes(devices: ConvergenceDevice[], log: EditLog): Promise<string[]> {
  const problems: string[] = [];
  for (const [id, bytes] of log.photos) {
    if (log.deletedTasks.has(id)) continue;
    for (const [i, device] of devices.entries()) {
      if (!device.files.exists(device.owner, id, photoId(id))) {
        problems.push(`device ${i}: the photo of task ${id} is missing`);
        continue;
      }
      const blob = await device.files.readLocalAttachment(device.owner, id, photoId(id));
      const read = new Uint8Array(await blob.arrayBuffer());
      if (read.length !== bytes.length || read.some((b, k) => b !== bytes[k]))
        problems.push(`device ${i}: the photo of task ${id} holds other bytes`);
    }
  }
  return problems;
}

// ---------------------------------------------------------------------------
// Shrinking

/**
 * The shortest script found that still fails: drops chunks of steps, halving
 * the chunk when nothing of that size can go, within `attempts` replays.
 */
export async function shrink(
  script: Step[],
  fails: (candidate: Step[]) => Promise<boolean>,
  attempts: number,
): Promise<Step[]> {
  let best = script;
  let chunk = Math.max(1, Math.floor(best.length / 2));
  let left = attempts;
  while (chunk >= 1 && left > 0) {
    let removed = false;
    for (let start = 0; start < best.length && left > 0; ) {
      const candidate = [...best.slice(0, start), ...best.slice(start + chunk)];
      left -= 1;
      if (candidate.length > 0 && (await fails(candidate))) {
        best = candidate;
        removed = true;
      } else start += chunk;
    }
    if (!removed) chunk = Math.floor(chunk / 2);
  }
  return best;
}
