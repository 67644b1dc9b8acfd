// The attachments section of the task editor: photos and audio files from
// disk, voice memos from the microphone, an inline preview and removal. Files
// are stored at once in the local attachment store; the task changes only in
// the editor's working copy, through `onChange`.

import { Camera, FileText, Mic, Paperclip, Square, Trash2 } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ChangeEvent } from 'react';
import type { TaskAttachment } from '../../model/structureTypes';
import type { Task } from '../../model/task';
import { attachmentMimeType, AUDIO_ACCEPT, isMacPlatform, PHOTO_ACCEPT } from '../../shell/bridge';
import { useMediaElement } from '../../shell/kit';
import { useLocalAttachments } from '../../shell/store';
import { taskWorkspaceCopy } from '../copy';
import { recordedMemoFile } from './recordedMemo';
import { platformGetUserMedia } from './voiceCapture';
import styles from './TaskAttachmentPanel.module.css';
import { localizeZh } from '../../shell/i18n';

export const MAX_PER_KIND = 9;

export interface TaskAttachmentPanelProps {
  owner: string;
  task: Task;
  locale: string;
  onChange: (task: Task) => void;
  /** the microphone; the platform's by default */
  getUserMedia?: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  /** the recorder over a stream; the platform's MediaRecorder by default */
  createRecorder?: (stream: MediaStream) => MediaRecorder;
}

interface Preview {
  url: string;
  type: string;
  fileName: string;
}

const openFileText = (locale: string) =>
  locale.toLowerCase().startsWith('zh') ? localizeZh(locale, '開啟檔案') : 'Open file';

const stopTracks = (stream: MediaStream | null) => stream?.getTracks().forEach((track) => track.stop());

