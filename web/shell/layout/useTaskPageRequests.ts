// Requests for a task page that come from elsewhere (a widget, the palette,
// Ctrl+N on another page): each waits until a task page shows and listens for
// it, with no palette and no companion in the way.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { isTaskPage, type ShellPage } from './navigation';

export interface OpenTaskRequest {
  owner: string;
  id?: string;
}

interface TaskPageRequestState {
  page: ShellPage;
  setPage(page: ShellPage): void;
  companion: boolean;
  /** whether the palette is open for any owner */
  paletteShown: boolean;
  owner: string;
  mac: boolean;
}

export function useTaskPageRequests({
  page,
  setPage,
  companion,
  paletteShown,
  owner,
  mac,
}: TaskPageRequestState) {
  const openRequest = useRef<OpenTaskRequest | null>(null);
  const [editorRequests, setEditorRequests] = useState(0);
  const pendingNewTask = useRef(false);

  // Whether a task page listens for the requests below: its code (and the cloud client it is
  // handed) may still be loading when a request comes, which then waits for it. Attached before any
  // page's effects run, so a page that starts listening in the same commit is heard.
  const [taskPageListening, setTaskPageListening] = useState(false);
  useLayoutEffect(() => {
    const onListening = (event: Event) =>
      setTaskPageListening((event as CustomEvent<unknown>).detail === true);
    window.addEventListener('quillora:task-page-listening', onListening);
    return () => window.removeEventListener('quillora:task-page-listening', onListening);
  }, []);

  // Ctrl+N from another page: once a task page shows, it gets the key as if pressed there.
  useEffect(() => {
    if (!pendingNewTask.current || !isTaskPage(page) || !taskPageListening) return;
    pendingNewTask.current = false;
    document.dispatchEvent(
      new KeyboardEvent('keydown', {
        key: 'n',
        ctrlKey: !mac,
        metaKey: mac,
        bubbles: true,
        cancelable: true,
      }),
    );
  });

  // Open-task requests wait for a task page with no palette and no companion.
  useEffect(() => {
    const request = openRequest.current;
    if (!request || companion || paletteShown || !isTaskPage(page) || !taskPageListening) return;
    openRequest.current = null;
    if (request.owner !== owner) return;
    const event = request.id
      ? new CustomEvent('quillora:open-task', { detail: { id: request.id } })
      : new CustomEvent('quillora:new-task', { detail: { id: undefined } });
    window.dispatchEvent(event);
  }, [companion, paletteShown, page, owner, editorRequests, taskPageListening]);

  return {
    /** Records an open-task request; it is carried out once a task page can take it. */
    requestEditor: (request: OpenTaskRequest) => {
      openRequest.current = request;
      setEditorRequests((value) => value + 1);
    },
    /** Ctrl+N pressed on a page that is no task page: the today page opens and gets the key. */
    newTaskOnTaskPage: () => {
      pendingNewTask.current = true;
      setPage('today');
    },
  };
}
