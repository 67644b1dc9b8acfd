// The shared tasks card: each shared task with its status and the buttons
// its side may use (answer, retract, nudge, mark complete), and the button
// that opens the share form.

import { Share2 } from 'lucide-react';
import { assignmentStatusCopy, copy } from './friendsText';
import type { FriendsCloud, SharedTaskRow } from './socialCloud';

export interface SharedTasksCardProps {
  cloud: FriendsCloud;
  locale: string;
  me: string;
  rows: readonly SharedTaskRow[];
  busy: boolean;
  canShare: boolean;
  run(action: () => Promise<void>, successText?: string): Promise<void>;
  refresh(): Promise<void>;
  onShare(): void;
}

function snapshotText(row: SharedTaskRow, key: string): string {
  const value = row.task_snapshot?.[key];
  return typeof value === 'string' ? value : '';
}

export function SharedTasksCard({
  cloud,
  locale,
  me,
  rows,
  busy,
  canShare,
  run,
  refresh,
  onShare,
}: SharedTasksCardProps) {
  const thenRefresh = (action: () => Promise<unknown>) => () =>
    void run(async () => {
      await action();
      await refresh();
    });
  return (
    <section className="cloud-friend-list friends-shared" aria-labelledby="friends-shared-heading">
      <h3 className="friends-card-heading">
        <span id="friends-shared-heading">
          {copy(locale, 'shared')} ({rows.length})
        </span>
        <button type="button" disabled={!canShare} onClick={onShare}>
          <Share2 size={16} aria-hidden="true" />
          {copy(locale, 'shareTask')}
        </button>
      </h3>
      {rows.map((row) => {
        const assignee = row.assignee_id === me;
        const assigner = row.assigner_id === me;
        const status = row.status;
        const title = snapshotText(row, 'title');
        const open = status === 'pending' || status === 'accepted';
        return (
          <div className="cloud-friend-row" key={row.id} role="group" aria-label={title}>
            <div>
              <strong>{title}</strong>
              <span className="cloud-muted">{assignmentStatusCopy(locale, status)}</span>
            </div>
            <div>
              {status === 'pending' && assignee && (
                <>
                  <button
                    type="button"
                    className="cloud-primary"
                    disabled={busy}
                    onClick={thenRefresh(() => cloud.respondAssignment(row, true))}
                  >
                    {copy(locale, 'accept')}
                  </button>
                  <button
                    type="button"
                    disabled={busy}
                    onClick={thenRefresh(() => cloud.respondAssignment(row, false))}
                  >
                    {copy(locale, 'reject')}
                  </button>
                </>
              )}
              {open && assigner && (
                <>
                  <button
                    type="button"
                    disabled={busy}
                    onClick={thenRefresh(() => cloud.cancelAssignment(row.id))}
                  >
                    {copy(locale, 'retract')}
                  </button>
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() =>
                      void run(
                        async () => {
                          await cloud.nudgeAssignment(row.id);
                        },
                        copy(locale, 'sent'),
                      )
                    }
                  >
                    {copy(locale, 'nudge')}
                  </button>
                </>
              )}
              {status === 'accepted' && (assignee || snapshotText(row, 'collaborationMode') !== 'help') && (
                <button
                  type="button"
                  disabled={busy}
                  onClick={thenRefresh(() => cloud.completeAssignment(row.id, true))}
                >
                  {copy(locale, 'complete')}
                </button>
              )}
            </div>
          </div>
        );
      })}
    </section>
  );
}
