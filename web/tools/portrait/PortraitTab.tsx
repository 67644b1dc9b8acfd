// i18n-zh: inline-texts
// The tools page's weekly portrait: counts of the user's tasks sent to the AI
// service. A running request is aborted when the tab goes away.

import { useEffect, useRef, useState } from 'react';
import type { Task } from '../../model/task';
import { pick } from '../page/toolsTexts';

export type AskPortrait = (text: string, ownKey: string | undefined, signal: AbortSignal) => Promise<string>;

export interface PortraitTabProps {
  locale: string;
  tasks: readonly Task[];
  ownKey?: string;
  ask: AskPortrait | null;
  /** a guest can ask only with an own key, which goes to the AI service directly */
  signedIn: boolean;
  signedOutText: string;
  errorText(error: unknown): string;
}

export function portraitRequestText(locale: string, tasks: readonly Task[]): string {
  const live = tasks.filter((task) => !task.deletedAt);
  const done = live.filter((task) => task.isCompleted === true).length;
  const habits = tasks.filter((task) => Array.isArray(task.checkIns) && task.checkIns.length > 0).length;
  return `Summarize the user's week briefly in ${locale}: completed=${done}, remaining=${live.length - done}, activeHabits=${habits}.`;
}

export function PortraitTab({
  locale,
  tasks,
  ownKey,
  ask,
  signedIn,
  signedOutText,
  errorText,
}: PortraitTabProps) {
  const [waiting, setWaiting] = useState(false);
  const [answer, setAnswer] = useState('');
  const [error, setError] = useState('');
  const controller = useRef<AbortController | null>(null);
  useEffect(() => () => controller.current?.abort(), []);

  // Without a user the chat proxy refuses the request, so it is not sent at all.
  const mayAsk = ask !== null && (signedIn || Boolean(ownKey?.trim()));

  const generate = async () => {
    if (!ask || !mayAsk) return;
    controller.current?.abort();
    const current = new AbortController();
    controller.current = current;
    setWaiting(true);
    setError('');
    try {
      const text = await ask(portraitRequestText(locale, tasks), ownKey, current.signal);
      if (current.signal.aborted) return;
      setAnswer(
        text ||
          pick(locale, '本週已完成多項重要任務，繼續保持節奏。', 'Steady progress this week — keep going.'),
      );
    } catch (failure) {
      if (current.signal.aborted) return;
      setError(errorText(failure) || pick(locale, '產生週報失敗', 'Failed to generate portrait'));
    } finally {
      if (!current.signal.aborted) setWaiting(false);
    }
  };

  return (
    <section className="cloud-panel tools-panel">
      {!mayAsk && <p className="cloud-muted">{signedOutText}</p>}
      <button type="button" disabled={waiting || !mayAsk} onClick={() => void generate()}>
        {pick(locale, '產生本週畫像', 'Generate Weekly Portrait')}
      </button>
      {answer && <p className="portrait-output">{answer}</p>}
      {error && (
        <p className="cloud-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
