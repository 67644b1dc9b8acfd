// The parcel controller: pasted pickup messages become parcel tasks of the
// workspace, picked-up parcels are archived into the account's ledger the day
// after, and for a signed-in user open parcels are shared with chosen friends
// through the backend's parcel procedures. Every change runs as one job of a
// serial chain and is dropped with `accountChanged` once the owner, the user
// or the controller's generation moved on.

import { toDayKey } from '../../model/dayKey';
import { isParcelTask } from '../../model/occurrences';
import { createTask, validateTask, type Task } from '../../model/task';
import { hasOwn, isRecord, randomId, setOwn } from '../../model/util';
import type { Account } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { parcelError } from './parcelErrors';
import {
  dropKey,
  emptyParcelLedger,
  isListedParcel,
  parcelCodesOf,
  parcelCollectedDay,
  parcelFingerprint,
  parcelPlaceOf,
  readParcelLedger,
  withParcelLedger,
  type ParcelLedger,
} from './parcelLedger';
import { parseParcelMessage } from './parcelParser';
import { sameParcelPlace } from './parcelPlace';
import { fetchParcelSnapshot, type ParcelSharingState } from './parcelSnapshot';
import { MESSAGE_LIMIT, parcelCodeKey } from './parcelText';
import { parcelTransport, type ParcelCall, type ParcelCloud } from './parcelTransport';
import {
  validateParcelUserIds,
  validateSharedParcel,
  type IncomingParcelShare,
  type SharedParcel,
} from './sharedParcel';

export interface ParcelItem {
  /** the task id, or "shared:" and the server parcel's id */
  id: string;
  taskId?: string;
  shared?: SharedParcel;
  codes: string[];
  title: string;
  location?: string;
  station?: string;
  collected: boolean;
  own: boolean;
  pendingSync: boolean;
}

export interface ParcelSnapshot {
  owner: string;
  signedIn: boolean;
  pending: ParcelItem[];
  collected: ParcelItem[];
  /** the number of codes of all pending items */
  pendingCount: number;
  recipientIds: string[];
  pendingRecipientIds: string[];
  incomingShares: IncomingParcelShare[];
  loaded: boolean;
  busy: boolean;
  error: Error | null;
}

export interface ParcelController {
  getSnapshot(): ParcelSnapshot;
  subscribe(listener: () => void): () => void;
  start(): void;
  dispose(): void;
  refresh(): Promise<void>;
  addText(text: string, titleFor: (place: string | undefined) => string): Promise<number>;
  collect(item: ParcelItem, collected: boolean): Promise<void>;
  setRecipients(ids: readonly string[]): Promise<void>;
  respondToSharingRequest(requestId: string, accept: boolean): Promise<void>;
  remove(item: ParcelItem): Promise<Task>;
  restoreRemoved(task: Task): Promise<void>;
}

/** A poll that runs `run` now and then every `intervalMs` while the user is active; answers its stop function. */
export type ActivePoll = (run: () => Promise<unknown>, intervalMs: number) => () => void;

export interface ParcelControllerCloud extends ParcelCloud {
  pollWhileActive?: ActivePoll;
}

export interface ParcelControllerOptions {
  /** the clock; the current time by default */
  now?: () => number;
  /** the call function for the signed-in owner; the cloud client's parcel transport by default */
  transport?: (cloud: ParcelControllerCloud) => ParcelCall;
  /** the system's IANA time zone */
  timeZone?: () => string;
  /** whether the window's page is hidden (polls wait while it is) */
  pageHidden?: () => boolean;
}

export const SIGNED_IN_POLL_MS = 30_000;
export const GUEST_POLL_MS = 60_000;

function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
}

function documentHidden(): boolean {
  return typeof document !== 'undefined' && document.visibilityState === 'hidden';
}

/** Runs at once and then on every interval while the page is visible, never two runs at a time. */
function visiblePoll(hidden: () => boolean): ActivePoll {
  return (run, intervalMs) => {
    let running = false;
    const tick = () => {
      if (running || hidden()) return;
      running = true;
      run()
        .catch(() => undefined)
        .finally(() => {
          running = false;
        });
    };
    const timer = setInterval(tick, intervalMs);
    tick();
    return () => clearInterval(timer);
  };
}

