import { describe, expect, it } from 'vitest';
import { createTask } from '../../model/task';
import { ownerOf } from '../config';
import { createCloudCore, publish } from '../core';
import { installStoreWatch } from '../lifecycle';
import { BACKEND, USER_A, memoryStore, sessionFor, signedInDocument, testConfig } from '../testing/fixtures';
import { manualClock, settle } from '../testing/scriptedTransport';
import { createSyncEngine, pollWhileActive, syncHooks } from './engine';
import { echoRow, routedTransport } from './testing/routedTransport';

const OWNER = ownerOf(USER_A);

class FakeDocument extends EventTarget {
  visibilityState = 'visible';
  focused = true;
  hasFocus() {
    return this.focused;
  }
}

function setup() {
  const clock = manualClock();
  const net = routedTransport(BACKEND);
  net.route({ method: 'POST', path: /^\/rest\/v1\/(user_preferences|tasks)\?/, answer: echoRow });
  const window = new EventTarget();
  const document = new FakeDocument();
  const engine = createSyncEngine({ window, document });
  const store = memoryStore(signedInDocument(USER_A));
  const core = createCloudCore(store, {
    fetch: net.fetch,
    config: testConfig,
    now: clock.now,
    timers: clock.timers,
    hooks: syncHooks(engine),
  });
  core.session = sessionFor(USER_A);
  publish(core, { user: core.session.user });
  core.hooks.startScheduler(core);
  installStoreWatch(core);
  /** How many cycles reached the backend: each begins by reading the preferences row. */
  const cycles = () => net.find('GET', /^\/rest\/v1\/user_preferences\?select=payload/).length;
  const addTask = (title: string) =>
    store.update((doc) => ({
      ...doc,
      accounts: {
        ...doc.accounts,
        [OWNER]: {
          ...doc.accounts[OWNER],
          tasks: [...doc.accounts[OWNER].tasks, createTask({ title }, clock.now())],
        },
      },
    }));
  const step = async (ms: number) => {
    clock.advance(ms);
    await settle();
  };
  return { clock, net, window, document, engine, core, cycles, addTask, step };
}

describe('the scheduler', () => {
  it('two edits 100 ms apart ask for one cycle, 500 ms after the first', async () => {
    const { cycles, addTask, step } = setup();
    addTask('one');
    await step(100);
    addTask('two');
    await step(399);
    expect(cycles()).toBe(0);
    await step(1);
    expect(cycles()).toBe(1);
    await step(5_000);
    expect(cycles()).toBe(1);
  });

  it('an edit during a cycle asks for a follow-up cycle when it ends', async () => {
    const { net, addTask, step, cycles } = setup();
    let release: () => void = () => undefined;
    net.route({
      method: 'GET',
      path: /^\/rest\/v1\/task_assignments/,
      times: 1,
      answer: () => new Promise((resolve) => (release = () => resolve({ status: 200, body: [] }))),
    });
    addTask('first');
    await step(500);
    addTask('during');
    await step(500);
    expect(cycles()).toBe(1);
    release();
    await step(0);
    await step(500);
    expect(cycles()).toBe(2);
  });

  it('a hidden window gets no automatic cycle or poll while the interval fires; showing it wakes both', async () => {
    const { document, engine, core, cycles, step } = setup();
    let polls = 0;
    document.visibilityState = 'hidden';
    pollWhileActive(core, engine, async () => void (polls += 1), 30_000);
    await step(180_000);
    expect([cycles(), polls]).toEqual([0, 0]);
    document.visibilityState = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    await step(250);
    expect([cycles(), polls]).toEqual([1, 1]);
  });

  it('stops after five idle minutes and comes back with the first activity', async () => {
    const { document, cycles, step } = setup();
    await step(60_250);
    expect(cycles()).toBe(1);
    // Every minute while the last activity (the start) lies less than five minutes back.
    for (let minute = 0; minute < 7; minute += 1) await step(60_000);
    expect(cycles()).toBe(4);
    document.dispatchEvent(new Event('pointermove'));
    await step(250);
    expect(cycles()).toBe(5);
  });

  it('the sync button during an automatic cycle runs a forced cycle after it', async () => {
    const { net, core, step } = setup();
    let release: () => void = () => undefined;
    net.route({
      method: 'GET',
      path: /^\/rest\/v1\/task_assignments/,
      times: 1,
      answer: () => new Promise((resolve) => (release = () => resolve({ status: 200, body: [] }))),
    });
    const automatic = core.hooks.sync(core, false);
    await step(0);
    const forced = core.hooks.sync(core, true);
    expect(core.hooks.sync(core, false)).toBe(automatic);
    release();
    await Promise.all([automatic, forced]);
    const taskReads = net.find('GET', /^\/rest\/v1\/tasks\?/).map((call) => call.path);
    expect(taskReads).toHaveLength(2);
    // The forced cycle pulls in full even though the first one left versions behind.
    expect(taskReads[1]).toContain('select=%2A');
    expect(taskReads[1]).not.toContain('id=gt.');
  });

  it('dispose stops the interval, the listeners and every poll', async () => {
    const { document, engine, core, cycles, step } = setup();
    let polls = 0;
    pollWhileActive(core, engine, async () => void (polls += 1), 30_000);
    await step(0);
    expect(polls).toBe(1);
    core.disposed = true;
    core.hooks.stopScheduler(core);
    document.dispatchEvent(new Event('visibilitychange'));
    await step(600_000);
    expect([cycles(), polls, engine.pollingCleanups.size]).toEqual([0, 1, 0]);
  });
});
