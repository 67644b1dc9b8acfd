import { useMemo, useState } from 'react';
import type { Task } from '../../model/task';
import { taskWorkspaceCopy } from '../../tasks/copy';
import { TaskEditor } from '../../tasks/editor';
import { copy } from './copy';
import { scheduleWarnings } from './reviewItems';
import styles from './AssistantPage.module.css';

export interface TaskDraftCardProps {
  initial: readonly Task[];
  /** the account's tasks, for the overlap notes */
  existingTasks: readonly Task[];
  locale: string;
  busy: boolean;
  blocked?: boolean;
  now?: () => number;
  onDismiss(): void;
  onSave(tasks: Task[]): void;
}

/** Drafts to add, each selectable and editable; saving hands the selected ones over in card order. */
export function TaskDraftCard({
  initial,
  existingTasks,
  locale,
  busy,
  blocked = false,
  now = Date.now,
  onDismiss,
  onSave,
}: TaskDraftCardProps) {
  const [drafts, setDrafts] = useState<readonly Task[]>(initial);
  const [selected, setSelected] = useState<ReadonlySet<string>>(
    () => new Set(initial.map((task) => task.id)),
  );
  const [editing, setEditing] = useState<Task | null>(null);
  const editorCopy = useMemo(() => taskWorkspaceCopy(locale), [locale]);
  const count = drafts.filter((task) => selected.has(task.id)).length;
  const all = drafts.length > 0 && count === drafts.length;
  const at = now();
  const toggle = (id: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  return (
    <section className="cloud-review cloud-task-draft" aria-label={copy(locale, 'review')}>
      <h3>{copy(locale, 'review')}</h3>
      <div className={styles.draftSelectRow}>
        <label className="cloud-switch">
          <input
            type="checkbox"
            role="switch"
            checked={all}
            onChange={() => setSelected(all ? new Set() : new Set(drafts.map((task) => task.id)))}
          />
          <span>{copy(locale, 'selectAll')}</span>
        </label>
        <span className="cloud-muted">
          {count}/{drafts.length} {copy(locale, 'selected')}
        </span>
      </div>
      {drafts.map((task, index) => {
        const when =
          [task.reminderAt, task.scheduledStart, task.startTime, task.deadline].find(
            (value) => typeof value === 'string' && value !== '',
          ) ?? '';
        return (
          <article key={task.id} className={styles.draft}>
            <input
              type="checkbox"
              aria-label={`${copy(locale, 'selected')} ${task.title}`}
              checked={selected.has(task.id)}
              onChange={() => toggle(task.id)}
            />
            <div className={styles.draftBody}>
              <strong>
                {index + 1}. {task.title}
              </strong>
              <p className="cloud-muted">{when}</p>
              {scheduleWarnings(task, existingTasks, locale, at).map((warning) => (
                <p key={warning} className={styles.warning} role="note">
                  {warning}
                </p>
              ))}
              {typeof task.note === 'string' && task.note !== '' ? <p>{task.note}</p> : null}
            </div>
            <button type="button" disabled={busy} onClick={() => setEditing(task)}>
              {copy(locale, 'edit')}
            </button>
          </article>
        );
      })}
      <div className="cloud-actions">
        <button type="button" disabled={busy} onClick={onDismiss}>
          {copy(locale, 'cancel')}
        </button>
        <button
          type="button"
          className="cloud-primary"
          disabled={busy || blocked || count === 0}
          onClick={() => onSave(drafts.filter((task) => selected.has(task.id)))}
        >
          {copy(locale, 'addSelected')} ({count})
        </button>
      </div>
      {blocked ? <p className="cloud-muted">{copy(locale, 'actionBlocked')}</p> : null}
      {editing ? (
        <TaskEditor
          task={editing}
          isNew
          copy={editorCopy}
          locale={locale}
          now={now}
          onClose={() => setEditing(null)}
          onSave={(edited) => {
            // The edited draft keeps its place (and its id, which its review item refers to).
            setDrafts((current) =>
              current.map((task) => (task.id === editing.id ? { ...edited, id: editing.id } : task)),
            );
          }}
        />
      ) : null}
    </section>
  );
}
