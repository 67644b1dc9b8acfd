// One card of the goals page: the goal's countdown, progress, last record,
// history, next step and completion. It only calls the callbacks it is given.

import { Check } from 'lucide-react';
import { hasRecurrence } from '../../model/agenda';
import type { DayKey } from '../../model/dayKey';
import {
  formatGoalProgressValue,
  isAggregateRepeatingGoal,
  latestGoalProgressEntry,
} from '../../model/goalProgress';
import { daysUntilGoalDue, goalPercent, isDoneOnDay } from '../../model/occurrences';
import type { Task } from '../../model/task';
import { categoryDisplayName, fillPlaceholders, isolateInSentence, translate } from '../../i18n';
import type { TaskWorkspaceCopy } from '../copy';
import { formatGoalNumber, shortDateLabel } from '../forms/taskLabels';
import { editorTaskFor } from '../lists/taskList';
import { GoalProgressHistory } from './GoalProgressHistory';
import { useGoalCard, type GoalCardSave } from './useGoalCard';

export interface GoalCardProps {
  task: Task;
  copy: TaskWorkspaceCopy;
  locale: string;
  /** the occurrence day of a repeating goal */
  date?: DayKey;
  today: DayKey;
  onOpen: (task: Task, day: DayKey | undefined) => void;
  onSave: GoalCardSave;
  onToggle: (task: Task, day: DayKey | undefined) => void;
}

export function GoalCard({ task, copy, locale, date, today, onOpen, onSave, onToggle }: GoalCardProps) {
  const repeating = hasRecurrence(task);
  const day = repeating ? date : undefined;
  const cardTask = editorTaskFor(task, day);
  const goal = cardTask.structure?.goal ?? task.structure?.goal ?? { target: '' };
  const seriesView = repeating && date === undefined;
  const shared = typeof task.assignmentId === 'string' && task.assignmentId !== '';
  // A value goal with nothing logged yet stands at its start value: 0%.
  const percent = goalPercent(cardTask) ?? (typeof goal.targetValue === 'number' ? 0 : null);
  const days = daysUntilGoalDue(cardTask, date ?? today);
  const done = isDoneOnDay(task, date ?? today);
  const items = cardTask.structure?.items ?? [];
  const nextStep = seriesView ? undefined : items.find((item) => item.isCompleted !== true);
  const last = latestGoalProgressEntry(goal);
  const canEditProgress = !shared && (!repeating || date !== undefined);
  const { error, checkStep, saveProgressEdit } = useGoalCard(
    cardTask,
    repeating,
    day,
    copy.saveError,
    onSave,
  );

  const title = cardTask.title;
  const outcome = typeof goal.target === 'string' ? goal.target.trim() : '';
  const category = cardTask.category ? categoryDisplayName(locale, cardTask.category) : copy.goal;
  const checked = items.filter((item) => item.isCompleted === true).length;

  let caption = copy.manualProgress;
  if (typeof goal.targetValue === 'number') {
    const current =
      typeof goal.currentValue === 'number'
        ? goal.currentValue
        : typeof goal.startValue === 'number'
          ? goal.startValue
          : 0;
    const unit = typeof goal.unit === 'string' ? goal.unit : '';
    caption = `${formatGoalNumber(current)} / ${formatGoalNumber(goal.targetValue)} ${unit}`.trimEnd();
  }

  return (
    <article className="tw-goal-card" data-row={`${task.id}|${day ?? ''}`}>
      <button type="button" className="tw-goal-open" onClick={() => onOpen(task, day)}>
        <span className="tw-goal-category">{category}</span>
        <h2>
          <bdi>{title}</bdi>
        </h2>
        {outcome !== '' && outcome !== title.trim() && (
          <p>
            <bdi>{outcome}</bdi>
          </p>
        )}
      </button>

      <div className="tw-countdown">
        {done ? (
          <strong>
            <Check role="img" aria-label={copy.completed} />
          </strong>
        ) : days === null ? (
          <strong>{copy.noTargetDate}</strong>
        ) : days === 0 ? (
          <strong>{copy.dueToday}</strong>
        ) : (
          <>
            <strong>{Math.abs(days)}</strong>
            <span>{days < 0 ? copy.overdue : copy.remaining}</span>
          </>
        )}
      </div>

      {percent !== null ? (
        <>
          <div className="tw-progress-caption">
            <span>
              <bdi>{caption}</bdi>
            </span>
            <span>{Math.round(percent)}%</span>
          </div>
          <progress max={100} value={percent} aria-label={`${title}: ${copy.manualProgress}`} />
        </>
      ) : (
        <p>{translate(locale, 'goalsPage.noProgress', 'No progress logged yet')}</p>
      )}

      {last && (
        <p className="tw-goal-last">
          {fillPlaceholders(copy.lastRecord, {
            date: isolateInSentence(locale, shortDateLabel(last.recordedAt, locale, today)),
            value: isolateInSentence(
              locale,
              formatGoalProgressValue(last.after) ??
                translate(locale, 'goalHistory.unrecorded', 'Not recorded'),
            ),
          })}
        </p>
      )}
      {items.length > 0 && (
        <p className="tw-goal-steps">
          {checked}/{items.length} {copy.completedSteps}
        </p>
      )}

      <GoalProgressHistory
        task={cardTask}
        locale={locale}
        edit={
          canEditProgress
            ? {
                onEdit: saveProgressEdit,
                copy,
                today,
                showDate: !repeating || isAggregateRepeatingGoal(task),
              }
            : undefined
        }
      />

      {error !== '' && (
        <p className="tw-error" role="alert">
          {error}
        </p>
      )}

      {!done && (
        <div className="tw-goal-actions">
          {nextStep && !shared && (
            <button type="button" className="tw-next-step" onClick={() => void checkStep(nextStep.id)}>
              <span className="tw-small-check" aria-hidden="true" />
              <span>
                <small>{copy.nextStep}</small> <bdi>{nextStep.title}</bdi>
              </span>
            </button>
          )}
          <button type="button" className="tw-secondary" onClick={() => onOpen(task, day)}>
            {copy.updateProgress}
          </button>
          {!shared && !seriesView && percent !== null && percent >= 100 && (
            <button type="button" className="tw-primary" onClick={() => onToggle(task, day)}>
              {copy.goalComplete}
            </button>
          )}
        </div>
      )}
    </article>
  );
}
