// What the task pages' body takes, and the editor's target.

import { type ReactNode } from 'react';
import { type CategoryParents } from '../../model/categories';
import { type DayKey } from '../../model/dayKey';
import type { TaskEditOptions } from '../../model/mutations';
import type { Task } from '../../model/task';
import type { TaskDraft } from '../../model/drafts';
import { type TaskCalendarProps } from '../calendar';
import { type TimeFormat, type WeekStart } from '../forms';
import { type TaskPage } from '../lists';
import { type RemindersSwitch, type TaskCaptureService } from '../editor';

export interface UiPreferences {
  timeFormat?: TimeFormat;
  weekStart?: WeekStart;
  homeRecentRange?: string;
  sectionVisibility?: Partial<Record<'habits' | 'expenses' | 'period' | 'diary' | 'wishlist', boolean>>;
}

export interface TaskWorkspacePageProps {
  tasks: readonly Task[];
  locale: string;
  page: TaskPage;
  /** The options carry a goal card's history edit or the editor's back-dated record time. */
  onSave: (
    task: Task,
    scope?: 'all' | 'single' | 'following',
    day?: DayKey,
    options?: TaskEditOptions,
  ) => void | Promise<void>;
  onDelete: (task: Task, scope?: 'all' | 'single' | 'following', day?: DayKey) => void;
  onDeleteMany?: (tasks: Task[]) => void | Promise<void>;
  onToggle: (task: Task, day?: DayKey) => void;
  onFocus: (task: Task) => void;
  onTodayOrderChange?: (day: DayKey, order: string[] | null) => void | Promise<void>;
  onQuickNavigate?: (page: 'expenses' | 'moods') => void;
  toolbar?: ReactNode;
  categories?: readonly string[];
  categoryParents?: CategoryParents;
  todayOrderIds?: readonly string[] | null;
  newTaskDraft?: TaskDraft | null;
  onDraftChange?: (draft: TaskDraft | null) => void;
  capture?: TaskCaptureService;
  /** the per-task extras of the editor (the attachment panel) */
  renderExtras?: (task: Task, setTask: (task: Task) => void) => ReactNode;
  uiPreferences?: UiPreferences;
  calendarLunarDates?: boolean;
  periodMarkers?: TaskCalendarProps['periodMarkers'];
  /** the habits and wishlist panel of the goals page's second tab, from the shell */
  habitsPanel?: ReactNode;
  /** the diary panel of the calendar's side column, from the shell */
  diaryPanel?: ReactNode;
  /** the desktop's notifications switch, handed to the editor's reminder fields */
  reminders?: RemindersSwitch;
  platform?: 'windows' | 'macos';
}

export type GoalsTab = 'goals' | 'habits';

export interface EditorTarget {
  task: Task;
  isNew: boolean;
  date?: DayKey;
  series?: Task;
  draft?: TaskDraft;
}
