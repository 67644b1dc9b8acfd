// Filling a new task from speech, a photo or the typed title: the capture
// states, the running voice session with its one-minute limit, the running AI
// request, and the handling of what comes back. Answers that arrive after a
// cancel or after the editor closed change nothing.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';
import { translate } from '../../i18n';
import type { TaskCaptureService } from './captureService';
import { speechErrorNotice, type VoiceCaptureSession } from './voiceCapture';

export type CaptureState = 'idle' | 'starting' | 'recording' | 'working';

export const VOICE_LIMIT_MS = 60_000;
export const TEXT_CAPTURE_LIMIT = 10_000;

export interface CaptureHandlers {
  /** marks the form touched */
  touch(): void;
  /** one task, or several, read from a source; `sourceText` only for text parsing */
  onResult(tasks: Task[], sourceText: string | undefined): void;
}

export interface EditorCapture {
  state: CaptureState;
  error: string;
  settingsPage: 'privacy' | 'language' | undefined;
  /** true when the error is the service's unavailable message */
  unavailableError: boolean;
  note: string;
  setNote(note: string): void;
  setError(error: string): void;
  toggleVoice(): void;
  pickPhoto(file: File): void;
  parseText(title: string): void;
  cancel(): void;
  /** true when the service may run now; shows its message otherwise */
  checkAvailable(): boolean;
}

export function useEditorCapture(
  service: TaskCaptureService | undefined,
  copy: TaskWorkspaceCopy,
  locale: string,
  handlers: CaptureHandlers,
): EditorCapture {
  const [state, setState] = useState<CaptureState>('idle');
  const [error, setErrorState] = useState('');
  const [settingsPage, setSettingsPage] = useState<'privacy' | 'language' | undefined>();
  const [unavailableError, setUnavailableError] = useState(false);
  const [note, setNote] = useState('');
  const open = useRef(true);
  const attempt = useRef(0);
  const session = useRef<VoiceCaptureSession | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const request = useRef<AbortController | null>(null);
  const stateRef = useRef<CaptureState>('idle');
  const live = useRef(handlers);
  useLayoutEffect(() => {
    live.current = handlers;
  });

  const go = (next: CaptureState) => {
    stateRef.current = next;
    setState(next);
  };
  const setError = useCallback((text: string) => {
    setErrorState(text);
    setSettingsPage(undefined);
    setUnavailableError(false);
  }, []);

  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };

  const showError = (failure: unknown) => {
    if (!service) return;
    const notice = speechErrorNotice(failure, copy, locale);
    setErrorState(notice ? notice.message : service.errorText(failure));
    setSettingsPage(notice?.settings);
    setUnavailableError(false);
  };

  const checkAvailable = (): boolean => {
    if (!service) return false;
    const message = service.unavailable();
    if (message === '') return true;
    setErrorState(message);
    setUnavailableError(true);
    setSettingsPage(undefined);
    setNote('');
    return false;
  };

  const runRequest = (work: (signal: AbortSignal) => Promise<Task[]>, sourceText: string | undefined) => {
    live.current.touch();
    const controller = new AbortController();
    request.current = controller;
    go('working');
    setError('');
    setNote('');
    void work(controller.signal)
      .then(
        (tasks) => {
          if (!controller.signal.aborted && open.current) live.current.onResult(tasks, sourceText);
        },
        (failure: unknown) => {
          if (!controller.signal.aborted && open.current) showError(failure);
        },
      )
      .finally(() => {
        if (request.current === controller) {
          request.current = null;
          if (open.current) go('idle');
        }
      });
  };

  const finishVoice = () => {
    const running = session.current;
    session.current = null;
    stopTimer();
    if (!running || !service) return;
    runRequest(async (signal) => {
      const transcript = await running.finish(signal);
      return service.extractText(transcript, signal);
    }, undefined);
  };

  const toggleVoice = () => {
    if (!service) return;
    if (stateRef.current === 'recording') {
      finishVoice();
      return;
    }
    if (stateRef.current !== 'idle' || !checkAvailable()) return;
    live.current.touch();
    attempt.current += 1;
    const mine = attempt.current;
    go('starting');
    setError('');
    setNote('');
    const current = () => open.current && attempt.current === mine;
    service.listen(current).then(
      (started) => {
        if (!started) {
          if (current()) go('idle');
          return;
        }
        if (!current()) {
          started.cancel();
          return;
        }
        session.current = started;
        timer.current = setTimeout(finishVoice, VOICE_LIMIT_MS);
        go('recording');
      },
      (failure: unknown) => {
        if (!current()) return;
        go('idle');
        showError(failure);
      },
    );
  };

  const pickPhoto = (file: File) => {
    if (!service || stateRef.current !== 'idle' || !checkAvailable()) return;
    runRequest((signal) => service.extractPhoto(file, signal), undefined);
  };

  const parseText = (title: string) => {
    if (!service || stateRef.current !== 'idle' || title.trim() === '' || !checkAvailable()) return;
    if (title.length > TEXT_CAPTURE_LIMIT) {
      setError(
        translate(
          locale,
          'textCapture.limit',
          'Parse up to {max} characters at a time. Please split longer text.',
        ).replace('{max}', '10,000'),
      );
      return;
    }
    runRequest((signal) => service.extractText(title, signal), title);
  };

  const cancel = useCallback(() => {
    attempt.current += 1;
    session.current?.cancel();
    session.current = null;
    stopTimer();
    request.current?.abort();
    request.current = null;
    go('idle');
  }, []);

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
      cancel();
    };
  }, [cancel]);

  return {
    state,
    error,
    settingsPage,
    unavailableError,
    note,
    setNote,
    setError,
    toggleVoice,
    pickPhoto,
    parseText,
    cancel,
    checkAvailable,
  };
}