function tombstoned(account: Account, id: string): boolean {
  return isRecord(account.deleted) && hasOwn(account.deleted, id);
}

/** The account without the tasks of `ids`, each with a tombstone at its time. */
function withoutTasks(account: Account, times: ReadonlyMap<string, string>): Account {
  if (times.size === 0) return account;
  const deleted: Record<string, string> = {};
  for (const key of Object.keys(isRecord(account.deleted) ? account.deleted : {}))
    setOwn(deleted, key, account.deleted[key]);
  for (const [id, at] of times) setOwn(deleted, id, at);
  return { ...account, tasks: account.tasks.filter((task) => !times.has(task.id)), deleted };
}

function publishPayload(task: Task): Record<string, unknown> {
  const parcel = task.structure?.parcel;
  const codes = parcelCodesOf(task);
  if (codes.length === 0) throw parcelError('invalid');
  const payload: Record<string, unknown> = { codes };
  for (const key of ['station', 'source', 'origin'] as const) {
    if (parcel?.[key] !== undefined) payload[key] = parcel[key];
  }
  if (task.title !== undefined) payload.title = task.title;
  if (typeof task.location === 'string') payload.location = task.location;
  return payload;
}

const sameList = (a: readonly unknown[], b: readonly unknown[]) =>
  a.length === b.length && a.every((value, i) => value === b[i]);

