import { useEffect } from 'react';
import type { Task } from '../../model/task';
import type { AssistantPageProps } from './assistantPageModel';

/** Pins a non-empty task list for the attachment collector while it is held. */
export function usePinnedTasks(
  pin: AssistantPageProps['pinTasks'],
  tasks: readonly Task[] | null | undefined,
): void {
  useEffect(() => {
    if (!pin || !tasks || tasks.length === 0) return undefined;
    return pin(tasks);
  }, [pin, tasks]);
}