export function TaskAttachmentPanel(props: TaskAttachmentPanelProps) {
  const { task, owner, locale } = props;
  const copy = useMemo(() => taskWorkspaceCopy(locale, isMacPlatform() ? 'macos' : 'windows'), [locale]);
  const attachments = useLocalAttachments();
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [recording, setRecording] = useState(false);
  const [preview, setPreview] = useState<Preview | null>(null);
  // A recording's preview lets go of its player when it closes.
  const [, attachPreviewAudio] = useMediaElement<HTMLAudioElement>();

  // The latest properties, read by operations that outlive the render that began them.
  const latest = useRef({ task, owner, onChange: props.onChange });
  useLayoutEffect(() => {
    latest.current = { task, owner, onChange: props.onChange };
  });
  const mounted = useRef(true);
  const attempt = useRef(0);
  const recorder = useRef<MediaRecorder | null>(null);
  const stream = useRef<MediaStream | null>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      attempt.current += 1;
      const running = recorder.current;
      recorder.current = null;
      if (running) {
        running.onstop = null;
        if (running.state !== 'inactive') running.stop();
      }
      stopTracks(stream.current);
      stream.current = null;
    };
  }, []);

  useEffect(
    () => () => {
      if (preview) URL.revokeObjectURL(preview.url);
    },
    [preview],
  );

  const stillFor = (ownerId: string, taskId: string) =>
    mounted.current && latest.current.owner === ownerId && latest.current.task.id === taskId;

  async function addFile(
    file: Blob,
    fileName: string,
    kind: TaskAttachment['kind'],
    ownerId = latest.current.owner,
    taskId = latest.current.task.id,
    knownType?: string,
  ): Promise<void> {
    const generation = attachments.attachmentGeneration(ownerId);
    if (!stillFor(ownerId, taskId)) return;
    setBusy(true);
    setError('');
    try {
      const current = latest.current.task.attachments ?? [];
      if (current.filter((item) => item.kind === kind).length >= MAX_PER_KIND)
        throw new Error('attachment-limit');
      const type = knownType ?? attachmentMimeType(file.type, fileName);
      if (type === '') throw new Error('attachment-type');
      const id = crypto.randomUUID();
      const stored = file.type === type ? file : new Blob([file], { type });
      await attachments.saveLocalAttachment(ownerId, taskId, id, stored);
      if (!stillFor(ownerId, taskId) || attachments.attachmentGeneration(ownerId) !== generation) {
        await attachments.deleteLocalAttachment(ownerId, taskId, id).catch(() => undefined);
        return;
      }
      const record: TaskAttachment = {
        id,
        kind,
        fileName,
        mimeType: type,
        byteSize: file.size,
        relativePath: `desktop/${ownerId}/${taskId}/${id}`,
        createdAt: new Date().toISOString(),
      };
      const base = latest.current.task;
      const next: Task = { ...base, attachments: [...(base.attachments ?? []), record] };
      latest.current = { ...latest.current, task: next };
      latest.current.onChange(next);
    } catch {
      if (mounted.current) setError(copy.attachSaveError);
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  const pick = async (kind: TaskAttachment['kind'], event: ChangeEvent<HTMLInputElement>) => {
    const files = [...(event.target.files ?? [])];
    event.target.value = '';
    for (const file of files) await addFile(file, file.name, kind);
  };

  async function toggleRecording(): Promise<void> {
    if (recording) {
      setRecording(false);
      recorder.current?.stop();
      return;
    }
    setError('');
    attempt.current += 1;
    const mine = attempt.current;
    const ownerId = latest.current.owner;
    const taskId = latest.current.task.id;
    const generation = attachments.attachmentGeneration(ownerId);
    let obtained: MediaStream | null = null;
    try {
      const getUserMedia = props.getUserMedia ?? platformGetUserMedia;
      obtained = await getUserMedia({ audio: true });
      if (
        attempt.current !== mine ||
        !stillFor(ownerId, taskId) ||
        attachments.attachmentGeneration(ownerId) !== generation
      ) {
        stopTracks(obtained);
        return;
      }
      const created = props.createRecorder ? props.createRecorder(obtained) : new MediaRecorder(obtained);
      const chunks: Blob[] = [];
      created.ondataavailable = (event) => {
        if (event.data.size > 0) chunks.push(event.data);
      };
      const own = obtained;
      created.onstop = () => {
        stopTracks(own);
        if (stream.current === own) stream.current = null;
        if (recorder.current === created) recorder.current = null;
        if (!stillFor(ownerId, taskId) || attachments.attachmentGeneration(ownerId) !== generation) return;
        const blob = new Blob(chunks, { type: created.mimeType });
        const now = Date.now();
        void recordedMemoFile(blob, created.mimeType, now).then(({ type, fileName }) =>
          type === ''
            ? mounted.current && setError(copy.attachSaveError)
            : addFile(blob, fileName, 'voice', ownerId, taskId, type),
        );
      };
      stream.current = obtained;
      recorder.current = created;
      created.start();
      setRecording(true);
    } catch {
      stopTracks(obtained);
      if (stream.current === obtained) stream.current = null;
      if (mounted.current) setError(copy.attachMicError);
    }
  }

  async function open(item: TaskAttachment): Promise<void> {
    setBusy(true);
    setError('');
    const ownerId = latest.current.owner;
    const taskId = latest.current.task.id;
    try {
      const blob = await attachments.readLocalAttachment(ownerId, taskId, item.id);
      if (!stillFor(ownerId, taskId)) return;
      setPreview({
        url: URL.createObjectURL(blob),
        type: blob.type || item.mimeType,
        fileName: item.fileName,
      });
    } catch {
      if (mounted.current) setError(copy.attachMissing);
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  const remove = (id: string) => {
    const base = latest.current.task;
    props.onChange({ ...base, attachments: (base.attachments ?? []).filter((item) => item.id !== id) });
  };

  const pickerDisabled = busy || recording;
  return (
    <section className={`workspace-attachments ${styles.panel}`} aria-label={copy.attachTitle}>
      <h3>
        <Paperclip size={16} aria-hidden="true" /> {copy.attachTitle}
      </h3>
      <div className={`workspace-attachment-actions ${styles.actions}`}>
        <label className={`workspace-file-button ${styles.fileButton}`} aria-disabled={pickerDisabled}>
          <Camera size={16} aria-hidden="true" />
          <span>{copy.attachPhoto}</span>
          <input
            type="file"
            className={`workspace-file-input ${styles.fileInput}`}
            accept={PHOTO_ACCEPT}
            multiple
            disabled={pickerDisabled}
            onChange={(event) => void pick('photo', event)}
          />
        </label>
        <label className={`workspace-file-button ${styles.fileButton}`} aria-disabled={pickerDisabled}>
          <Mic size={16} aria-hidden="true" />
          <span>{copy.attachAudio}</span>
          <input
            type="file"
            className={`workspace-file-input ${styles.fileInput}`}
            accept={AUDIO_ACCEPT}
            multiple
            disabled={pickerDisabled}
            onChange={(event) => void pick('voice', event)}
          />
        </label>
        <button type="button" disabled={busy} onClick={() => void toggleRecording()}>
          {recording ? <Square size={16} aria-hidden="true" /> : <Mic size={16} aria-hidden="true" />}
          <span>{recording ? copy.attachStop : copy.attachRecord}</span>
        </button>
      </div>
      {(task.attachments ?? []).map((item) => (
        <div key={item.id} className={`workspace-attachment ${styles.row}`}>
          <button type="button" className="tw-text-button" disabled={busy} onClick={() => void open(item)}>
            {/* A name keeps its own direction: a Latin or Chinese name in a right-to-left language
                would otherwise show its extension first. */}
            <span dir="auto">{item.fileName}</span>
          </button>
          <button
            type="button"
            className="tw-icon"
            aria-label={copy.attachRemove.replace('{name}', item.fileName)}
            title={copy.attachRemove.replace('{name}', item.fileName)}
            onClick={() => remove(item.id)}
          >
            <Trash2 size={16} aria-hidden="true" />
          </button>
        </div>
      ))}
      {preview && (
        <div className={`workspace-attachment-preview ${styles.preview}`}>
          {preview.type.startsWith('image/') ? (
            <img src={preview.url} alt={copy.attachPhotoAlt} />
          ) : preview.type.startsWith('audio/') ? (
            <audio ref={attachPreviewAudio} src={preview.url} controls />
          ) : (
            <a
              className="workspace-attachment-file"
              href={preview.url}
              download={preview.fileName}
              target="_blank"
              rel="noopener"
            >
              <FileText size={16} aria-hidden="true" /> {openFileText(locale)}: {preview.fileName}
            </a>
          )}
          <button type="button" className="tw-secondary" onClick={() => setPreview(null)}>
            {copy.attachClosePreview}
          </button>
        </div>
      )}
      <p className={`${styles.status} live-idle`} role="status">
        {recording ? copy.attachRecording : null}
      </p>
      {error !== '' && (
        <p className="tw-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
