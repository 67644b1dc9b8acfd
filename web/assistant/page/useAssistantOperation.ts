import { useCallback, useEffect, useRef, useState } from 'react';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { type ErrorLine, errorLine } from './assistantPageModel';

/** The page's one waiting operation and the status and error lines it reports to. */
export interface AssistantOperation {
  busy: boolean;
  error: ErrorLine;
  notice: string;
  setError(text: string): void;
  /** shows a failure as the error line: a dictation error's own text, else its cloud code's */
  showFailure(failure: unknown): void;
  setNotice(text: string): void;
  /** whether the page is still shown for the owner it was opened for */
  valid(): boolean;
  mounted(): boolean;
  /** runs the operation unless one is waiting; its failure shows as the error line */
  run(operation: (signal: AbortSignal) => Promise<void>): Promise<void>;
  /** aborts the waiting operation and frees the page at once */
  abort(): void;
}

/** One waiting operation at a time, aborted when the page goes; its failure shows as the error line. */
export function useAssistantOperation(
  store: WorkspaceStore,
  owner: string,
  locale: string,
): AssistantOperation {
  const [busy, setBusy] = useState(false);
  const [error, setErrorLine] = useState<ErrorLine>({ text: '' });
  const [notice, setNotice] = useState('');
  const setError = useCallback((text: string) => setErrorLine({ text }), []);
  const showFailure = useCallback((failure: unknown) => setErrorLine(errorLine(locale, failure)), [locale]);
  const isMounted = useRef(true);
  const running = useRef<AbortController | null>(null);
  const ownerAtMount = useRef(owner);

  useEffect(() => {
    isMounted.current = true;
    return () => {
      isMounted.current = false;
      running.current?.abort();
    };
  }, []);

  const valid = useCallback(
    () => isMounted.current && store.getSnapshot().data.owner === ownerAtMount.current,
    [store],
  );
  const mounted = useCallback(() => isMounted.current, []);

  const run = useCallback(
    async (operation: (signal: AbortSignal) => Promise<void>) => {
      if (running.current) return;
      const controller = new AbortController();
      running.current = controller;
      setBusy(true);
      setError('');
      setNotice('');
      try {
        await operation(controller.signal);
      } catch (failure) {
        if (!controller.signal.aborted && valid()) showFailure(failure);
      } finally {
        if (running.current === controller) {
          running.current = null;
          if (isMounted.current) setBusy(false);
        }
      }
    },
    [valid, setError, showFailure],
  );

  const abort = useCallback(() => {
    running.current?.abort();
    running.current = null;
    setBusy(false);
  }, []);

  return { busy, error, notice, setError, showFailure, setNotice, valid, mounted, run, abort };
}
