// i18n-zh: inline-texts
// The mood page: the mood tab, the diary tab and the weekly portrait tab, and
// the year review below. Every change goes through the store for the owner
// the page was opened for.

import { useMemo, useState } from 'react';
import { localDayKeyOfTime, shiftDayKey } from '../../model/dayKey';
import { hasOwn, randomId } from '../../model/util';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { useTabPanel } from '../../shell/kit';
import { useNow } from '../../shell/store';
import { DiaryPanel, type DiaryJournal, type DiaryPhotoCloud } from '../diary';
import { YearReviewCard, completionRecords, taskCounts } from '../yearReview';
import { clearMood, isMoodKind, setMood, type MoodKind } from './moodModel';
import { MoodTab } from './MoodTab';
import { pick } from './moodTexts';
import type { AskPortrait } from '../portrait';
import { WeeklyPortraitTab } from './WeeklyPortraitTab';
import styles from './MoodPage.module.css';

export type MoodPageCloud = DiaryPhotoCloud;

export interface MoodPageProps {
  store: WorkspaceStore;
  document: WorkspaceDocument;
  cloud: MoodPageCloud | null;
  userId: string | null;
  cloudSyncEnabled: boolean;
  weekStart?: 'monday' | 'sunday';
  showDiary?: boolean;
  locale: string;
  /** the weekly portrait request; the tab cannot ask without one */
  askPortrait?: AskPortrait | null;
  /** the user's own AI key, sent only to the AI service; empty when none is kept */
  ownKey?: string;
  /** the tab open at first ("mood" when absent or not shown) */
  initialTab?: MoodPageTab;
  /** The not-signed-in text and failure sentences of the cloud texts. */
  signedOutText?: string;
  errorText?(error: unknown): string;
  confirm?(question: string): boolean;
  /** The current time; the shared clock when absent. */
  now?: number;
}

export type MoodPageTab = 'mood' | 'diary' | 'portrait';
type Tab = MoodPageTab;

export function MoodPage(props: MoodPageProps) {
  const { store, document, cloud, userId, locale, weekStart = 'monday', showDiary = true } = props;
  const clock = useNow();
  const now = props.now ?? clock;
  const [owner] = useState(document.owner);
  // A change is stamped with the moment it is made: the shared clock may be up to a minute behind,
  // and two changes of one day must never carry the same time.
  const changeTime = () => props.now ?? Date.now();
  const [tab, setTab] = useState<Tab>(props.initialTab ?? 'mood');
  const account: Account | undefined = hasOwn(document.accounts, owner)
    ? document.accounts[owner]
    : undefined;
  const tasks = useMemo(() => account?.tasks ?? [], [account?.tasks]);

  const change = (update: (account: Account) => Account) =>
    store.update((doc) => {
      if (doc.owner !== owner || !hasOwn(doc.accounts, owner)) return doc;
      return { ...doc, accounts: { ...doc.accounts, [owner]: update(doc.accounts[owner]) } };
    });

  const counted = useMemo(() => tasks.filter(taskCounts), [tasks]);
  const done = counted.filter((task) => task.isCompleted === true).length;
  const week = useMemo(() => {
    const today = localDayKeyOfTime(now);
    const from = shiftDayKey(today, -6);
    const inWeek = (day: string) => day >= from && day <= today;
    return {
      moods: (account?.moodEntries ?? []).filter((entry) => isMoodKind(entry.mood) && inWeek(entry.day))
        .length,
      done: completionRecords(tasks).filter((record) => inWeek(record.date)).length,
    };
  }, [account?.moodEntries, tasks, now]);

  const tabs: [Tab, string][] = [
    ['mood', pick(locale, '心情', 'Mood')],
    ...(showDiary ? [['diary', pick(locale, '日記', 'Diary')] as [Tab, string]] : []),
    ['portrait', pick(locale, '週報畫像', 'Weekly Portrait')],
  ];
  const shown = tabs.some(([id]) => id === tab) ? tab : 'mood';
  const { tabProps, panel } = useTabPanel(shown);

  return (
    <div className={`cloud-page ${styles.page}`}>
      <h1 className="page-heading">{pick(locale, '心情與回顧', 'Mood and review')}</h1>
      <div
        className="space-selector"
        role="tablist"
        aria-label={pick(locale, '心情與回顧', 'Mood and review')}
      >
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            {...tabProps(id)}
            className={shown === id ? 'is-active' : undefined}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      <div {...panel}>
        {shown === 'mood' && (
          <MoodTab
            locale={locale}
            account={account}
            now={now}
            weekStart={weekStart}
            taskCounts={{ done, total: counted.length }}
            confirm={props.confirm ?? ((question) => window.confirm(question))}
            onSetMood={(day: string, mood: MoodKind, note: string) =>
              change((current) => setMood(current, day, mood, note, changeTime(), randomId))
            }
            onClear={(day: string) => change((current) => clearMood(current, day, changeTime()))}
          />
        )}
        {shown === 'diary' && (
          <DiaryPanel
            key={`${owner}:${userId ?? ''}`}
            cloud={cloud}
            locale={locale}
            userId={userId}
            cloudSyncEnabled={props.cloudSyncEnabled}
            journal={account?.diaryJournal ?? null}
            onJournalChange={(journal: DiaryJournal) =>
              change((current) => ({ ...current, diaryJournal: journal }))
            }
            now={props.now}
          />
        )}
        {shown === 'portrait' && (
          <WeeklyPortraitTab
            locale={locale}
            ask={props.askPortrait ?? null}
            ownKey={props.ownKey}
            signedIn={userId !== null}
            moods={week.moods}
            done={week.done}
            signedOutText={props.signedOutText ?? ''}
            errorText={props.errorText ?? (() => pick(locale, '產生週報失敗', 'Failed to generate portrait'))}
          />
        )}
      </div>
      <YearReviewCard tasks={tasks} locale={locale} now={props.now} />
    </div>
  );
}
