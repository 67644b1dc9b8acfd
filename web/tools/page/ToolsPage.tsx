// i18n-zh: inline-texts
// The tools page: life tools, memos, recurring series, the trash, the weekly
// portrait and the display and storage preferences. It holds no data of its
// own: every change goes to the shell through a callback at once.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { isMemoTask, isRecurringTask } from '../../model/occurrences';
import type { Task } from '../../model/task';
import { useDeleteFocus, useTabPanel, type DeleteFocusPlaces } from '../../shell/kit';
import {
  AnniversariesTab,
  LifeClockTab,
  WorkTab,
  defaultLifeClock,
  dayNumberOf,
  defaultWorkCountdown,
  formatYmd,
  localYmd,
  normalizeAnniversaries,
  normalizeLifeClock,
  normalizeWorkCountdown,
  type Anniversary,
  type LifeClock,
  type WorkCountdown,
} from '../lifeTools';
import { PortraitTab, type AskPortrait } from '../portrait';
import { DisplayTab } from './DisplayTab';
import { MemosTab } from './MemosTab';
import { pick } from './toolsTexts';
import { defaultAppViewPrefs, type AppViewPrefs, type AttachmentGcConfig } from './viewPrefs';

export const TOOLS_CLOCK_MS = 60_000;

export interface TrashItem {
  id: string;
  title: string;
  deletedAt: string;
}

export interface ToolsPageProps {
  locale: string;
  tasks: readonly Task[];
  ownKey?: string;
  anniversaries: unknown;
  lifeClock: unknown;
  workCountdown: unknown;
  trashItems?: readonly TrashItem[];
  gcConfig?: AttachmentGcConfig;
  viewPrefs?: AppViewPrefs;
  /** The weekly portrait request; none without a cloud client or own key. */
  askPortrait: AskPortrait | null;
  /** whether someone is signed in: a guest without an own key gets the sign-in sentence instead */
  signedIn: boolean;
  signedOutText: string;
  errorText(error: unknown): string;
  /** The starting time; the page renews it every minute. */
  now: () => number;
  newId(): string;
  /** The currency a monthly pay entered on the work tab is recorded in. */
  currencyCode?: string;
  onAnniversaries(list: Anniversary[]): void;
  onLifeClock(value: LifeClock): void;
  onWorkCountdown(value: WorkCountdown): void;
  onAddMemo(title: string): void;
  onToggleMemo(id: string): void;
  onDeleteMemo(id: string): void;
  onDeleteSeries(id: string): void;
  onRestoreTrash(id: string): void;
  onPurgeTrash(id: string): void;
  onGcConfig(config: AttachmentGcConfig): void;
  onRunCollector?(): Promise<{ removedCount: number } | undefined | void>;
  onViewPrefs(prefs: AppViewPrefs): void;
}

// A memo row opens at its checkbox, a series row at its only button; a list left without rows
// leaves the focus on the tab that shows it.
const DELETE_PLACES: DeleteFocusPlaces = {
  opener: 'input[type="checkbox"]',
  list: '[role="tab"][aria-selected="true"]',
};

type TabId =
  'anniversaries' | 'lifeClock' | 'work' | 'memos' | 'recurring' | 'trash' | 'portrait' | 'display';

