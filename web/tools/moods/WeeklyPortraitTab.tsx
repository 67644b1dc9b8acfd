// i18n-zh: inline-texts
// The weekly portrait tab: asks the AI for a short reflection on the last
// seven days' moods and completed tasks. A running request is aborted when the
// tab goes away.

import { useEffect, useRef, useState } from 'react';
import type { AskPortrait } from '../portrait';
import { zhTemplate } from '../../i18n';
import { isZh, pick } from './moodTexts';

export interface WeeklyPortraitTabProps {
  locale: string;
  /** sends the request (with the own key when there is one); null when no client can */
  ask: AskPortrait | null;
  signedIn: boolean;
  moods: number;
  done: number;
  ownKey?: string;
  /** The not-signed-in text and the sentence of a failure, from the cloud texts. */
  signedOutText: string;
  errorText(error: unknown): string;
}

export function portraitRequest(locale: string, moods: number, done: number): string {
  return isZh(locale)
    ? zhTemplate(
        locale,
      )`請根據本週心情紀錄（${moods} 天）與已完成任務（${done} 項），為我寫一段溫暖且具體的週報畫像。`
    : `Summarize this week warmly and concisely based on ${moods} mood logs and ${done} completed tasks.`;
}

export function WeeklyPortraitTab(props: WeeklyPortraitTabProps) {
  const { locale, ask, signedIn } = props;
  const [waiting, setWaiting] = useState(false);
  const [answer, setAnswer] = useState('');
  const [error, setError] = useState('');
  const controller = useRef<AbortController | null>(null);
  useEffect(() => () => controller.current?.abort(), []);

  const generate = async () => {
    controller.current?.abort();
    const current = new AbortController();
    controller.current = current;
    setWaiting(true);
    setError('');
    try {
      if (!ask) throw Object.assign(new Error('server'), { code: 'server' });
      const key = props.ownKey?.trim() ? props.ownKey : undefined;
      const text = await ask(portraitRequest(locale, props.moods, props.done), key, current.signal);
      if (current.signal.aborted) return;
      setAnswer(text);
    } catch (failure) {
      if (current.signal.aborted) return;
      setError(props.errorText(failure));
    } finally {
      if (!current.signal.aborted) setWaiting(false);
    }
  };

  return (
    <section className="cloud-panel">
      {!signedIn && <p className="cloud-muted">{props.signedOutText}</p>}
      <div className="cloud-actions">
        <button
          type="button"
          className="cloud-primary"
          disabled={waiting || !signedIn}
          onClick={() => void generate()}
        >
          {waiting
            ? pick(locale, '生成中…', 'Generating…')
            : pick(locale, '生成本週畫像', 'Generate Weekly Portrait')}
        </button>
      </div>
      {answer && <div className="portrait-output">{answer}</div>}
      {error && (
        <p className="cloud-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
