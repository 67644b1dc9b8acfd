// Moods and diary text between two devices of one account through the
// project's backend, each device running whole sync cycles with the mood and
// diary passes; one device's clock runs an hour ahead.

import { afterEach, describe, expect, it } from 'vitest';
import {
  accountOf,
  openDevice,
  passwordSession,
  registerUser,
  type Device,
  type DeviceBackend,
  PASSWORD,
  backend,
  clearFaults,
  injectFault,
  transport,
  uniqueEmail,
} from '../../cloud/integration';
import type { Account } from '../../model/workspace';
import { diarySyncPass, normalizeDiary, setDiaryEntry } from '../diary';
import { clearMood, localMoodState, moodSyncPass, setMood, type MoodKind } from './index';

const api: DeviceBackend = { origin: backend.origins[0], anonKey: backend.anonKey, transport };
const HOUR = 3_600_000;
const passes = { moods: moodSyncPass, diary: diarySyncPass };

afterEach(clearFaults);

async function twoDevices(label: string, skewB = 0): Promise<[Device, Device]> {
  const email = uniqueEmail(label);
  await registerUser(api, email, PASSWORD);
  const a = await openDevice(api, 'A', await passwordSession(api, email, PASSWORD), { passes });
  const b = await openDevice(api, 'B', await passwordSession(api, email, PASSWORD), {
    passes,
    skewMs: skewB,
  });
  return [a, b];
}

function change(device: Device, update: (account: Account, now: number) => Account): void {
  device.store.update((document) => ({
    ...document,
    accounts: {
      ...document.accounts,
      [device.owner]: update(document.accounts[device.owner], Date.now() + device.skew.ms),
    },
  }));
}

const mood = (device: Device, day: string, kind: MoodKind, note = '') =>
  change(device, (account, now) => setMood(account, day, kind, note, now, () => crypto.randomUUID()));
const diary = (device: Device, day: string, text: string) =>
  change(device, (account, now) => ({
    ...account,
    diaryJournal: setDiaryEntry(normalizeDiary(account.diaryJournal), day, text, now),
  }));

async function cycle(device: Device): Promise<void> {
  await device.client.sync();
  expect(device.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
}

const moodsOf = (device: Device) => localMoodState(accountOf(device));
const textsOf = (device: Device) =>
  Object.fromEntries(
    Object.values(normalizeDiary(accountOf(device).diaryJournal).entries).map((entry) => [
      entry.dateKey,
      entry.deletedAt ? null : entry.text,
    ]),
  );

describe('moods and diary between two devices', () => {
  it('converge on moods: the later change wins and a cleared day stays cleared', async () => {
    const [a, b] = await twoDevices('moods');
    mood(a, '2026-03-01', 'happy');
    mood(a, '2026-03-02', 'sad');
    await cycle(a);
    await cycle(b);
    expect(moodsOf(b)).toEqual(moodsOf(a));

    // B changes the first day later; A clears the second day.
    mood(b, '2026-03-01', 'angry');
    change(a, (account, now) => clearMood(account, '2026-03-02', now));
    await cycle(a);
    await cycle(b);
    await cycle(a);
    expect(moodsOf(a)).toEqual(moodsOf(b));
    expect(moodsOf(a).entries['2026-03-01'].mood).toBe('angry');
    expect(Object.keys(moodsOf(a).cleared)).toEqual(['2026-03-02']);

    // A third device with an old copy of the cleared day does not bring it back.
    const stale = await openDevice(api, 'stale', a.client.core.session!, { passes });
    change(stale, (account) =>
      setMood(account, '2026-03-02', 'excited', '', Date.parse('2026-03-02T00:00:00Z'), () => 'old'),
    );
    await cycle(stale);
    expect(moodsOf(stale).entries['2026-03-02']).toBeUndefined();
    await cycle(b);
    expect(moodsOf(b).entries['2026-03-02']).toBeUndefined();
  });

  it('converge on diary text with a clock an hour ahead, which never makes the other device’s rows skipped', async () => {
    const [a, b] = await twoDevices('diary', HOUR);
    diary(b, '2026-03-01', 'from the fast clock');
    await cycle(b);
    await cycle(a);
    expect(textsOf(a)).toEqual({ '2026-03-01': 'from the fast clock' });
    await cycle(b);

    // A writes another day after B's last pass; B's cursor follows the server, so B still sees it.
    diary(a, '2026-03-02', 'from the right clock');
    await cycle(a);
    await cycle(b);
    expect(textsOf(b)).toEqual({ '2026-03-01': 'from the fast clock', '2026-03-02': 'from the right clock' });
    const cursor = normalizeDiary(accountOf(b).diaryJournal).lastCloudCursor!;
    expect(Date.parse(cursor)).toBeLessThan(Date.now() + 60_000);

    // Clearing a day travels as a cleared row; the other device's older text for it does not come back.
    diary(a, '2026-03-02', '   ');
    await cycle(a);
    await cycle(b);
    await cycle(a);
    expect(textsOf(b)['2026-03-02']).toBeNull();
    expect(textsOf(a)).toEqual(textsOf(b));
  });

  it('skips a diary table that answers 404 for that cycle, moods still syncing; the next cycle sends the day', async () => {
    const [a] = await twoDevices('no-diary');
    await injectFault(api.origin, { kind: 'removed_table', table: 'diary_entries' });
    diary(a, '2026-03-01', 'kept locally');
    mood(a, '2026-03-01', 'happy');
    await cycle(a);
    expect(a.sent.filter((line) => line.includes('/diary_entries'))).toHaveLength(1);
    await clearFaults();
    await cycle(a);
    expect(a.sent.filter((line) => line.startsWith('POST /rest/v1/diary_entries'))).toHaveLength(1);
    expect(a.sent.filter((line) => line.startsWith('POST /rest/v1/mood_entries'))).toHaveLength(1);
    expect(textsOf(a)).toEqual({ '2026-03-01': 'kept locally' });
  });
});
