// A goal's progress history as a fold-out list on its card, newest first.
// With edit access each entry opens the record editor in its place, and a
// deletion can be undone from the status line that follows it.

import { useState } from 'react';
import type { GoalProgressEdit, GoalProgressEntry } from '../../model/goalProgress';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import { translate } from '../../i18n';
import type { TaskWorkspaceCopy } from '../copy';
import { GoalRecordEditor } from './GoalRecordEditor';
import { describeGoalProgressChange, entryTimeText, goalHistoryEntries } from './goalHistory';

export interface GoalHistoryEdit {
  /** proposes an edit; the promise fails when the save failed */
  onEdit: (edit: GoalProgressEdit) => Promise<void>;
  copy: Pick<TaskWorkspaceCopy, 'currentValue' | 'manualProgress' | 'recordDate'>;
  today: DayKey;
  /** whether the day of a record may be changed */
  showDate: boolean;
}

export interface GoalProgressHistoryProps {
  task: Task;
  locale: string;
  edit?: GoalHistoryEdit;
}

// The time and each change line sit on lines of their own, inside a button as well.
const blockStyle = { display: 'block' } as const;

export function GoalProgressHistory({ task, locale, edit }: GoalProgressHistoryProps) {
  const entries = goalHistoryEntries(task);
  const [editing, setEditing] = useState<string | null>(null);
  const [deleted, setDeleted] = useState<GoalProgressEntry | null>(null);
  const [restoring, setRestoring] = useState(false);
  const t = (path: string, fallback: string) => translate(locale, path, fallback);

  const undo = async () => {
    if (!edit || !deleted || restoring) return;
    setRestoring(true);
    try {
      await edit.onEdit({ kind: 'restore', entry: deleted });
      setDeleted(null);
    } catch {
      // The card shows the failure; the line stays so the user can try again.
    } finally {
      setRestoring(false);
    }
  };

  return (
    <details className="tw-goal-history">
      <summary>
        {t('goalHistory.title', 'Progress history')}
        {entries.length > 0 && <span>{entries.length}</span>}
      </summary>
      {entries.length === 0 ? (
        <p>{t('goalHistory.emptyTitle', 'No progress updates yet')}</p>
      ) : (
        <ol>
          {entries.map((entry) => {
            const time = entryTimeText(entry, locale);
            const lines = describeGoalProgressChange(entry, locale).map((line, index) => (
              <span key={index} style={blockStyle}>
                {line}
              </span>
            ));
            if (edit && editing === entry.id) {
              return (
                <li key={entry.id}>
                  <GoalRecordEditor
                    entry={entry}
                    task={task}
                    locale={locale}
                    edit={edit}
                    onDone={() => setEditing(null)}
                    onDeleted={(gone) => {
                      setEditing(null);
                      setDeleted(gone);
                    }}
                  />
                </li>
              );
            }
            return (
              <li key={entry.id}>
                {edit ? (
                  <button
                    type="button"
                    className="tw-goal-record"
                    aria-label={`${t('goalsData.editRecord', 'Edit record')}: ${time}`}
                    onClick={() => {
                      setDeleted(null);
                      setEditing(entry.id);
                    }}
                  >
                    <time dateTime={entry.recordedAt} style={blockStyle}>
                      {time}
                    </time>
                    {lines}
                  </button>
                ) : (
                  <>
                    <time dateTime={entry.recordedAt} style={blockStyle}>
                      {time}
                    </time>
                    {lines}
                  </>
                )}
              </li>
            );
          })}
        </ol>
      )}
      <p className="tw-goal-record-deleted live-idle" role="status">
        {deleted && (
          <>
            {t('goalsData.recordDeleted', 'Record deleted')}
            <button type="button" className="tw-text-button" disabled={restoring} onClick={() => void undo()}>
              {t('undo.actionLabel', 'Undo')}
            </button>
          </>
        )}
      </p>
    </details>
  );
}