export function createParcelController(
  store: WorkspaceStore,
  cloud: ParcelControllerCloud,
  options: ParcelControllerOptions = {},
): ParcelController {
  const now = options.now ?? (() => Date.now());
  const takeTransport = options.transport ?? parcelTransport;
  const timeZone = options.timeZone ?? systemTimeZone;
  const pageHidden = options.pageHidden ?? documentHidden;

  let owner = store.getSnapshot().data.owner;
  let userId: string | null = cloud.getSnapshot().user?.id ?? null;
  let generation = 0;
  let alive = true;
  let started = false;
  let remote: SharedParcel[] = [];
  let recipients: string[] = [];
  let pendingRecipients: string[] = [];
  let incomingShares: IncomingParcelShare[] = [];
  let confirmed = false;
  const knownFingerprints = new Map<string, string>();
  const listeners = new Set<() => void>();
  let offStore: (() => void) | null = null;
  let offCloud: (() => void) | null = null;
  let offPoll: (() => void) | null = null;
  let queue: Promise<unknown> = Promise.resolve();
  let refreshPending: Promise<void> | null = null;
  let snapshot: ParcelSnapshot = {
    owner,
    signedIn: false,
    pending: [],
    collected: [],
    pendingCount: 0,
    recipientIds: [],
    pendingRecipientIds: [],
    incomingShares: [],
    loaded: false,
    busy: false,
    error: null,
  };

  const nowIso = () => new Date(now()).toISOString();
  const today = () => toDayKey(new Date(now()));
  const signedIn = () => userId !== null && owner === `supabase:${userId}`;

  const publish = (patch: Partial<ParcelSnapshot>) => {
    snapshot = { ...snapshot, ...patch };
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch (error) {
        queueMicrotask(() => {
          throw error;
        });
      }
    }
  };

  const currentAccount = (): Account | undefined => {
    const data = store.getSnapshot().data;
    return data.owner === owner && hasOwn(data.accounts, owner) ? data.accounts[owner] : undefined;
  };

  const ensure = (gen: number) => {
    if (!alive || gen !== generation || store.getSnapshot().data.owner !== owner)
      throw parcelError('accountChanged');
  };

  const ledgerNow = (): ParcelLedger => {
    const account = currentAccount();
    if (!account) throw parcelError('accountChanged');
    return readParcelLedger(account);
  };

  // -------------------------------------------------------------------------
  // The snapshot

  const rebuild = () => {
    const account = currentAccount();
    let ledger: ParcelLedger;
    try {
      ledger = account ? readParcelLedger(account) : emptyParcelLedger();
    } catch (error) {
      publish({ pending: [], collected: [], pendingCount: 0, error: error as Error });
      return;
    }
    const at = now();
    const day = today();
    const items: ParcelItem[] = [];
    const ownSources = new Set<string>();
    for (const parcel of remote) if (parcel.ownerId === userId) ownSources.add(parcel.sourceTaskId);
    for (const parcel of remote) {
      const own = parcel.ownerId === userId;
      if (own && hasOwn(ledger.retired, parcel.sourceTaskId)) continue;
      if (parcel.expiresAt !== null && Date.parse(parcel.expiresAt) <= at) continue;
      items.push({
        id: `shared:${parcel.id}`,
        ...(own ? { taskId: parcel.sourceTaskId } : {}),
        shared: parcel,
        codes: parcel.codes,
        title: parcel.title,
        ...(parcel.location !== undefined ? { location: parcel.location } : {}),
        ...(parcel.station !== undefined ? { station: parcel.station } : {}),
        collected: parcel.collected,
        own,
        pendingSync: false,
      });
    }
    for (const task of account?.tasks ?? []) {
      if (!account || !isListedParcel(task, account, ledger) || ownSources.has(task.id)) continue;
      if (task.isCompleted && parcelCollectedDay(task) !== day) continue;
      const station = task.structure?.parcel?.station;
      items.push({
        id: task.id,
        taskId: task.id,
        codes: parcelCodesOf(task),
        title: task.title,
        ...(typeof task.location === 'string' && task.location !== '' ? { location: task.location } : {}),
        ...(typeof station === 'string' ? { station } : {}),
        collected: task.isCompleted,
        own: true,
        pendingSync: hasOwn(ledger.attempts, task.id) || hasOwn(ledger.shared, task.id),
      });
    }
    const pending = items.filter((item) => !item.collected);
    publish({
      owner,
      signedIn: signedIn(),
      pending,
      collected: items.filter((item) => item.collected),
      pendingCount: pending.reduce((sum, item) => sum + item.codes.length, 0),
      recipientIds: recipients,
      pendingRecipientIds: pendingRecipients,
      incomingShares,
      loaded: confirmed || !signedIn(),
    });
  };

  // -------------------------------------------------------------------------
  // Jobs and saves

  const enqueue = <T>(job: (gen: number) => Promise<T>): Promise<T> => {
    const gen = generation;
    const run = queue
      .catch(() => undefined)
      .then(async () => {
        ensure(gen);
        publish({ busy: true, error: null });
        try {
          return await job(gen);
        } catch (error) {
          if (gen === generation && alive) publish({ error: error as Error });
          throw error;
        } finally {
          if (gen === generation && alive) {
            publish({ busy: false });
            rebuild();
          }
        }
      });
    queue = run.catch(() => undefined);
    return run;
  };

  /** Applies `change` to the owner's account, waits until it is written and checks the guard again. */
  const save = async (gen: number, change: (account: Account) => Account) => {
    ensure(gen);
    const target = owner;
    store.update((doc) => {
      if (doc.owner !== target || !hasOwn(doc.accounts, target)) return doc;
      const account = doc.accounts[target];
      const next = change(account);
      return next === account ? doc : { ...doc, accounts: { ...doc.accounts, [target]: next } };
    });
    if (!(await store.flush())) throw parcelError('storage');
    ensure(gen);
  };

  /** Before the first snapshot, a task with a publish attempt or a shared record is known only to the server. */
  const requireServerFor = (taskId: string) => {
    if (!signedIn() || confirmed) return;
    const ledger = ledgerNow();
    if (hasOwn(ledger.attempts, taskId) || hasOwn(ledger.shared, taskId)) throw parcelError('network');
  };

  const applySharing = (state: ParcelSharingState) => {
    remote = state.parcels;
    recipients = state.recipientIds;
    pendingRecipients = state.pendingRecipientIds;
    incomingShares = state.incomingShares;
    confirmed = true;
  };

  const putRemote = (parcel: SharedParcel) => {
    remote = [...remote.filter((item) => item.id !== parcel.id), parcel];
  };

  // -------------------------------------------------------------------------
  // Refresh steps

  const retireMissingSources = async (gen: number, call: ParcelCall) => {
    const account = currentAccount();
    if (!account) throw parcelError('accountChanged');
    const ledger = readParcelLedger(account);
    const present = new Set(account.tasks.map((task) => task.id));
    const missing = [...new Set([...Object.keys(ledger.shared), ...Object.keys(ledger.attempts)])].filter(
      (id) => !present.has(id) || tombstoned(account, id) || hasOwn(ledger.retired, id),
    );
    if (missing.some((id) => !hasOwn(ledger.retiring, id))) {
      const at = nowIso();
      await save(gen, (acc) => {
        const next = readParcelLedger(acc);
        for (const id of missing) {
          if (!hasOwn(next.retired, id)) setOwn(next.retired, id, at);
          if (!hasOwn(next.retiring, id)) setOwn(next.retiring, id, at);
        }
        return withParcelLedger(acc, next);
      });
    }
    for (const id of Object.keys(ledgerNow().retiring)) {
      await call('retire_shared_parcel', { p_source_task_id: id });
      ensure(gen);
      remote = remote.filter((parcel) => !(parcel.ownerId === userId && parcel.sourceTaskId === id));
      await save(gen, (acc) => {
        const next = readParcelLedger(acc);
        const retiredAt = hasOwn(next.retired, id) ? next.retired[id] : nowIso();
        dropKey(next.retiring, id);
        dropKey(next.shared, id);
        dropKey(next.attempts, id);
        const gone = acc.tasks.some((task) => task.id === id) ? new Map([[id, retiredAt]]) : new Map();
        return withParcelLedger(withoutTasks(acc, gone), next);
      });
    }
  };

  const reconcile = async (gen: number) => {
    const own = new Map<string, SharedParcel>();
    for (const parcel of remote) if (parcel.ownerId === userId) own.set(parcel.sourceTaskId, parcel);
    await save(gen, (acc) => {
      const ledger = readParcelLedger(acc);
      const at = nowIso();
      let changed = false;
      const leaving = new Map<string, string>();
      const tasks: Task[] = [];
      for (const task of acc.tasks) {
        if (!isParcelTask(task)) {
          tasks.push(task);
          continue;
        }
        const parcel = own.get(task.id);
        if (!parcel) {
          if (hasOwn(ledger.shared, task.id)) {
            setOwn(ledger.retired, task.id, at);
            dropKey(ledger.shared, task.id);
            dropKey(ledger.attempts, task.id);
            leaving.set(task.id, at);
            changed = true;
          } else {
            tasks.push(task);
          }
          continue;
        }
        const record = hasOwn(ledger.shared, task.id) ? ledger.shared[task.id] : undefined;
        if (!record || record.id !== parcel.id || record.revision !== parcel.revision) {
          setOwn(ledger.shared, task.id, { id: parcel.id, revision: parcel.revision });
          changed = true;
        }
        if (dropKey(ledger.attempts, task.id)) changed = true;
        if (dropKey(ledger.entries, task.id)) changed = true;
        const dates = parcel.collected && parcel.collectedDate ? [parcel.collectedDate] : [];
        const completedDates = Array.isArray(task.completedDates) ? task.completedDates : [];
        if (task.isCompleted === parcel.collected && sameList(completedDates, dates)) {
          tasks.push(task);
        } else {
          const updatedAt = new Date(Date.parse(parcel.updatedAt)).toISOString();
          tasks.push({ ...task, isCompleted: parcel.collected, completedDates: dates, updatedAt });
          changed = true;
        }
      }
      if (!changed) return acc;
      return withParcelLedger(withoutTasks({ ...acc, tasks }, leaving), ledger);
    });
  };

  const cleanup = async (gen: number) => {
    const day = today();
    await save(gen, (acc) => {
      const ledger = readParcelLedger(acc);
      const at = nowIso();
      const archive = acc.tasks.filter(
        (task) =>
          isParcelTask(task) &&
          (hasOwn(ledger.retired, task.id) ||
            (task.isCompleted &&
              parcelCollectedDay(task) < day &&
              !hasOwn(ledger.shared, task.id) &&
              !hasOwn(ledger.attempts, task.id))),
      );
      if (archive.length === 0) return acc;
      const leaving = new Map<string, string>();
      for (const task of archive) {
        if (task.isCompleted && !hasOwn(ledger.shared, task.id)) {
          setOwn(ledger.entries, task.id, {
            taskId: task.id,
            createdAt: task.createdAt,
            date: parcelCollectedDay(task),
            count: parcelCodesOf(task).length,
            shared: false,
            archived: true,
          });
        }
        setOwn(ledger.retired, task.id, at);
        leaving.set(task.id, at);
      }
      return withParcelLedger(withoutTasks(acc, leaving), ledger);
    });
  };

  const publishOpenParcels = async (gen: number, call: ParcelCall) => {
    const open = (currentAccount()?.tasks ?? []).filter(
      (task) => isParcelTask(task) && !task.isCompleted && !task.archivedAt,
    );
    for (const task of open) {
      const ledger = ledgerNow();
      if (hasOwn(ledger.retired, task.id)) continue;
      if (recipients.length === 0 && !hasOwn(ledger.attempts, task.id)) continue;
      const fingerprint = parcelFingerprint(task);
      if (knownFingerprints.get(task.id) === fingerprint) continue;
      const payload = publishPayload(task);
      const startedAt = nowIso();
      await save(gen, (acc) => {
        const next = readParcelLedger(acc);
        setOwn(next.attempts, task.id, startedAt);
        return withParcelLedger(acc, next);
      });
      const answer = await call('publish_shared_parcel', {
        p_source_task_id: task.id,
        p_owner_timezone: timeZone(),
        p_payload: payload,
      });
      ensure(gen);
      // Null says only that the server retired this source for good: the task is finished here too.
      const parcel = answer === null ? null : validateSharedParcel(answer);
      if (parcel) putRemote(parcel);
      await save(gen, (acc) => {
        const next = readParcelLedger(acc);
        dropKey(next.attempts, task.id);
        if (parcel) {
          setOwn(next.shared, task.id, { id: parcel.id, revision: parcel.revision });
          return withParcelLedger(acc, next);
        }
        const at = nowIso();
        setOwn(next.retired, task.id, at);
        dropKey(next.shared, task.id);
        return withParcelLedger(withoutTasks(acc, new Map([[task.id, at]])), next);
      });
      knownFingerprints.set(task.id, fingerprint);
    }
  };

  const refreshJob = async (gen: number) => {
    if (!signedIn()) {
      await cleanup(gen);
      return;
    }
    const call = takeTransport(cloud);
    await retireMissingSources(gen, call);
    const state = await fetchParcelSnapshot(call);
    ensure(gen);
    applySharing(state);
    await reconcile(gen);
    await cleanup(gen);
    await publishOpenParcels(gen, call);
    await retireMissingSources(gen, call);
    await reconcile(gen);
  };

  const refresh = (): Promise<void> => {
    if (refreshPending) return refreshPending;
    const run = enqueue(refreshJob);
    refreshPending = run;
    run
      .finally(() => {
        if (refreshPending === run) refreshPending = null;
      })
      .catch(() => undefined);
    return run;
  };

  const refreshAfter = () => {
    if (signedIn()) refresh().catch(() => undefined);
  };

  // -------------------------------------------------------------------------
  // Start, account changes and polls

  const installPoll = () => {
    const run = () => refresh();
    if (signedIn()) {
      offPoll = (cloud.pollWhileActive ?? visiblePoll(pageHidden))(run, SIGNED_IN_POLL_MS);
    } else {
      offPoll = visiblePoll(pageHidden)(run, GUEST_POLL_MS);
    }
  };

  const onChange = () => {
    const nextOwner = store.getSnapshot().data.owner;
    const nextUser = cloud.getSnapshot().user?.id ?? null;
    if (nextOwner !== owner || nextUser !== userId) {
      generation += 1;
      owner = nextOwner;
      userId = nextUser;
      remote = [];
      recipients = [];
      pendingRecipients = [];
      incomingShares = [];
      confirmed = false;
      knownFingerprints.clear();
      refreshPending = null;
      offPoll?.();
      offPoll = null;
      publish({ busy: false, error: null });
      rebuild();
      if (started) installPoll();
      return;
    }
    rebuild();
  };

  const findItem = (id: string): ParcelItem | undefined =>
    snapshot.pending.find((item) => item.id === id) ?? snapshot.collected.find((item) => item.id === id);

  rebuild();

  return {
    getSnapshot: () => snapshot,
    subscribe(listener) {
      const entry = () => listener();
      listeners.add(entry);
      return () => {
        listeners.delete(entry);
      };
    },

    start() {
      if (started || !alive) return;
      started = true;
      offStore = store.subscribe(onChange);
      offCloud = cloud.subscribe(onChange);
      onChange();
      installPoll();
    },

    dispose() {
      alive = false;
      started = false;
      generation += 1;
      offStore?.();
      offCloud?.();
      offPoll?.();
      offStore = offCloud = offPoll = null;
    },

    refresh,

    async addText(text, titleFor) {
      const count = await enqueue(async (gen) => {
        if (typeof text !== 'string' || text.trim() === '' || text.length > MESSAGE_LIMIT)
          throw parcelError('invalid');
        const entries = parseParcelMessage(text);
        let added = 0;
        await save(gen, (acc) => {
          added = 0;
          const tasks = [...acc.tasks];
          for (const entry of entries) {
            const place = entry.address ?? entry.station ?? '';
            const held = new Set<string>();
            for (const task of tasks) {
              if (!isParcelTask(task) || tombstoned(acc, task.id)) continue;
              if (!sameParcelPlace(place, parcelPlaceOf(task))) continue;
              for (const code of parcelCodesOf(task)) held.add(parcelCodeKey(code));
            }
            const fresh = entry.codes.filter((code) => !held.has(parcelCodeKey(code)));
            if (fresh.length === 0) continue;
            const parcel: Record<string, unknown> = { codes: fresh };
            if (entry.station !== undefined) parcel.station = entry.station;
            if (entry.source !== undefined) parcel.source = entry.source;
            parcel.origin = 'manual';
            const task = createTask(
              {
                title: titleFor(place === '' ? undefined : place),
                note: '',
                estimatedMinutes: 0,
                priority: 50,
                taskType: 'reminder',
                taskCategory: 'reminder',
                ...(entry.address !== undefined ? { location: entry.address } : {}),
                structure: { parcel: parcel as unknown as NonNullable<Task['structure']>['parcel'] },
              },
              now(),
            );
            tasks.push(validateTask(task));
            added += fresh.length;
          }
          return added === 0 ? acc : { ...acc, tasks };
        });
        return added;
      });
      if (count > 0) refreshAfter();
      return count;
    },

    collect(item, collected) {
      return enqueue(async (gen) => {
        const current = findItem(item.id);
        if (
          !current ||
          current.shared?.revision !== item.shared?.revision ||
          current.collected !== item.collected
        )
          throw parcelError('conflict');
        if (current.shared) {
          const call = takeTransport(cloud);
          const answer = await call('set_shared_parcel_collected', {
            p_parcel_id: current.shared.id,
            p_collected: collected,
            p_expected_revision: current.shared.revision,
          });
          const parcel = validateSharedParcel(answer);
          ensure(gen);
          putRemote(parcel);
          await reconcile(gen);
          return;
        }
        const taskId = current.taskId;
        if (!taskId) throw parcelError('conflict');
        requireServerFor(taskId);
        const ledger = ledgerNow();
        if (hasOwn(ledger.attempts, taskId) || hasOwn(ledger.shared, taskId)) throw parcelError('conflict');
        const day = today();
        await save(gen, (acc) => {
          const index = acc.tasks.findIndex((task) => task.id === taskId);
          const task = index >= 0 ? acc.tasks[index] : undefined;
          if (
            !task ||
            !isParcelTask(task) ||
            task.isCompleted === collected ||
            (task.isCompleted && parcelCollectedDay(task) !== day)
          )
            throw parcelError('conflict');
          const next = readParcelLedger(acc);
          let changed: Task;
          if (collected) {
            setOwn(next.entries, taskId, {
              taskId,
              createdAt: task.createdAt,
              date: day,
              count: parcelCodesOf(task).length,
              shared: false,
              archived: false,
            });
            changed = { ...task, isCompleted: true, completedDates: [day], updatedAt: nowIso() };
          } else {
            dropKey(next.entries, taskId);
            changed = { ...task, isCompleted: false, completedDates: [], updatedAt: nowIso() };
          }
          const tasks = [...acc.tasks];
          tasks[index] = changed;
          return withParcelLedger({ ...acc, tasks }, next);
        });
      });
    },

    async setRecipients(ids) {
      await enqueue(async (gen) => {
        if (!signedIn()) throw parcelError('auth');
        let wanted: string[];
        try {
          wanted = validateParcelUserIds([...ids]);
        } catch {
          throw parcelError('invalid');
        }
        const call = takeTransport(cloud);
        if (!confirmed) {
          const state = await fetchParcelSnapshot(call);
          ensure(gen);
          applySharing(state);
        }
        const answer = await call('request_parcel_sharing_recipients', { p_recipient_ids: wanted });
        ensure(gen);
        const receiving = validateParcelUserIds(answer);
        if (receiving.some((id) => !wanted.includes(id))) throw parcelError('format');
        recipients = receiving;
        pendingRecipients = wanted.filter((id) => !receiving.includes(id));
        knownFingerprints.clear();
      });
      refreshAfter();
    },

    async respondToSharingRequest(requestId, accept) {
      await enqueue(async (gen) => {
        if (!signedIn()) throw parcelError('auth');
        const share = incomingShares.find((item) => item.id === requestId);
        if (!share || (accept && share.status !== 'pending')) throw parcelError('conflict');
        const call = takeTransport(cloud);
        const answer = await call('respond_parcel_sharing_request', {
          p_request_id: requestId,
          p_accept: accept,
        });
        ensure(gen);
        if (typeof answer !== 'boolean') throw parcelError('format');
        if (!answer) throw parcelError('conflict');
        if (accept) {
          incomingShares = incomingShares.map((item) =>
            item.id === requestId ? { ...item, status: 'accepted' } : item,
          );
        } else {
          incomingShares = incomingShares.filter((item) => item.id !== requestId);
          remote = remote.filter((parcel) => parcel.ownerId !== share.ownerId);
        }
      });
      refreshAfter();
    },

    remove(item) {
      return enqueue(async (gen) => {
        const current = findItem(item.id);
        const taskId = current?.taskId;
        if (!current || !current.own || !taskId) throw parcelError('conflict');
        requireServerFor(taskId);
        if (current.pendingSync) throw parcelError('conflict');
        const stored = currentAccount()?.tasks.find((task) => task.id === taskId);
        const removed =
          stored ??
          createTask(
            {
              id: taskId,
              title: current.title,
              ...(current.location !== undefined ? { location: current.location } : {}),
              estimatedMinutes: 0,
              structure: {
                parcel: {
                  codes: current.codes,
                  ...(current.station !== undefined ? { station: current.station } : {}),
                  origin: 'manual',
                },
              },
            },
            now(),
          );
        if (current.shared) {
          const call = takeTransport(cloud);
          await call('retire_shared_parcel', { p_source_task_id: taskId });
          ensure(gen);
          const parcelId = current.shared.id;
          remote = remote.filter((parcel) => parcel.id !== parcelId);
        }
        await save(gen, (acc) => {
          const next = readParcelLedger(acc);
          const at = nowIso();
          setOwn(next.retired, taskId, at);
          dropKey(next.shared, taskId);
          return withParcelLedger(withoutTasks(acc, new Map([[taskId, at]])), next);
        });
        return removed;
      });
    },

    async restoreRemoved(task) {
      await enqueue(async (gen) => {
        await save(gen, (acc) => {
          if (acc.tasks.some((item) => item.restoredParcelId === task.id)) return acc;
          const at = nowIso();
          const copy = createTask(
            {
              ...task,
              id: randomId(),
              restoredParcelId: task.id,
              createdAt: at,
              updatedAt: at,
              isCompleted: false,
              completedDates: [],
            },
            now(),
          );
          return { ...acc, tasks: [...acc.tasks, validateTask(copy)] };
        });
      });
      refreshAfter();
    },
  };
}
