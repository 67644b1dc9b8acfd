// The share form: one of the user's own tasks, one friend and the kind of
// sharing ("Work together" or "Ask for help").

import { useId, useState } from 'react';
import type { Task } from '../../model/task';
import { copy } from './friendsText';
import type { CollaborationMode } from './socialCloud';

export interface ShareChoice {
  taskId: string;
  friendId: string;
  mode: CollaborationMode;
}

export interface ShareFormProps {
  locale: string;
  /** The tasks that may be shared, already filtered. */
  tasks: readonly Task[];
  friends: ReadonlyArray<{ id: string; name: string }>;
  busy: boolean;
  onCancel(): void;
  onSend(choice: ShareChoice): void;
}

export function ShareForm({ locale, tasks, friends, busy, onCancel, onSend }: ShareFormProps) {
  const id = useId();
  const [taskId, setTaskId] = useState('');
  const [friendId, setFriendId] = useState('');
  const [mode, setMode] = useState<CollaborationMode>('together');
  const ready = !busy && taskId !== '' && friendId !== '';
  return (
    <form
      className="cloud-review"
      aria-labelledby={`${id}-title`}
      onSubmit={(event) => {
        event.preventDefault();
        if (ready) onSend({ taskId, friendId, mode });
      }}
    >
      <h3 id={`${id}-title`}>{copy(locale, 'shareTask')}</h3>
      <label className="friends-field">
        {copy(locale, 'chooseTask')}
        <select value={taskId} onChange={(event) => setTaskId(event.target.value)}>
          <option value="" />
          {tasks.map((task) => (
            <option key={task.id} value={task.id}>
              {task.title}
            </option>
          ))}
        </select>
      </label>
      <label className="friends-field">
        {copy(locale, 'chooseFriend')}
        <select value={friendId} onChange={(event) => setFriendId(event.target.value)}>
          <option value="" />
          {friends.map((friend) => (
            <option key={friend.id} value={friend.id}>
              {friend.name}
            </option>
          ))}
        </select>
      </label>
      <fieldset className="friends-choice">
        <legend>{copy(locale, 'taskType')}</legend>
        {(['together', 'help'] as const).map((value) => (
          <label key={value} className="cloud-switch">
            <input
              type="radio"
              name={`${id}-mode`}
              value={value}
              checked={mode === value}
              onChange={() => setMode(value)}
            />
            {copy(locale, value)}
          </label>
        ))}
      </fieldset>
      <div className="cloud-actions">
        <button type="button" onClick={onCancel}>
          {copy(locale, 'cancel')}
        </button>
        <button type="submit" className="cloud-primary" disabled={!ready}>
          {copy(locale, 'confirmSend')}
        </button>
      </div>
    </form>
  );
}
