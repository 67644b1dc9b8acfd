// The app view preferences and the attachment collector's preferences as the
// tools page edits them: defaults overlaid field by field with what is stored.

import { isRecord } from '../../model/util';

export interface SectionVisibility {
  habits?: boolean;
  expenses?: boolean;
  period?: boolean;
  diary?: boolean;
  wishlist?: boolean;
}

export interface AppViewPrefs {
  timeFormat: '24h' | '12h';
  weekStart: 'monday' | 'sunday';
  homeRecentRange: 'today' | 'week' | 'month';
  sectionVisibility: SectionVisibility;
}

export const sectionNames = ['habits', 'expenses', 'period', 'diary', 'wishlist'] as const;

export const defaultAppViewPrefs: AppViewPrefs = {
  timeFormat: '24h',
  weekStart: 'monday',
  homeRecentRange: 'week',
  sectionVisibility: { habits: true, expenses: true, period: true, diary: true, wishlist: true },
};

/** The defaults overlaid with the stored record; a stored section record replaces the default whole. */
export function viewPrefsInForce(stored: unknown): AppViewPrefs {
  const prefs = { ...defaultAppViewPrefs, sectionVisibility: { ...defaultAppViewPrefs.sectionVisibility } };
  if (!isRecord(stored)) return prefs;
  if (stored.timeFormat === '24h' || stored.timeFormat === '12h') prefs.timeFormat = stored.timeFormat;
  if (stored.weekStart === 'monday' || stored.weekStart === 'sunday') prefs.weekStart = stored.weekStart;
  if (
    stored.homeRecentRange === 'today' ||
    stored.homeRecentRange === 'week' ||
    stored.homeRecentRange === 'month'
  )
    prefs.homeRecentRange = stored.homeRecentRange;
  if (isRecord(stored.sectionVisibility)) {
    const sections: SectionVisibility = {};
    for (const name of sectionNames)
      if (typeof stored.sectionVisibility[name] === 'boolean')
        sections[name] = stored.sectionVisibility[name];
    prefs.sectionVisibility = sections;
  }
  return prefs;
}

export interface AttachmentGcConfig {
  autoEnabled: boolean;
  retentionDays: 7 | 30 | 90 | 180;
}

export const retentionChoices = [7, 30, 90, 180] as const;

export function gcConfigOf(stored: unknown): AttachmentGcConfig {
  const record = isRecord(stored) ? stored : {};
  return {
    autoEnabled: record.autoEnabled === true,
    retentionDays: retentionChoices.includes(record.retentionDays as 7) ? (record.retentionDays as 7) : 30,
  };
}
