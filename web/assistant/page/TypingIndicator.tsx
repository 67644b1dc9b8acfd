// The bubble that shows while the assistant's reply is on its way.

import { useEffect, useState } from 'react';
import { MascotImage } from '../../shell/kit';
import { copy, thinkingLabel } from './copy';
import styles from './AssistantPage.module.css';

const TYPING_STAGES: ReadonlyArray<[number, string]> = [
  [0, 'stageListening'],
  [1600, 'stageDrafting'],
  [4200, 'stageAlmostReady'],
];

/** The typing bubble: its stage text moves on while the reply takes its time. */
export function TypingIndicator({ locale }: { locale: string }) {
  const [stage, setStage] = useState(0);
  useEffect(() => {
    const timers = TYPING_STAGES.slice(1).map(([at], index) => setTimeout(() => setStage(index + 1), at));
    return () => timers.forEach(clearTimeout);
  }, []);
  return (
    <div className="cloud-typing" aria-label={thinkingLabel(locale)}>
      <span className="cloud-bubble-avatar">
        <MascotImage mood="thinking" />
      </span>
      <span className="cloud-typing-dots" aria-hidden="true">
        <span />
        <span />
        <span />
      </span>
      <span className={`cloud-typing-stage ${styles.typingStage}`}>
        {copy(locale, TYPING_STAGES[stage][1])}
      </span>
    </div>
  );
}
