import { useEffect, useRef, useState, type RefObject } from 'react';
import { cloudError, cloudErrorText } from '../../cloud';
import type { AssistantPhotoReading } from '..';
import { photoAcceptable, type Thumbnail } from './thumbnail';
import type { AssistantOperation } from './useAssistantOperation';

export interface PickedPhoto {
  file: File;
  preview: string | null;
}

/** The photo's reading as it was last asked for, kept to send the same question again without asking twice. */
export interface CachedReading {
  file: File;
  caption: string;
  history: string;
  locale: string;
  reading: AssistantPhotoReading;
  thumbnail: Thumbnail;
}

export interface PhotoPick {
  photo: PickedPhoto | null;
  /** the hidden file chooser */
  chooser: RefObject<HTMLInputElement | null>;
  open(): void;
  pick(file: File | undefined): void;
  forget(): void;
  /** the reading of the photo, once asked for */
  reading: RefObject<CachedReading | null>;
}

interface PhotoOptions {
  owner: string;
  threadId: string | null;
  locale: string;
  /** the message text, which a photo's caption must fit in */
  text: string;
  /** the user may send: signed in, with consent, nothing recording */
  ready: boolean;
  operation: AssistantOperation;
}

/** The photo picked to send with the message, its preview and its cached reading. */
export function usePhotoPick({ owner, threadId, locale, text, ready, operation }: PhotoOptions): PhotoPick {
  const [photo, setPhoto] = useState<PickedPhoto | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const reading = useRef<CachedReading | null>(null);
  // The owner and thread the file chooser was opened for: a photo chosen for another is dropped.
  const pickFor = useRef<{ owner: string; thread: string | null } | null>(null);

  useEffect(
    () => () => {
      if (photo?.preview) URL.revokeObjectURL(photo.preview);
    },
    [photo],
  );

  const forget = () => {
    setPhoto(null);
    reading.current = null;
  };

  const open = () => {
    pickFor.current = { owner, thread: threadId };
    chooser.current?.click();
  };

  const pick = (file: File | undefined) => {
    const chosenFor = pickFor.current;
    pickFor.current = null;
    if (!file || operation.busy || !ready || !operation.valid()) return;
    if (!chosenFor || chosenFor.owner !== owner || chosenFor.thread !== threadId) return;
    if (!photoAcceptable(file, text)) {
      operation.setError(cloudErrorText(locale, cloudError('invalid')));
      return;
    }
    operation.setError('');
    reading.current = null;
    const preview = typeof URL.createObjectURL === 'function' ? URL.createObjectURL(file) : null;
    setPhoto({ file, preview });
  };

  return { photo, chooser, open, pick, forget, reading };
}
