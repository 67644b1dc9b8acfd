// What a task list shows when it has no entries: the mascot, a heading and the actions that help.

import type { ReactNode } from 'react';
import { MascotImage } from '../../shell/kit';

export interface TaskListEmptyStateProps {
  mood: 'thinking' | 'happy';
  heading: string;
  children?: ReactNode;
}

export function TaskListEmptyState({ mood, heading, children }: TaskListEmptyStateProps) {
  return (
    <div className="tw-empty">
      <div className="tw-empty-icon">
        <MascotImage mood={mood} />
      </div>
      <h2>{heading}</h2>
      <div className="tw-empty-actions">{children}</div>
    </div>
  );
}
