import { useEffect, useRef, useState, type Dispatch, type RefObject, type SetStateAction } from 'react';
import { cloudError } from '../../cloud';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { startVoiceCapture, type VoiceCaptureSession } from '../../tasks/editor';
import type { AssistantCloud, AssistantPageProps } from './assistantPageModel';
import type { AssistantOperation } from './useAssistantOperation';

export interface Dictation {
  recording: boolean;
  start(): Promise<void>;
  /** ends the recording and adds its transcript to the message */
  stop(): void;
  /** drops the recording and any transcript still on its way */
  cancel(): void;
}

interface DictationOptions {
  cloud: AssistantCloud;
  store: WorkspaceStore;
  owner: string;
  locale: string;
  signedIn: boolean;
  consent: boolean;
  begin: AssistantPageProps['startVoice'];
  operation: AssistantOperation;
  /** the message text the transcript is added to */
  setText: Dispatch<SetStateAction<string>>;
}

type ActiveRecording = { session: VoiceCaptureSession; timer: ReturnType<typeof setTimeout> } | null;

/** Cancels the recording, and makes a transcript still on its way land nowhere. */
function dropRecording(voice: RefObject<ActiveRecording>, generation: RefObject<number>): void {
  generation.current += 1;
  if (voice.current) {
    clearTimeout(voice.current.timer);
    voice.current.session.cancel();
    voice.current = null;
  }
}

/** Dictation into the message: a minute at most, transcribed by the cloud while the page waits. */
export function useDictation(options: DictationOptions): Dictation {
  const { store, owner, locale, signedIn, consent, operation, setText } = options;
  const [recording, setRecording] = useState(false);
  const voice = useRef<ActiveRecording>(null);
  const generation = useRef(0);

  useEffect(() => () => dropRecording(voice, generation), []);

  const stop = () => {
    const active = voice.current;
    if (!active) return;
    voice.current = null;
    clearTimeout(active.timer);
    setRecording(false);
    const started = generation.current;
    void operation.run(async (signal) => {
      const transcript = await active.session.finish(signal);
      if (signal.aborted || !operation.valid() || started !== generation.current) return;
      setText((current) => (current === '' ? transcript : `${current}\n${transcript}`));
    });
  };

  const start = async () => {
    if (operation.busy || recording || voice.current) return;
    operation.setError('');
    generation.current += 1;
    const started = generation.current;
    try {
      if (!signedIn) throw cloudError('auth');
      if (!consent) throw cloudError('consent');
      const transcribe = options.cloud.transcribeVoice;
      if (!transcribe) throw cloudError('server');
      const begin = options.begin ?? startVoiceCapture;
      const session = await begin(
        locale,
        () =>
          started === generation.current &&
          operation.valid() &&
          store.getSnapshot().data.accounts[owner]?.aiConsent === true,
        (recordingBlob, signal) => transcribe(recordingBlob, locale, signal),
      );
      if (!session) return;
      voice.current = { session, timer: setTimeout(stop, 60_000) };
      setRecording(true);
    } catch (failure) {
      if (operation.valid()) operation.showFailure(failure);
    }
  };

  return {
    recording,
    start,
    stop,
    cancel: () => {
      dropRecording(voice, generation);
      setRecording(false);
    },
  };
}
