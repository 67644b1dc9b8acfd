import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../../testing/timeZones';
import type { MoodEntry } from '../../model/workspace';
import {
  applyMoodState,
  clearMood,
  localMoodState,
  mergeMoodRows,
  monthMoodStats,
  recentMoods,
  setMood,
  type MoodState,
} from './moodModel';

const T1 = '2026-03-01T08:00:00.000Z';
const T2 = '2026-03-01T09:00:00.000Z';
const T3 = '2026-03-01T10:00:00.000Z';

const entry = (day: string, mood: string, createdAt: string, extra: Partial<MoodEntry> = {}): MoodEntry => ({
  id: `id-${day}-${mood}`,
  day,
  mood,
  note: '',
  createdAt,
  ...extra,
});
const row = (day: string, mood: string | null, updatedAt: string, deletedAt: string | null = null) => ({
  day,
  mood,
  updated_at: updatedAt,
  deleted_at: deletedAt,
});
const counter = () => {
  let n = 0;
  return () => `new-${++n}`;
};

describeInTimeZones('mood records', () => {
  it('builds the local state: the later entry of a day, a newer clearing removes it, an older one does not', () => {
    const state = localMoodState({
      moodEntries: [
        entry('2026-03-01', 'happy', T1),
        entry('2026-03-01', 'sad', T2),
        entry('2026-03-02', 'angry', T3),
        entry('2026-03-03', 'idle', T1),
        entry('2026-02-30', 'happy', T1),
        entry('2026-03-04', 'bored', T1),
        entry('2026-03-05', 'happy', 'not a time'),
      ],
      moodDeleted: { '2026-03-02': T2, '2026-03-03': T2, '2026-03-09': 'garbage' },
    });
    expect(state).toEqual({
      entries: {
        '2026-03-01': { mood: 'sad', updatedAt: T2 },
        '2026-03-02': { mood: 'angry', updatedAt: T3 },
        '2026-03-05': { mood: 'happy', updatedAt: '1970-01-01T00:00:00.000Z' },
      },
      cleared: { '2026-03-03': T2 },
    });
  });

  const base: MoodState = {
    entries: { '2026-03-01': { mood: 'happy', updatedAt: T2 } },
    cleared: { '2026-03-02': T2 },
  };
  // [name, rows, entries after, cleared after, changed, days pushed]
  const cases: [string, unknown[], MoodState['entries'], MoodState['cleared'], boolean, string[]][] = [
    [
      'a later remote mood wins',
      [row('2026-03-01', 'sad', T3)],
      { '2026-03-01': { mood: 'sad', updatedAt: T3 } },
      base.cleared,
      true,
      ['2026-03-02'],
    ],
    [
      'an older remote mood loses and the local day is pushed',
      [row('2026-03-01', 'sad', T1), row('2026-03-02', 'sad', T1)],
      base.entries,
      base.cleared,
      false,
      ['2026-03-01', '2026-03-02'],
    ],
    [
      'equal time and mood change nothing and push nothing',
      [row('2026-03-01', 'happy', T2), row('2026-03-02', null, T2, T2)],
      base.entries,
      base.cleared,
      false,
      [],
    ],
    [
      'equal time, other mood: the remote value is taken',
      [row('2026-03-01', 'sad', T2)],
      { '2026-03-01': { mood: 'sad', updatedAt: T2 } },
      base.cleared,
      true,
      ['2026-03-02'],
    ],
    [
      'a later remote clearing clears the day',
      [row('2026-03-01', 'happy', T3, T3)],
      {},
      { ...base.cleared, '2026-03-01': T3 },
      true,
      ['2026-03-02'],
    ],
    [
      'a cleared day stays cleared against an older mood',
      [row('2026-03-02', 'excited', T1)],
      base.entries,
      base.cleared,
      false,
      ['2026-03-01', '2026-03-02'],
    ],
    [
      'a later mood brings a cleared day back',
      [row('2026-03-02', 'excited', T3)],
      { ...base.entries, '2026-03-02': { mood: 'excited', updatedAt: T3 } },
      {},
      true,
      ['2026-03-01'],
    ],
    [
      'an unknown mood clears the day',
      [row('2026-03-01', 'bored', T3)],
      {},
      { ...base.cleared, '2026-03-01': T3 },
      true,
      ['2026-03-02'],
    ],
    [
      'a null mood is a clearing',
      [row('2026-03-01', null, T3)],
      {},
      { ...base.cleared, '2026-03-01': T3 },
      true,
      ['2026-03-02'],
    ],
    [
      'malformed rows are ignored',
      [row('2026-02-30', 'sad', T3), row('2026-03-01', 'sad', 'soon'), { day: 5 }, null, 'x'],
      base.entries,
      base.cleared,
      false,
      ['2026-03-01', '2026-03-02'],
    ],
    [
      'of two rows of a day the later counts',
      [row('2026-03-01', 'angry', T3), row('2026-03-01', 'sad', T1)],
      { '2026-03-01': { mood: 'angry', updatedAt: T3 } },
      base.cleared,
      true,
      ['2026-03-02'],
    ],
    [
      'a new remote day is added',
      [row('2026-03-05', 'sleepy', T1)],
      { ...base.entries, '2026-03-05': { mood: 'sleepy', updatedAt: T1 } },
      base.cleared,
      true,
      ['2026-03-01', '2026-03-02'],
    ],
  ];
  it.each(cases)('merge: %s', (_name, rows, entries, cleared, changed, pushed) => {
    const result = mergeMoodRows(base, rows);
    expect(result.state).toEqual({ entries, cleared });
    expect(result.changed).toBe(changed);
    expect(result.push.map((r) => r.day)).toEqual(pushed);
    if (!changed) expect(result.state).toBe(base);
  });

  it('pushes a cleared day as a row with no mood and its clearing time', () => {
    expect(mergeMoodRows(base, []).push).toEqual([
      { day: '2026-03-01', mood: 'happy', updated_at: T2, deleted_at: null },
      { day: '2026-03-02', mood: null, updated_at: T2, deleted_at: T2 },
    ]);
  });

  it('merges the same rows to the same state in either order', () => {
    const rows = [row('2026-03-01', 'sad', T3), row('2026-03-01', 'angry', T3), row('2026-03-02', null, T3)];
    const a = mergeMoodRows(base, rows).state;
    const b = mergeMoodRows(base, [...rows].reverse()).state;
    expect(Object.keys(a.cleared)).toEqual(Object.keys(b.cleared));
    expect(a.entries['2026-03-02']).toEqual(b.entries['2026-03-02']);
  });

  it('writes a state back keeping ids and notes, new days get a new id, times cut to milliseconds', () => {
    const account = {
      moodEntries: [
        entry('2026-03-01', 'happy', T1, { id: 'keep', note: 'a walk' }),
        entry('2026-03-03', 'idle', T1),
      ],
      moodDeleted: {},
    };
    const next = applyMoodState(
      account,
      {
        entries: {
          '2026-03-01': { mood: 'sad', updatedAt: '2026-03-01T09:00:00.123456Z' },
          '2026-03-03': { mood: 'idle', updatedAt: T1 },
          '2026-03-04': { mood: 'happy', updatedAt: T2 },
        },
        cleared: { '2026-03-05': T3 },
      },
      counter(),
    );
    expect(next.moodEntries).toEqual([
      { id: 'keep', day: '2026-03-01', mood: 'sad', note: 'a walk', createdAt: '2026-03-01T09:00:00.123Z' },
      account.moodEntries[1],
      { id: 'new-1', day: '2026-03-04', mood: 'happy', note: '', createdAt: T2 },
    ]);
    expect(next.moodEntries[1]).toBe(account.moodEntries[1]);
    expect(next.moodDeleted).toEqual({ '2026-03-05': T3 });
  });

  it('choosing a mood twice keeps one entry with the same id and the latest time; clearing keeps the time', () => {
    const newId = counter();
    let account = { moodEntries: [] as MoodEntry[], moodDeleted: { '2026-03-01': T1 } };
    account = setMood(account, '2026-03-01', 'happy', '', Date.parse(T2), newId);
    account = setMood(account, '2026-03-01', 'sad', 'rain', Date.parse(T3), newId);
    expect(account.moodEntries).toEqual([
      { id: 'new-1', day: '2026-03-01', mood: 'sad', note: 'rain', createdAt: T3 },
    ]);
    expect(account.moodDeleted).toEqual({});
    account = clearMood(account, '2026-03-01', Date.parse(T3) + 1000);
    expect(account.moodEntries).toEqual([]);
    expect(localMoodState(account).cleared).toEqual({ '2026-03-01': '2026-03-01T10:00:01.000Z' });
  });
});

describe('mood reviews', () => {
  it('counts only days of the shown month and breaks a tie by the earlier mood in the list', () => {
    const entries = [
      entry('2026-03-02', 'sad', T1),
      entry('2026-03-01', 'happy', T1),
      entry('2026-03-03', 'happy', T1),
      entry('2026-03-04', 'sad', T1),
      entry('2026-02-28', 'happy', T1),
      entry('2026-04-01', 'happy', T1),
    ];
    expect(monthMoodStats(entries, '2026-03')).toEqual({ daysLogged: 4, top: 'sad' });
    expect(monthMoodStats(entries, '2026-05')).toEqual({ daysLogged: 0, top: null });
  });

  it('lists the latest days first, at most the limit', () => {
    const entries = Array.from({ length: 95 }, (_, i) =>
      entry(`2026-0${1 + Math.floor(i / 28)}-${String((i % 28) + 1).padStart(2, '0')}`, 'happy', T1),
    );
    const recent = recentMoods(entries);
    expect(recent).toHaveLength(90);
    expect(recent[0].day).toBe('2026-04-11');
    expect(recent.at(-1)!.day).toBe('2026-01-06');
  });
});
