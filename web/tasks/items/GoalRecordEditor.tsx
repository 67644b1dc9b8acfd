// Correcting one record of a goal's history in place: its value or
// percentage, its day, or deleting it. The card saves what this proposes.

import { useId, useState, type FormEvent } from 'react';
import { goalDayKey, goalRecordedAtForDay, type GoalProgressEntry } from '../../model/goalProgress';
import type { Task } from '../../model/task';
import { translate } from '../../i18n';
import type { GoalHistoryEdit } from './GoalProgressHistory';
import { useGoalRecordEditor } from './useGoalRecordEditor';

export interface GoalRecordEditorProps {
  entry: GoalProgressEntry;
  task: Task;
  locale: string;
  edit: GoalHistoryEdit;
  onDone: () => void;
  onDeleted: (entry: GoalProgressEntry) => void;
}

export function GoalRecordEditor({ entry, task, locale, edit, onDone, onDeleted }: GoalRecordEditorProps) {
  const id = useId();
  const goal = task.structure?.goal;
  const valueGoal = typeof goal?.targetValue === 'number' || typeof entry.after.value === 'number';
  const stepsGoal = !valueGoal && typeof goal?.progress !== 'number';
  const initialNumber = valueGoal ? entry.after.value : entry.after.percent;
  const initialDay = goalDayKey(entry.recordedAt);
  const [numberText, setNumberText] = useState(
    typeof initialNumber === 'number' ? String(initialNumber) : '',
  );
  const [day, setDay] = useState(initialDay);
  const { busy, run } = useGoalRecordEditor();

  const number = numberText.trim() === '' ? Number.NaN : Number(numberText);
  const inRange = valueGoal || (number >= 0 && number <= 100);
  const valid = stepsGoal || (Number.isFinite(number) && inRange);

  const chooseDay = (text: string) => {
    // A later day, or none, is today: a record cannot be dated in the future.
    setDay(text === '' || text > edit.today ? edit.today : text);
  };

  const save = (event: FormEvent) => {
    event.preventDefault();
    if (!valid) return;
    const recordedAt = day === initialDay ? entry.recordedAt : goalRecordedAtForDay(day, Date.now());
    const base = { kind: 'update' as const, entryId: entry.id, recordedAt };
    const proposal = stepsGoal
      ? base
      : valueGoal
        ? { ...base, currentValue: number }
        : { ...base, progress: Math.min(100, Math.max(0, Math.round(number))) };
    run(() => edit.onEdit(proposal), onDone);
  };

  const remove = () =>
    run(
      () => edit.onEdit({ kind: 'delete', entryId: entry.id }),
      () => onDeleted(entry),
    );
  const title = translate(locale, 'goalsData.editRecord', 'Edit record');

  return (
    <form className="tw-goal-record-editor" aria-label={title} onSubmit={save}>
      {!stepsGoal && (
        <label className="tw-field" htmlFor={`${id}-number`}>
          <span>{valueGoal ? edit.copy.currentValue : edit.copy.manualProgress}</span>
          <input
            id={`${id}-number`}
            type="number"
            step="any"
            min={valueGoal ? undefined : 0}
            max={valueGoal ? undefined : 100}
            aria-invalid={!valid}
            disabled={busy}
            value={numberText}
            onChange={(event) => setNumberText(event.target.value)}
          />
        </label>
      )}
      {edit.showDate && (
        <label className="tw-field" htmlFor={`${id}-day`}>
          <span>{edit.copy.recordDate}</span>
          <input
            id={`${id}-day`}
            type="date"
            max={edit.today}
            disabled={busy}
            value={day}
            onChange={(event) => chooseDay(event.target.value)}
          />
        </label>
      )}
      <div className="tw-goal-record-actions">
        <button type="button" className="tw-danger" disabled={busy} onClick={remove}>
          {translate(locale, 'goalsData.deleteRecord', 'Delete this record')}
        </button>
        <button type="button" className="tw-secondary" disabled={busy} onClick={onDone}>
          {translate(locale, 'common.cancel', 'Cancel')}
        </button>
        <button type="submit" className="tw-primary" disabled={busy || !valid}>
          {translate(locale, 'common.save', 'Save')}
        </button>
      </div>
    </form>
  );
}
