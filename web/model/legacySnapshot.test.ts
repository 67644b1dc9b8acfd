import { describe, expect, it } from 'vitest';
import {
  DesktopModelError,
  defaultLegacySnapshot,
  migrateLegacyWorkspace,
  validateLegacySnapshot,
} from './legacySnapshot';

const legacyTask = (overrides: Record<string, unknown> = {}) => ({
  id: 'l1',
  title: 'Read',
  completed: false,
  estimatedMinutes: 30,
  createdAt: 1_700_000_000_000,
  updatedAt: 1_700_000_100_000,
  ...overrides,
});

const snapshot = (overrides: Record<string, unknown> = {}) => ({
  version: 1,
  tasks: [legacyTask()],
  timer: null,
  settings: { locale: 'en', alwaysOnTop: true },
  ...overrides,
});

const codeOf = (value: unknown) => {
  try {
    validateLegacySnapshot(value);
    return undefined;
  } catch (error) {
    expect(error).toBeInstanceOf(DesktopModelError);
    expect((error as DesktopModelError).name).toBe('DesktopModelError');
    return (error as DesktopModelError).code;
  }
};

const timer = (overrides: Record<string, unknown> = {}) => ({
  taskId: 'l1',
  durationMs: 1_800_000,
  remainingMs: 600_000,
  endsAt: null,
  ...overrides,
});

describe('validateLegacySnapshot', () => {
  it('gives the default for null or nothing and a clean copy of a valid snapshot', () => {
    expect(validateLegacySnapshot(null)).toEqual(defaultLegacySnapshot());
    expect(validateLegacySnapshot(undefined)).toEqual({
      version: 1,
      tasks: [],
      timer: null,
      settings: { locale: 'zh-TW', alwaysOnTop: true },
    });
    const value = { ...snapshot({ timer: timer({ endsAt: 1_700_001_000_000 }) }), extra: 1 };
    const clean = validateLegacySnapshot(value);
    expect(clean).not.toHaveProperty('extra');
    expect(clean.timer).toEqual(timer({ endsAt: 1_700_001_000_000 }));
  });

  it.each<[string, unknown, string]>([
    ['a list', [], 'invalid-data'],
    ['version 2', snapshot({ version: 2 }), 'unsupported-version'],
    [
      '501 tasks',
      snapshot({ tasks: Array.from({ length: 501 }, (_, i) => legacyTask({ id: `t${i}` })) }),
      'invalid-data',
    ],
    ['a repeated id', snapshot({ tasks: [legacyTask(), legacyTask()] }), 'invalid-data'],
    ['an untrimmed id', snapshot({ tasks: [legacyTask({ id: ' l1' })] }), 'invalid-data'],
    [
      'a title with surrounding spaces',
      snapshot({ tasks: [legacyTask({ title: ' Read ' })] }),
      'invalid-data',
    ],
    ['a title of 121 characters', snapshot({ tasks: [legacyTask({ title: 'x'.repeat(121) })] }), 'title'],
    ['a blank title', snapshot({ tasks: [legacyTask({ title: '   ' })] }), 'title'],
    ['0 minutes', snapshot({ tasks: [legacyTask({ estimatedMinutes: 0 })] }), 'minutes'],
    ['an update before creation', snapshot({ tasks: [legacyTask({ updatedAt: 1 })] }), 'invalid-data'],
    ['a locale outside the two', snapshot({ settings: { locale: 'fr', alwaysOnTop: true } }), 'invalid-data'],
    [
      'no timer field',
      (() => {
        const { timer: _t, ...rest } = snapshot();
        return rest;
      })(),
      'invalid-data',
    ],
    [
      'a 25-minute timer on a 30-minute task',
      snapshot({ timer: timer({ durationMs: 1_500_000 }) }),
      'invalid-data',
    ],
    [
      'a timer on a completed task',
      snapshot({ tasks: [legacyTask({ completed: true })], timer: timer() }),
      'invalid-data',
    ],
    [
      'a timer ending too late',
      snapshot({ timer: timer({ endsAt: 1_700_000_100_000 + 1_800_001 }) }),
      'invalid-data',
    ],
    [
      'a timer ending before its remaining time',
      snapshot({ timer: timer({ endsAt: 599_999 }) }),
      'invalid-data',
    ],
  ])('refuses %s', (_name, value, code) => {
    expect(codeOf(value)).toBe(code);
  });

  it('refuses a default snapshot in another locale', () => {
    expect(() => defaultLegacySnapshot('fr')).toThrow('invalid-data');
  });
});

describe('migrateLegacyWorkspace', () => {
  it('keeps ids and times, takes the locale, and starts without timer and on-top', () => {
    const doc = migrateLegacyWorkspace(validateLegacySnapshot(snapshot({ timer: timer() })), 'zh-TW');
    expect(doc.settings.locale).toBe('en');
    expect(doc.timer).toBeNull();
    expect(doc.settings.alwaysOnTop).toBe(false);
    expect(doc.accounts.guest.tasks[0]).toMatchObject({
      id: 'l1',
      title: 'Read',
      isCompleted: false,
      estimatedMinutes: 30,
      createdAt: new Date(1_700_000_000_000).toISOString(),
      updatedAt: new Date(1_700_000_100_000).toISOString(),
    });
  });

  it('gives the default workspace for no snapshot and refuses foreign shapes', () => {
    expect(migrateLegacyWorkspace(null, 'en').settings.locale).toBe('en');
    expect(() => migrateLegacyWorkspace({ version: 2, tasks: [] })).toThrow('invalid-legacy');
    expect(() => migrateLegacyWorkspace({ version: 1, tasks: {} })).toThrow('invalid-legacy');
    expect(() => migrateLegacyWorkspace({ version: 1, tasks: [{ id: 'x', title: '' }] })).toThrow(
      'invalid-task',
    );
  });
});
