// The task editor as the page shows it: an inspector beside the list for an existing task in a
// wide window, a dialog otherwise.

import { Suspense } from 'react';
import { retryingLazy } from '../../lazy';
import { useFitInView } from '../../shell/kit';
import type { TaskWorkspacePageProps } from './taskWorkspaceTypes';
import type { EditorState } from './useEditorTarget';
import type { TaskPageFrame } from './useTaskPageFrame';

/**
 * The editor loads when a task is first opened, not with the list: the today page paints without
 * it. An open request made before it has arrived (a row, Ctrl+N, a reminder, the tray) stays in the
 * page's state and shows the editor once its code is there.
 */
const TaskEditor = retryingLazy(() => import('../editor').then((module) => module.TaskEditor));

/** Whether the editor stands beside the page rather than over it. */
export function isInspector({ target }: EditorState, { wide }: TaskPageFrame): boolean {
  return target !== null && !target.isNew && wide;
}

export function WorkspaceEditor({
  editor,
  frame,
  props,
  onDelete,
}: {
  editor: EditorState;
  frame: TaskPageFrame;
  props: Pick<
    TaskWorkspacePageProps,
    | 'capture'
    | 'categories'
    | 'categoryParents'
    | 'newTaskDraft'
    | 'onDraftChange'
    | 'renderExtras'
    | 'reminders'
    | 'onSave'
    | 'onToggle'
    | 'onFocus'
  >;
  /** the page's delete, which keeps the keyboard focus on the list */
  onDelete: TaskWorkspacePageProps['onDelete'];
}) {
  const fitInspector = useFitInView<HTMLElement>();
  const { target } = editor;
  if (!target) return null;
  const { copy, locale } = frame;
  const inspector = isInspector(editor, frame);
  const node = (
    <TaskEditor
      key={`${target.task.id}|${target.date ?? ''}`}
      task={target.task}
      seriesTask={target.series}
      isNew={target.isNew}
      date={target.date}
      modal={!inspector}
      copy={copy}
      locale={locale}
      capture={target.isNew ? props.capture : undefined}
      categories={props.categories}
      categoryParents={props.categoryParents}
      initialDraft={target.draft}
      incomingDraft={target.isNew ? props.newTaskDraft : undefined}
      onDraftChange={props.onDraftChange}
      renderExtras={props.renderExtras}
      reminders={props.reminders}
      onSave={(task, scope, day, options) =>
        props.onSave(task, scope, day, target.isNew ? { ...options, newTask: true } : options)
      }
      onDelete={onDelete}
      onToggle={props.onToggle}
      onFocus={props.onFocus}
      onClose={editor.close}
    />
  );
  return inspector ? (
    <aside ref={fitInspector} className="tw-inspector" aria-label={copy.taskDetails}>
      <Suspense fallback={null}>{node}</Suspense>
    </aside>
  ) : (
    <Suspense fallback={null}>{node}</Suspense>
  );
}
