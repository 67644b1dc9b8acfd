// The reminder preferences of an account, with their effective values.

import type { Account } from '../../model/workspace';

export interface ReminderPrefs {
  morningBriefTime: string;
  moodReminderTime: string;
  zorviNudgesEnabled: boolean;
  streakReminderEnabled: boolean;
}

const CLOCK_TIME = /^\d{2}:\d{2}$/;

export function storedReminderPrefs(account: Account): Record<string, unknown> {
  const value = account.cloudPreferences?.reminderPrefs;
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

export function effectiveReminderPrefs(account: Account): ReminderPrefs {
  const stored = storedReminderPrefs(account);
  const time = (value: unknown, fallback: string) =>
    typeof value === 'string' && CLOCK_TIME.test(value) ? value : fallback;
  return {
    morningBriefTime: time(stored.morningBriefTime, '08:00'),
    moodReminderTime: time(stored.moodReminderTime, '21:00'),
    zorviNudgesEnabled: stored.zorviNudgesEnabled !== false,
    streakReminderEnabled: stored.streakReminderEnabled !== false,
  };
}
