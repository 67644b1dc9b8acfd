// One request at a time for the record editor: while a save or delete runs,
// every button is disabled and further requests are ignored. A failure
// leaves the editor open; the card shows its own save error.

import { useCallback, useEffect, useRef, useState } from 'react';

export function useGoalRecordEditor(): {
  busy: boolean;
  run: (request: () => Promise<void>, onSuccess: () => void) => void;
} {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback((request: () => Promise<void>, onSuccess: () => void) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    void (async () => {
      let succeeded = false;
      try {
        await request();
        succeeded = true;
      } catch {
        // The card has already shown the failure; the editor stays as it is.
      } finally {
        running.current = false;
        if (mounted.current) setBusy(false);
      }
      if (succeeded) onSuccess();
    })();
  }, []);

  return { busy, run };
}
