// The weekly portrait tab: asks the AI for a short reflection on the last
// seven days' moods and completed tasks.

import { useState } from 'react';
import { pick } from './moodTexts';

export interface PortraitCloud {
  askWeeklyPortrait?(request: string, ownKey?: string): Promise<string>;
}

export interface WeeklyPortraitTabProps {
  locale: string;
  cloud: PortraitCloud | null;
  signedIn: boolean;
  moods: number;
  done: number;
  ownKey?: string;
  /** The not-signed-in text and the sentence of a failure, from the cloud texts. */
  signedOutText: string;
  errorText(error: unknown): string;
}

export function portraitRequest(locale: string, moods: number, done: number): string {
  return /^zh/i.test(locale)
    ? `請根據本週心情紀錄（${moods} 天）與已完成任務（${done} 項），為我寫一段溫暖且具體的週報畫像。`
    : `Summarize this week warmly and concisely based on ${moods} mood logs and ${done} completed tasks.`;
}

export function WeeklyPortraitTab(props: WeeklyPortraitTabProps) {
  const { locale, cloud, signedIn } = props;
  const [waiting, setWaiting] = useState(false);
  const [answer, setAnswer] = useState('');
  const [error, setError] = useState('');

  const generate = async () => {
    setWaiting(true);
    setError('');
    try {
      if (!cloud?.askWeeklyPortrait) throw Object.assign(new Error('server'), { code: 'server' });
      setAnswer(
        await cloud.askWeeklyPortrait(portraitRequest(locale, props.moods, props.done), props.ownKey),
      );
    } catch (failure) {
      setError(props.errorText(failure));
    } finally {
      setWaiting(false);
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
