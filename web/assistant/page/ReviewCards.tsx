import type { Task } from '../../model/task';
import { copy, opName } from './copy';
import { PermissionNotice } from './PermissionNotice';
import { TaskDraftCard } from './TaskDraftCard';
import styles from './AssistantPage.module.css';
import { editWarnings } from './assistantPageModel';
import type { TaskReview } from './useTaskReview';

interface ReviewCardsProps {
  review: Pick<TaskReview, 'adds' | 'addDrafts' | 'permitted' | 'blocked' | 'decide'>;
  tasks: readonly Task[];
  locale: string;
  busy: boolean;
  now: () => number;
  /** signed in, with consent */
  allowed: boolean;
  /** the permission to add tasks is on */
  mayAdd: boolean;
  onOpenPermissions?(): void;
}

/** The latest reply's proposals: the additions as editable drafts, then the other changes by permission. */
export function ReviewCards({
  review,
  tasks,
  locale,
  busy,
  now,
  allowed,
  mayAdd,
  onOpenPermissions,
}: ReviewCardsProps) {
  const { adds, decide } = review;
  return (
    <>
      {adds.length > 0 ? (
        <TaskDraftCard
          key={adds.map((item) => item.id).join(',')}
          initial={review.addDrafts}
          existingTasks={tasks}
          locale={locale}
          busy={busy}
          now={now}
          blocked={!allowed || !mayAdd}
          onDismiss={() => decide(adds, false)}
          onSave={(chosen) => decide(adds, true, chosen)}
        />
      ) : null}
      {[
        { items: review.permitted, blocked: false },
        { items: review.blocked, blocked: true },
      ].map(({ items, blocked }) =>
        items.length === 0 ? null : (
          <section
            key={blocked ? 'blocked' : 'permitted'}
            className="cloud-review"
            aria-label={copy(locale, blocked ? 'actionBlocked' : 'confirmActions')}
          >
            <h3>{copy(locale, blocked ? 'actionBlocked' : 'confirmActions')}</h3>
            {blocked ? <PermissionNotice locale={locale} onOpen={onOpenPermissions} placeOnly /> : null}
            <ul className={styles.reviewList}>
              {items.map((item) => (
                <li key={item.id}>
                  {opName(locale, item.type)}:{' '}
                  {tasks.find((task) => task.id === item.taskId)?.title ?? item.title ?? ''}
                  {item.occurrenceDay ? ` · ${item.occurrenceDay}` : ''}
                  {item.type === 'edit'
                    ? editWarnings(item, tasks, locale, now()).map((warning) => (
                        <p key={warning} className={styles.warning} role="note">
                          {warning}
                        </p>
                      ))
                    : null}
                </li>
              ))}
            </ul>
            <div className="cloud-actions">
              <button type="button" disabled={busy} onClick={() => decide(items, false)}>
                {copy(locale, 'discard')}
              </button>
              <button
                type="button"
                className="cloud-primary"
                disabled={busy || !allowed || blocked}
                onClick={() => decide(items, true)}
              >
                {copy(locale, 'apply')}
              </button>
            </div>
          </section>
        ),
      )}
    </>
  );
}
