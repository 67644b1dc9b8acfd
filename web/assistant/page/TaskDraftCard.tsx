import { useState } from 'react';
import type { Task } from '../../model/task';
import { copy } from './copy';

export interface TaskDraftCardProps {
  initial: readonly Task[];
  locale: string;
  busy: boolean;
  blocked?: boolean;
  onDismiss(): void;
  onSave(tasks: Task[]): void;
}

/** Drafts to add, each selectable; saving hands the selected ones over in card order. */
export function TaskDraftCard({
  initial,
  locale,
  busy,
  blocked = false,
  onDismiss,
  onSave,
}: TaskDraftCardProps) {
  const [selected, setSelected] = useState<ReadonlySet<string>>(
    () => new Set(initial.map((task) => task.id)),
  );
  const count = initial.filter((task) => selected.has(task.id)).length;
  const all = count === initial.length;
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
      <label>
        <input
          type="checkbox"
          role="switch"
          checked={all}
          onChange={() => setSelected(all ? new Set() : new Set(initial.map((task) => task.id)))}
        />
        {copy(locale, 'selectAll')}
      </label>
      <span className="cloud-muted">
        {count}/{initial.length} {copy(locale, 'selected')}
      </span>
      {initial.map((task, index) => (
        <article key={task.id}>
          <input
            type="checkbox"
            aria-label={`${copy(locale, 'selected')} ${task.title}`}
            checked={selected.has(task.id)}
            onChange={() => toggle(task.id)}
          />
          <strong>
            {index + 1}. {task.title}
          </strong>
          <p className="cloud-muted">
            {[task.reminderAt, task.scheduledStart, task.startTime, task.deadline].find(
              (value) => typeof value === 'string' && value !== '',
            ) ?? ''}
          </p>
          {typeof task.note === 'string' && task.note !== '' ? <p>{task.note}</p> : null}
        </article>
      ))}
      <div className="cloud-actions">
        <button type="button" disabled={busy} onClick={onDismiss}>
          {copy(locale, 'cancel')}
        </button>
        <button
          type="button"
          className="cloud-primary"
          disabled={busy || blocked || count === 0}
          onClick={() => onSave(initial.filter((task) => selected.has(task.id)))}
        >
          {copy(locale, 'addSelected')} ({count})
        </button>
      </div>
      {blocked ? <p className="cloud-muted">{copy(locale, 'actionBlocked')}</p> : null}
    </section>
  );
}
