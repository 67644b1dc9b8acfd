// One line of every task list and of the calendar's day agenda: the
// completion toggle (or a selection box), the title with its meta line, an
// optional countdown, and the focus and details buttons. It only calls back.

import type { ReactNode } from 'react';
import { hasRecurrence } from '../../model/agenda';
import type { DayKey } from '../../model/dayKey';
import { isDoneOnDay, occurrenceTask, taskAnchorDay } from '../../model/occurrences';
import type { Task } from '../../model/task';
import { categoryDisplayName, translate } from '../../i18n';
import type { TaskWorkspaceCopy } from '../copy';
import { clockText, dayLabel, dueLabel, timeRangeLabel, type TimeFormat } from '../forms/taskLabels';
import { countdownLabel, editorTaskFor, type DueTiming } from '../lists/taskList';
import { CheckIcon, EllipsisIcon, FlagIcon, MapPinIcon, PlayIcon, RepeatIcon } from './rowIcons';

export interface TaskRowProps {
  task: Task;
  date?: DayKey;
  projection?: Task;
  displayDate?: DayKey;
  copy: TaskWorkspaceCopy;
  locale: string;
  showDate?: boolean;
  overdue?: boolean;
  timeFormat?: TimeFormat;
  timing?: DueTiming;
  selecting?: boolean;
  selected?: boolean;
  /** whether the row has its details button (lists whose style sheet never shows it leave it out) */
  details?: boolean;
  onSelect?: () => void;
  onOpen: (task: Task, day: DayKey | undefined) => void;
  onToggle: (task: Task, day: DayKey | undefined) => void;
  onFocus: (task: Task) => void;
  /**
   * Controls that act on the row as a whole (moving it in a manual order): drawn beside the row and
   * read with it, inside its list item.
   */
  actions?: ReactNode;
}

function clockOf(shown: Task, timing: DueTiming | undefined, locale: string, timeFormat: TimeFormat): string {
  if (!timing) return timeRangeLabel(shown, locale, timeFormat);
  if (timing.dateOnly || timing.state === 'undated' || timing.date === null) return '';
  if (timing.kind === 'start') return timeRangeLabel(shown, locale, timeFormat);
  return clockText(timing.date, locale, timeFormat);
}

export function TaskRow({
  task,
  date,
  projection,
  displayDate,
  copy,
  locale,
  showDate = true,
  overdue = false,
  timeFormat,
  timing,
  selecting = false,
  selected = false,
  details = true,
  onSelect,
  onOpen,
  onToggle,
  onFocus,
  actions,
}: TaskRowProps) {
  const shown = projection ?? editorTaskFor(task, date);
  const done = isDoneOnDay(task, date ?? '');
  const repeating = hasRecurrence(task);
  const shared = typeof task.assignmentId === 'string' && task.assignmentId !== '';
  const title = shown.title;
  const clock = clockOf(shown, timing, locale, timeFormat);
  const rowDay = displayDate ?? date ?? taskAnchorDay(shown);
  const due = timing ? '' : dueLabel(shown, locale, copy, rowDay, timeFormat);
  const items = shown.structure?.items ?? [];

  const meta: ReactNode[] = [];
  if (overdue) {
    meta.push(
      <span key="overdue" className="tw-overdue-chip">
        {copy.overdueChip}
      </span>,
    );
  }
  if (showDate && rowDay !== undefined) {
    meta.push(
      <span key="day" className={overdue ? 'tw-overdue-date' : undefined}>
        {dayLabel(rowDay, locale)}
      </span>,
    );
  }
  if (shown.calendarAllDay === true) meta.push(<span key="all-day">{copy.allDay}</span>);
  if (clock !== '' || due !== '') meta.push(<span key="time">{clock !== '' ? clock : due}</span>);
  if (typeof shown.location === 'string' && shown.location.trim() !== '') {
    meta.push(
      <span key="location">
        <MapPinIcon aria-hidden="true" size="1em" /> {shown.location}
      </span>,
    );
  }
  if (shown.category) {
    meta.push(
      <span key="category" className="tw-category">
        {categoryDisplayName(locale, shown.category)}
      </span>,
    );
  }
  if (repeating) {
    meta.push(
      <span key="repeat">
        <RepeatIcon role="img" aria-label={copy.repeatTask} size="1em" />
      </span>,
    );
  }
  if (typeof shown.assignmentId === 'string' && shown.assignmentId !== '')
    meta.push(<span key="shared">{copy.shared}</span>);
  if (items.length > 0) {
    meta.push(
      <span key="steps">
        {items.filter((item) => item.isCompleted === true).length}/{items.length}
      </span>,
    );
  }
  if (shown.priority >= 75) {
    meta.push(
      <span key="priority" className="tw-priority-flag">
        <FlagIcon role="img" aria-label={copy.priority} size="1em" />
      </span>,
    );
  }

  const rowClass = ['tw-task-row', done ? 'tw-done' : '', selecting && selected ? 'tw-selected' : '']
    .filter(Boolean)
    .join(' ');
  const selectable = selecting && !repeating && !shared;

  const rowKey = `${task.id}|${date ?? ''}`;
  const content = (
    <>
      {selectable ? (
        <input
          type="checkbox"
          className="tw-select-check"
          aria-label={`${copy.selectTasks}: ${title}`}
          checked={selected}
          onChange={() => onSelect?.()}
        />
      ) : (
        <button
          type="button"
          role="checkbox"
          className="tw-complete"
          aria-checked={done}
          aria-label={`${done ? copy.reopen : copy.complete}: ${title}`}
          disabled={shared || (repeating && date === undefined)}
          onClick={() => onToggle(task, date)}
        >
          <CheckIcon aria-hidden="true" size="0.8rem" />
        </button>
      )}
      <button type="button" className="tw-task-main" onClick={() => onOpen(task, date)}>
        <span className="tw-task-title">
          <bdi>{title}</bdi>
        </span>
        {meta.length > 0 && <span className="tw-task-meta">{meta}</span>}
      </button>
      {timing && (
        <span className={`tw-todo-countdown tw-todo-countdown--${timing.state}`}>
          {countdownLabel(timing, (key) => translate(locale, key, key))}
        </span>
      )}
      {!done && (
        <button
          type="button"
          className="tw-row-focus"
          aria-label={`${copy.focus}: ${title}`}
          onClick={() =>
            onFocus(projection ?? (repeating && date !== undefined ? occurrenceTask(task, date) : shown))
          }
        >
          <PlayIcon aria-hidden="true" size="1rem" />
        </button>
      )}
      {details && (
        <button
          type="button"
          className="tw-row-more"
          aria-label={`${copy.taskDetails}: ${title}`}
          onClick={() => onOpen(task, date)}
        >
          <EllipsisIcon aria-hidden="true" size="1rem" />
        </button>
      )}
    </>
  );
  if (actions === undefined)
    return (
      <li className={rowClass} data-row={rowKey}>
        {content}
      </li>
    );
  return (
    <li className="tw-order-row" data-row={rowKey}>
      <div className={rowClass}>{content}</div>
      <div className="tw-order-actions">{actions}</div>
    </li>
  );
}