export function ToolsPage(props: ToolsPageProps) {
  const { locale, tasks } = props;
  const [now, setNow] = useState(props.now);
  const clock = props.now;
  useEffect(() => {
    const timer = setInterval(() => setNow(clock()), TOOLS_CLOCK_MS);
    return () => clearInterval(timer);
  }, [clock]);
  const [tab, setTab] = useState<TabId>('anniversaries');
  const [anniversaries, setAnniversaries] = useState(() => normalizeAnniversaries(props.anniversaries));
  const [lifeClock, setLifeClock] = useState(() => normalizeLifeClock(props.lifeClock) ?? defaultLifeClock);
  const [work, setWork] = useState(
    () => normalizeWorkCountdown(props.workCountdown) ?? defaultWorkCountdown(),
  );
  const [prefs, setPrefs] = useState(props.viewPrefs ?? defaultAppViewPrefs);
  const [gc, setGc] = useState<AttachmentGcConfig>(
    props.gcConfig ?? { autoEnabled: false, retentionDays: 30 },
  );
  const [feedback, setFeedback] = useState('');
  const [error, setError] = useState('');
  const { tabProps, panel } = useTabPanel(tab);
  const pageRef = useRef<HTMLDivElement>(null);
  const deleteFocus = useDeleteFocus(pageRef, DELETE_PLACES);
  // The focus settles once the page has redrawn without the deleted row.
  useLayoutEffect(() => deleteFocus.settle());

  const memos = useMemo(() => tasks.filter((task) => !task.deletedAt && isMemoTask(task)), [tasks]);
  const series = useMemo(() => tasks.filter((task) => !task.deletedAt && isRecurringTask(task)), [tasks]);
  const trash = props.trashItems ?? [];
  const todayYmd = localYmd(now);
  const todayText = formatYmd(todayYmd);
  const today = dayNumberOf(now);

  const tabs: Array<[TabId, string]> = [
    ['anniversaries', pick(locale, '紀念日', 'Anniversaries')],
    ['lifeClock', pick(locale, '生命時鐘', 'Life Clock')],
    ['work', pick(locale, '下班 / 發薪', 'Work')],
    ['memos', `${pick(locale, '備忘錄', 'Memos')} (${memos.length})`],
    ['recurring', `${pick(locale, '週期系列', 'Recurring')} (${series.length})`],
    ['trash', `${pick(locale, '垃圾桶', 'Trash')} (${trash.length})`],
    ['portrait', pick(locale, '週報畫像', 'Portrait')],
    ['display', pick(locale, '顯示與儲存', 'Display & GC')],
  ];
  const guard = (action: () => void | Promise<unknown>) => {
    setError('');
    try {
      const result = action();
      if (result instanceof Promise)
        result.catch((failure: unknown) =>
          setError(failure instanceof Error ? failure.message : String(failure)),
        );
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    }
  };

  return (
    <div ref={pageRef} className="cloud-page">
      <h1 className="page-heading">{pick(locale, '工具', 'Tools')}</h1>
      <div role="tablist" className="space-selector">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            {...tabProps(id)}
            className={tab === id ? 'is-active' : undefined}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {/* Named by its tab, so a screen reader says which tool the panel holds. */}
      <div {...panel}>
        {tab === 'anniversaries' && (
          <AnniversariesTab
            locale={locale}
            list={anniversaries}
            todayText={todayText}
            today={today}
            now={now}
            newId={props.newId}
            onChange={(list) => {
              setAnniversaries(list);
              props.onAnniversaries(list);
            }}
          />
        )}
        {tab === 'lifeClock' && (
          <LifeClockTab
            locale={locale}
            value={lifeClock}
            now={now}
            onChange={(value) => {
              setLifeClock(value);
              props.onLifeClock(value);
            }}
          />
        )}
        {tab === 'work' && (
          <WorkTab
            locale={locale}
            value={work}
            now={now}
            currencyCode={props.currencyCode ?? 'USD'}
            onChange={(value) => {
              setWork(value);
              props.onWorkCountdown(value);
            }}
          />
        )}
        {tab === 'memos' && (
          <MemosTab
            locale={locale}
            memos={memos}
            onAdd={(title) => guard(() => props.onAddMemo(title))}
            onToggle={(id) => guard(() => props.onToggleMemo(id))}
            onDelete={(id) =>
              guard(() => deleteFocus.deleting([{ id }], undefined, () => props.onDeleteMemo(id)))
            }
          />
        )}
        {tab === 'recurring' && (
          <ul className="habits-list">
            {series.map((task) => (
              <li key={task.id} className="expense-row" data-row={`${task.id}|`}>
                <span>
                  <bdi>{task.title}</bdi> · {task.recurrenceFrequency || 'custom'}
                </span>
                <button
                  type="button"
                  onClick={() =>
                    guard(() => deleteFocus.deleting([task], undefined, () => props.onDeleteSeries(task.id)))
                  }
                >
                  {pick(locale, '刪除整個系列', 'Delete series')}
                </button>
              </li>
            ))}
          </ul>
        )}
        {tab === 'trash' && (
          <ul className="habits-list">
            {trash.map((item) => (
              <li key={item.id} className="expense-row">
                <span>
                  <bdi>{item.title}</bdi> · <bdi>{item.deletedAt.slice(0, 10)}</bdi>
                </span>
                <button type="button" onClick={() => guard(() => props.onRestoreTrash(item.id))}>
                  {pick(locale, '復原', 'Restore')}
                </button>
                <button
                  type="button"
                  aria-label={`${pick(locale, '永久刪除', 'Purge')} ${item.title}`}
                  onClick={() => guard(() => props.onPurgeTrash(item.id))}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
        {tab === 'portrait' && (
          <PortraitTab
            locale={locale}
            tasks={tasks}
            ownKey={props.ownKey}
            ask={props.askPortrait}
            signedIn={props.signedIn}
            signedOutText={props.signedOutText}
            errorText={props.errorText}
          />
        )}
        {tab === 'display' && (
          <DisplayTab
            locale={locale}
            prefs={prefs}
            gc={gc}
            onPrefs={(value) => {
              setPrefs(value);
              props.onViewPrefs(value);
            }}
            onGc={(value) => {
              setGc(value);
              props.onGcConfig(value);
            }}
            onRunCollector={props.onRunCollector}
            onFeedback={setFeedback}
          />
        )}
      </div>
      <p className="cloud-muted live-idle" role="status">
        {feedback}
      </p>
      {error && (
        <p className="cloud-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
