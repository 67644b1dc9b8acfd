// The review of several tasks found by the AI: each can be unchecked or
// edited, and the checked ones are added at once.

import { taskTimeLabel } from '../../model/agenda';
import { taskAnchorDay } from '../../model/occurrences';
import type { Task } from '../../model/task';
import { categoryDisplayName } from '../../i18n';
import type { TaskWorkspaceCopy } from '../copy';
import { dayLabel } from '../forms';
import { FoundTaskFields } from './FoundTaskFields';

export interface FoundTaskReviewProps {
  candidates: Task[];
  pickedIds: string[];
  expandedId: string | null;
  copy: TaskWorkspaceCopy;
  locale: string;
  error: string;
  saving: boolean;
  onPick(id: string, picked: boolean): void;
  onExpand(id: string | null): void;
  onChange(task: Task): void;
  onCancel(): void;
  onAdd(): void;
}

function summary(task: Task, locale: string): string {
  const day = taskAnchorDay(task);
  return [
    day ? dayLabel(day, locale) : '',
    taskTimeLabel(task, locale),
    task.category ? categoryDisplayName(locale, task.category) : '',
  ]
    .filter((part) => part !== '')
    .join(' · ');
}

export function FoundTaskReview(props: FoundTaskReviewProps) {
  const { candidates, pickedIds, copy, locale } = props;
  return (
    <div className="tw-found">
      <h3>{copy.foundTasks.replace('{count}', String(candidates.length))}</h3>
      <ul>
        {candidates.map((task) => (
          <li key={task.id}>
            <label className="tw-checkbox-line">
              <input
                type="checkbox"
                checked={pickedIds.includes(task.id)}
                onChange={(event) => props.onPick(task.id, event.target.checked)}
              />
              <span>{task.title}</span>
            </label>
            <span className="tw-found-summary">{summary(task, locale)}</span>
            <button
              type="button"
              className="tw-text-button"
              aria-expanded={props.expandedId === task.id}
              onClick={() => props.onExpand(props.expandedId === task.id ? null : task.id)}
            >
              {copy.edit}
            </button>
            {props.expandedId === task.id && (
              <FoundTaskFields task={task} copy={copy} locale={locale} onChange={props.onChange} />
            )}
          </li>
        ))}
      </ul>
      {props.error !== '' && (
        <p className="tw-error tw-footer-error" role="alert">
          {props.error}
        </p>
      )}
      <div className="tw-editor-footer">
        <button type="button" className="tw-secondary" onClick={props.onCancel}>
          {copy.cancel}
        </button>
        <button
          type="button"
          className="tw-primary"
          disabled={props.saving || pickedIds.length === 0}
          onClick={props.onAdd}
        >
          {copy.addCount.replace('{count}', String(pickedIds.length))}
        </button>
      </div>
    </div>
  );
}
