import { copy, photoLabel as photoLabelText, removeImageLabel } from './copy';
import styles from './AssistantPage.module.css';
import type { ChatSend } from './useChatSend';
import type { ComposerText } from './useComposerText';
import type { Dictation } from './useDictation';
import type { PhotoPick } from './usePhotoPick';
import type { TaskExtraction } from './useTaskExtraction';

interface ComposerProps {
  locale: string;
  busy: boolean;
  /** signed in, with consent */
  allowed: boolean;
  /** the cloud can read photos */
  photoReadable: boolean;
  text: ComposerText;
  photo: Omit<PhotoPick, 'chooser' | 'reading'>;
  /** the hidden file chooser the photo button opens */
  chooser: PhotoPick['chooser'];
  dictation: Dictation;
  extraction: Pick<TaskExtraction, 'canMake' | 'make'>;
  chat: Pick<ChatSend, 'canSend' | 'send' | 'submit' | 'stop'>;
}

/** The message field with its photo, dictation, "make tasks" and send (or stop) buttons. */
export function Composer({
  chooser,
  locale,
  busy,
  allowed,
  photoReadable,
  text,
  photo,
  dictation,
  extraction,
  chat,
}: ComposerProps) {
  const photoLabel = photoLabelText(locale);
  const picked = photo.photo;
  const recording = dictation.recording;
  return (
    <form className="cloud-compose" onSubmit={chat.submit}>
      {picked ? (
        <div className="cloud-chat-picked-photo">
          {picked.preview ? <img src={picked.preview} alt={photoLabel} /> : null}
          <span>{picked.file.name}</span>
          <button type="button" aria-label={removeImageLabel(locale)} disabled={busy} onClick={photo.forget}>
            ×
          </button>
        </div>
      ) : null}
      <input
        ref={chooser}
        type="file"
        hidden
        aria-label={copy(locale, 'photo')}
        accept="image/jpeg,image/png,image/webp"
        onChange={(event) => {
          photo.pick(event.target.files?.[0]);
          event.target.value = '';
        }}
      />
      <textarea
        aria-label={copy(locale, 'message')}
        placeholder={copy(locale, 'emptyChat')}
        dir="auto"
        value={text.text}
        maxLength={picked ? 1000 : 12_000}
        disabled={busy || recording}
        onChange={(event) => text.setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
            event.preventDefault();
            chat.send();
          }
        }}
      />
      <div className={styles.composeButtons}>
        <button
          type="button"
          disabled={busy || recording || !allowed || !photoReadable}
          onClick={() => photo.open()}
        >
          {copy(locale, 'photo')}
        </button>
        <button
          type="button"
          className={recording ? 'cloud-recording' : undefined}
          aria-pressed={recording}
          disabled={busy || !allowed}
          onClick={() => (recording ? dictation.stop() : void dictation.start())}
        >
          {copy(locale, recording ? 'stopVoice' : 'voice')}
        </button>
        <button type="button" disabled={!extraction.canMake} onClick={extraction.make}>
          {copy(locale, 'extract')}
        </button>
        {busy ? (
          <button type="button" className={styles.send} onClick={chat.stop}>
            {copy(locale, 'stop')}
          </button>
        ) : (
          <button type="submit" className={`cloud-primary ${styles.send}`} disabled={!chat.canSend}>
            {copy(locale, 'send')}
          </button>
        )}
      </div>
    </form>
  );
}
