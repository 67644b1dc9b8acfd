// One action of the friends page at a time: a second one is ignored while the
// first runs; its outcome (feedback or error sentence) and the end of busy are
// applied only while the view is still the one that started it.

import { useCallback, useRef, useState } from 'react';
import { failureText } from './friendsText';

export interface FriendsRunner {
  busy: boolean;
  feedback: string;
  actionError: string;
  run(action: () => Promise<void>, successText?: string): Promise<void>;
}

export function useFriendsRunner(locale: string, current: () => boolean): FriendsRunner {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const [feedback, setFeedback] = useState('');
  const [actionError, setActionError] = useState('');
  const run = useCallback(
    async (action: () => Promise<void>, successText = '') => {
      if (running.current) return;
      running.current = true;
      setBusy(true);
      setActionError('');
      setFeedback('');
      try {
        await action();
        if (current()) setFeedback(successText);
      } catch (failure) {
        if (current()) setActionError(failureText(locale, failure));
      } finally {
        running.current = false;
        if (current()) setBusy(false);
      }
    },
    [locale, current],
  );
  return { busy, feedback, actionError, run };
}
