import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type FormEvent,
} from 'react';
import { cloudError, cloudErrorText, isCloudError, sanitizeAiTaskEdit } from '../../cloud';
import type { CloudSnapshot } from '../../cloud';
import type {
  Account,
  AssistantPermissions,
  ChatMessage,
  ChatThread,
  WorkspaceDocument,
} from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import type { Task } from '../../model/task';
import { validateTask } from '../../model/task';
import { applyTaskEdit } from '../../model/mutations';
import { randomId } from '../../model/util';
import { MascotImage } from '../../shell/kit';
import { openSpeechSettings as hostSpeechSettings, type SpeechSettingsPage } from '../../shell/bridge';
import { translate } from '../../shell/i18n';
import { taskWorkspaceCopy } from '../../tasks/copy';
import {
  assistantMessageText,
  chatHistoryChanged,
  isValidLongTermMemory,
  photoHistory,
  readLongTermMemory,
} from '..';
import type { AssistantPhotoReading, AssistantReply, LongTermMemory } from '..';
import {
  copy,
  noPhotoTasksFound,
  noTasksFound,
  opName,
  personaTabName,
  photoLabel as photoLabelText,
  removeImageLabel,
  thinkingLabel,
  undoLabel,
} from './copy';
import { MemoryPanel } from './MemoryPanel';
import {
  PersonaPanel,
  defaultStyleTraits,
  type BalanceChecker,
  type PersonaDocument,
  type SyncedThreadDocument,
} from './PersonaPanel';
import { TaskDraftCard } from './TaskDraftCard';
import { speechErrorNotice, startVoiceCapture, type VoiceCaptureSession } from '../../tasks/editor';
import styles from './AssistantPage.module.css';
import { makeThumbnail, messageThumbnail, photoAcceptable, type Thumbnail } from './thumbnail';
import {
  applyTaskActions,
  draftFromAddAction,
  latestProposedActions,
  permissionOf,
  readToolActions,
  scheduleWarnings,
  setActionReviewStatus,
  toolActionPermission,
  toReviewItems,
  undoTaskActions,
  type PageToolAction,
  type ReviewItem,
  type UndoRecord,
} from './reviewItems';

export const PERSONA_KEY = 'assistant:v3:persona_and_memory';
export const THREAD_KEY = 'assistant:v3:thread_recent';
export const OUTFIT_KEY = 'zorviOutfit';
export const MEMORY_KEY = 'zorviLongTermMemory';
export const FIRST_THREAD_ID = 'zor-vi';

/** What the page needs of the cloud client. */
export interface AssistantCloud extends BalanceChecker {
  getSnapshot(): CloudSnapshot;
  subscribe(listener: () => void): () => void;
  askAssistant(
    message: string,
    history: readonly ChatMessage[],
    locale: string,
    signal?: AbortSignal,
    photoEvidence?: string,
  ): Promise<AssistantReply>;
  readAssistantPhoto?(
    file: Blob,
    caption: string,
    history: readonly ChatMessage[],
    locale: string,
    signal?: AbortSignal,
  ): Promise<AssistantPhotoReading>;
  extractText?(text: string, locale: string, signal?: AbortSignal): Promise<Task[]>;
  extractPhoto?(photo: Blob, locale: string, signal?: AbortSignal, request?: string): Promise<Task[]>;
  transcribeVoice?(recording: Blob, locale: string, signal?: AbortSignal): Promise<string>;
  sync?(force?: boolean): Promise<void>;
}

/** Copies a task's attachment files to another task (the local attachment store's). */
export interface AttachmentCloner {
  cloneTaskAttachments(owner: string, source: Task, target: Task): Promise<Task>;
}

/** Where the owner's own AI key is kept (the host's protected store in the desktop program). */
export interface OwnKeyStore {
  read(owner: string): Promise<string>;
  write(owner: string, key: string): Promise<void>;
}

export interface AssistantPageProps {
  cloud: AssistantCloud;
  store: WorkspaceStore;
  locale: string;
  now?: () => number;
  onSaveTasks?(tasks: Task[]): void;
  onSignIn?(): void;
  onToolAction?(action: PageToolAction): void;
  ownKeys?: OwnKeyStore;
  /** starts dictation; the platform's voice capture by default */
  startVoice?: (
    locale: string,
    stillWanted: () => boolean,
    transcribe: (recording: Blob, signal: AbortSignal) => Promise<string>,
  ) => Promise<VoiceCaptureSession | null>;
  confirm?(text: string): boolean;
  /** copies the files of a task an undo brings back */
  attachments?: AttachmentCloner;
  /** counts in-memory tasks as live for the attachment collector until the returned function is called */
  pinTasks?: (tasks: readonly Task[]) => () => void;
  /** opens the system's speech settings page a dictation error names */
  openSpeechSettings?: (page: SpeechSettingsPage) => Promise<void>;
}

/** The thread with the latest update time; on a tie the earlier one in the list. */
export function currentThread(chats: readonly ChatThread[]): ChatThread | null {
  let best: ChatThread | null = null;
  let bestTime = -Infinity;
  for (const thread of chats) {
    const time = Date.parse(thread.updatedAt);
    if (!Number.isNaN(time) && time > bestTime) {
      best = thread;
      bestTime = time;
    }
  }
  return best;
}

interface ErrorLine {
  text: string;
  settings?: SpeechSettingsPage;
}

/** The error line for a failure: a dictation error's own text (and settings page), else its cloud code's. */
function errorLine(locale: string, error: unknown): ErrorLine {
  const speech = speechErrorNotice(error, taskWorkspaceCopy(locale), locale);
  if (speech) return { text: speech.message, settings: speech.settings };
  return { text: cloudErrorText(locale, isCloudError(error) ? error : cloudError('server')) };
}

const TYPING_STAGES: ReadonlyArray<[number, string]> = [
  [0, 'stageListening'],
  [1600, 'stageDrafting'],
  [4200, 'stageAlmostReady'],
];

/** The typing bubble: its stage text moves on while the reply takes its time. */
function TypingIndicator({ locale }: { locale: string }) {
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

/** Pins a non-empty task list for the attachment collector while it is held. */
function usePinned(pin: AssistantPageProps['pinTasks'], tasks: readonly Task[] | null | undefined): void {
  useEffect(() => {
    if (!pin || !tasks || tasks.length === 0) return undefined;
    return pin(tasks);
  }, [pin, tasks]);
}

function replaceAccount(store: WorkspaceStore, owner: string, account: Account): void {
  store.update((doc) => ({ ...doc, accounts: { ...doc.accounts, [owner]: account } }));
}

const blankPersona = (stamp: string): PersonaDocument => ({
  version: 3,
  persona: {
    autonomyMode: 'suggest',
    styleTraits: { ...defaultStyleTraits },
    pinnedRules: [],
    updatedAt: stamp,
  },
  memories: [],
  updatedAt: stamp,
});

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

interface PickedPhoto {
  file: File;
  preview: string | null;
}

interface CachedReading {
  file: File;
  caption: string;
  history: string;
  locale: string;
  reading: AssistantPhotoReading;
  thumbnail: Thumbnail;
}

interface Pending {
  threadId: string;
  messageId: string;
  text: string;
  preview: string | null;
}

/** The assistant page: the chat with its review cards, and the persona tab. */
export function AssistantPage(props: AssistantPageProps) {
  const { cloud, store, locale } = props;
  const now = props.now ?? Date.now;
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const cloudSnapshot = useSyncExternalStore(cloud.subscribe, cloud.getSnapshot);
  const data: WorkspaceDocument = snapshot.data;
  const owner = data.owner;
  const account = data.accounts[owner];
  const permissions: AssistantPermissions = data.settings.assistantPermissions;
  const signedIn = cloudSnapshot.user !== null;
  const consent = account?.aiConsent === true;
  const preferences = account?.cloudPreferences ?? {};

  const [tab, setTab] = useState<'chat' | 'v3'>('chat');
  const [input, setInput] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setErrorLine] = useState<ErrorLine>({ text: '' });
  const setError = useCallback((text: string) => setErrorLine({ text }), []);
  const [notice, setNotice] = useState('');
  const [pending, setPending] = useState<Pending | null>(null);
  const [drafts, setDrafts] = useState<Task[] | null>(null);
  const [toolActions, setToolActions] = useState<PageToolAction[]>([]);
  const [undo, setUndo] = useState<UndoRecord | null>(null);
  const [photo, setPhoto] = useState<PickedPhoto | null>(null);
  const [recording, setRecording] = useState(false);
  const voice = useRef<{ session: VoiceCaptureSession; timer: ReturnType<typeof setTimeout> } | null>(null);
  const voiceGeneration = useRef(0);
  const cachedReading = useRef<CachedReading | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const [ownKey, setOwnKey] = useState<string | null>(props.ownKeys ? null : '');

  const mounted = useRef(true);
  const running = useRef<AbortController | null>(null);
  const ownerAtMount = useRef(owner);
  const inputRef = useRef(input);
  useEffect(() => {
    inputRef.current = input;
  }, [input]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      voiceGeneration.current += 1;
      running.current?.abort();
      if (voice.current) {
        clearTimeout(voice.current.timer);
        voice.current.session.cancel();
        voice.current = null;
      }
    };
  }, []);

  useEffect(() => {
    if (!props.ownKeys) return;
    let live = true;
    props.ownKeys.read(owner).then(
      (key) => live && setOwnKey(key),
      () => live && setOwnKey(''),
    );
    return () => {
      live = false;
    };
  }, [props.ownKeys, owner]);

  const valid = useCallback(
    () => mounted.current && store.getSnapshot().data.owner === ownerAtMount.current,
    [store],
  );

  /** One waiting operation at a time; its failure shows as the error line. */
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
        if (!controller.signal.aborted && valid()) setErrorLine(errorLine(locale, failure));
      } finally {
        if (running.current === controller) {
          running.current = null;
          if (mounted.current) setBusy(false);
        }
      }
    },
    [locale, valid, setError],
  );

  const thread = account ? currentThread(account.chats) : null;
  const messageCount = thread?.messages.length ?? 0;
  const conversationRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const box = conversationRef.current;
    if (box && typeof box.scrollTo === 'function') box.scrollTo({ top: box.scrollHeight });
  }, [messageCount, busy, thread?.id]);
  const canSend = !busy && !recording && signedIn && consent && (input.trim() !== '' || photo !== null);

  const stopVoice = () => {
    const active = voice.current;
    if (!active) return;
    voice.current = null;
    clearTimeout(active.timer);
    setRecording(false);
    const generation = voiceGeneration.current;
    void run(async (signal) => {
      const transcript = await active.session.finish(signal);
      if (signal.aborted || !valid() || generation !== voiceGeneration.current) return;
      setInput((current) => (current === '' ? transcript : `${current}\n${transcript}`));
    });
  };

  const startVoice = async () => {
    if (busy || recording || voice.current) return;
    setError('');
    voiceGeneration.current += 1;
    const generation = voiceGeneration.current;
    try {
      if (!signedIn) throw cloudError('auth');
      if (!consent) throw cloudError('consent');
      const transcribe = props.cloud.transcribeVoice;
      if (!transcribe) throw cloudError('server');
      const begin = props.startVoice ?? startVoiceCapture;
      const session = await begin(
        locale,
        () =>
          generation === voiceGeneration.current &&
          valid() &&
          store.getSnapshot().data.accounts[owner]?.aiConsent === true,
        (recordingBlob, signal) => transcribe(recordingBlob, locale, signal),
      );
      if (!session) return;
      voice.current = { session, timer: setTimeout(stopVoice, 60_000) };
      setRecording(true);
    } catch (failure) {
      if (valid()) setErrorLine(errorLine(locale, failure));
    }
  };
  const photoLabel = photoLabelText(locale);

  useEffect(
    () => () => {
      if (photo?.preview) URL.revokeObjectURL(photo.preview);
    },
    [photo],
  );

  const forgetPhoto = () => {
    setPhoto(null);
    cachedReading.current = null;
  };

  // The owner and thread the file chooser was opened for: a photo chosen for another is dropped.
  const pickFor = useRef<{ owner: string; thread: string | null } | null>(null);
  const openPhotoChooser = () => {
    pickFor.current = { owner, thread: thread?.id ?? null };
    fileInput.current?.click();
  };

  const pickPhoto = (file: File | undefined) => {
    const chosenFor = pickFor.current;
    pickFor.current = null;
    if (!file || busy || recording || !signedIn || !consent || !valid()) return;
    if (!chosenFor || chosenFor.owner !== owner || chosenFor.thread !== (thread?.id ?? null)) return;
    if (!photoAcceptable(file, input)) {
      setError(cloudErrorText(locale, cloudError('invalid')));
      return;
    }
    setError('');
    cachedReading.current = null;
    const preview = typeof URL.createObjectURL === 'function' ? URL.createObjectURL(file) : null;
    setPhoto({ file, preview });
  };

  const send = () => {
    if (!canSend || !account) return;
    const text = input.trim();
    const picked = photo;
    const startThread = thread;
    const threadId = startThread?.id ?? FIRST_THREAD_ID;
    const earlier = startThread?.messages ?? [];
    const sentAt = now();
    const userMessage: ChatMessage = {
      id: randomId(),
      role: 'user',
      content: text || photoLabel,
      createdAt: new Date(sentAt).toISOString(),
    };
    setPending({ threadId, messageId: userMessage.id, text, preview: picked?.preview ?? null });
    setInput('');
    let committed = false;
    void run(async (signal) => {
      try {
        let reply: AssistantReply;
        let history = '';
        if (picked) {
          if (store.getSnapshot().data.accounts[owner]?.aiConsent !== true) throw cloudError('consent');
          const readPhoto = props.cloud.readAssistantPhoto;
          if (!readPhoto) throw cloudError('invalid');
          history = JSON.stringify(photoHistory(earlier));
          let cached = cachedReading.current;
          if (
            !cached ||
            cached.file !== picked.file ||
            cached.caption !== text ||
            cached.history !== history ||
            cached.locale !== locale
          ) {
            const [reading, thumbnail] = await Promise.all([
              readPhoto(picked.file, text, earlier, locale, signal),
              makeThumbnail(picked.file),
            ]);
            if (signal.aborted || !valid()) return;
            cached = { file: picked.file, caption: text, history, locale, reading, thumbnail };
            cachedReading.current = cached;
          }
          const asks = text !== '' && cached.reading.needsAssistant;
          userMessage.image = {
            ...cached.thumbnail,
            ...(text !== '' ? { caption: text } : {}),
            ...(asks ? { actionRequested: true } : {}),
          };
          userMessage.content =
            text !== ''
              ? `Caption: ${text}\nImage evidence: ${cached.reading.evidence}`
              : cached.reading.evidence;
          reply = asks
            ? await props.cloud.askAssistant(text, earlier, locale, signal, cached.reading.evidence)
            : { content: cached.reading.reply, actions: [] };
        } else {
          reply = await props.cloud.askAssistant(text, earlier, locale, signal);
        }
        if (signal.aborted || !valid()) return;
        const doc = store.getSnapshot().data;
        const current = doc.accounts[doc.owner];
        const items = toReviewItems(reply.actions ?? [], current.tasks, sentAt);
        const blocked =
          reply.blockedByPermission === true ||
          items.some((item) => {
            const name = permissionOf(item.type);
            return name !== null && !doc.settings.assistantPermissions[name];
          });
        const stamp = new Date(now()).toISOString();
        const assistantMessage: ChatMessage = {
          id: randomId(),
          role: 'assistant',
          content: blocked ? `${reply.content}\n${copy(locale, 'actionBlocked')}` : reply.content,
          createdAt: stamp,
          taskActions: items,
        };
        if (reply.unproposedCount) assistantMessage.unproposedCount = reply.unproposedCount;
        if (reply.blockedByPermission) assistantMessage.blockedByPermission = true;
        // The exchange is checked against the thread as it is now, so nothing that arrived meanwhile is overwritten.
        if (current.aiConsent !== true) throw cloudError('consent');
        const nowThread = startThread
          ? current.chats.find((entry) => entry.id === startThread.id)
          : undefined;
        if (startThread) {
          if (!nowThread || chatHistoryChanged(text, earlier, nowThread.messages, locale))
            throw cloudError('conflict');
          if (picked && JSON.stringify(photoHistory(nowThread.messages)) !== history)
            throw cloudError('conflict');
        } else if (current.chats.length > 0) {
          // A thread appeared while this first message was on its way: never start a second one beside it.
          throw cloudError('conflict');
        }
        const chats = nowThread
          ? current.chats.map((entry) =>
              entry === nowThread
                ? { ...entry, messages: [...entry.messages, userMessage, assistantMessage], updatedAt: stamp }
                : entry,
            )
          : [
              {
                id: threadId,
                title: (text || photoLabel).slice(0, 60),
                messages: [userMessage, assistantMessage],
                updatedAt: stamp,
              },
              ...current.chats,
            ];
        replaceAccount(store, doc.owner, { ...current, chats });
        committed = true;
        const tools = readToolActions(reply);
        if (tools.length > 0 && props.onToolAction) setToolActions(tools);
        if (picked) forgetPhoto();
        if (!(await store.flush())) throw cloudError('storage');
      } catch (failure) {
        if (!committed && !signal.aborted && valid() && inputRef.current === '') setInput(text);
        throw failure;
      } finally {
        if (mounted.current) setPending((shown) => (shown?.messageId === userMessage.id ? null : shown));
      }
    });
  };

  const stop = () => {
    if (pending && inputRef.current === '') setInput(pending.text);
    setPending(null);
    voiceGeneration.current += 1;
    if (voice.current) {
      clearTimeout(voice.current.timer);
      voice.current.session.cancel();
      voice.current = null;
    }
    setRecording(false);
    running.current?.abort();
    running.current = null;
    setBusy(false);
  };

  const canMakeTasks =
    !busy &&
    !recording &&
    signedIn &&
    consent &&
    (photo ? Boolean(props.cloud.extractPhoto) : input.trim() !== '' && Boolean(props.cloud.extractText));

  const makeTasks = () => {
    if (!canMakeTasks) return;
    const text = input;
    const picked = photo;
    void run(async (signal) => {
      let tasks: Task[];
      try {
        tasks = picked
          ? await props.cloud.extractPhoto!(picked.file, locale, signal, text.trim() || undefined)
          : await props.cloud.extractText!(text, locale, signal);
      } catch (failure) {
        // The client answers "format" when the model found no task at all.
        if (!isCloudError(failure, 'format')) throw failure;
        tasks = [];
      }
      if (signal.aborted) return;
      if (!valid()) throw cloudError('accountChanged');
      if (picked) forgetPhoto();
      if (tasks.length === 0) {
        // Nothing found is an answer, not a failure.
        setDrafts(null);
        setNotice(picked ? noPhotoTasksFound(locale) : noTasksFound(locale));
        return;
      }
      setDrafts(tasks);
    });
  };

  // Drafts and the tasks an undo would bring back exist only here: their files must outlive the collector.
  usePinned(props.pinTasks, drafts);
  usePinned(props.pinTasks, undo?.before.tasks);

  const latest = useMemo(() => latestProposedActions(thread), [thread]);
  const addItems = latest ? latest.items.filter((item) => item.type === 'add') : [];
  const otherItems = latest ? latest.items.filter((item) => item.type !== 'add') : [];
  const permitted = otherItems.filter((item) => permissions[permissionOf(item.type)!]);
  const blockedItems = otherItems.filter((item) => !permissions[permissionOf(item.type)!]);
  const addKey = JSON.stringify(addItems);
  const [addDrafts, setAddDrafts] = useState<{ key: string; drafts: Task[] }>({ key: '', drafts: [] });
  if (addDrafts.key !== addKey)
    setAddDrafts({
      key: addKey,
      drafts: addItems
        .map((item) => draftFromAddAction(item, now()))
        .filter((task): task is Task => task !== null),
    });

  /** Applies or dismisses one card's items; with drafts, only the selected additions are applied. */
  const decide = (items: ReviewItem[], apply: boolean, selected?: Task[]) => {
    const shown = latest;
    void run(async () => {
      const doc = store.getSnapshot().data;
      if (!valid() || !shown) throw cloudError('accountChanged');
      const before = doc.accounts[doc.owner];
      const perms = doc.settings.assistantPermissions;
      if (apply) {
        if (before.aiConsent !== true || props.cloud.getSnapshot().user === null) throw cloudError('consent');
        if (items.some((item) => !perms[permissionOf(item.type)!])) throw cloudError('consent');
      }
      const chosen = new Map<string, Task>();
      for (const task of selected ?? []) chosen.set(task.id, validateTask(structuredClone(task)) as Task);
      const at = now();
      let next = setActionReviewStatus(
        before,
        thread!.id,
        shown.message.id,
        items,
        (item) => (apply && (!selected || chosen.has(item.id)) ? 'done' : 'dismissed'),
        at,
        apply && selected ? chosen : undefined,
      );
      if (apply && selected) {
        for (const task of chosen.values()) {
          if (!items.some((item) => item.id === task.id)) throw cloudError('conflict');
          if (before.tasks.some((entry) => entry.id === task.id) || Object.hasOwn(before.deleted, task.id))
            throw cloudError('conflict');
          next = applyTaskEdit(next, task, at);
        }
      } else if (apply) {
        next = applyTaskActions(next, items, perms, at);
      }
      replaceAccount(store, doc.owner, next);
      if (!(await store.flush())) throw cloudError('storage');
      if (!valid() || !apply) return;
      if (!selected)
        setUndo({
          before,
          after: next,
          threadId: thread!.id,
          messageId: shown.message.id,
          items: items.map((item) => ({ ...item, reviewStatus: 'done' })),
        });
      setNotice(copy(locale, 'actionsApplied'));
    });
  };

  const runUndo = () => {
    const record = undo;
    if (!record) return;
    void run(async () => {
      if (!valid()) throw cloudError('accountChanged');
      const owner = store.getSnapshot().data.owner;
      const start = store.getSnapshot().data.accounts[owner];
      // Checked before any file is copied: the copies are for nothing when the tasks moved on.
      undoTaskActions(start, record, now());
      // A task the apply deleted comes back under a new id, with copies of its files.
      const afterIds = new Set(record.after.tasks.map((task) => task.id));
      const copies = new Map<string, Task>();
      for (const task of record.before.tasks) {
        if (afterIds.has(task.id) || !Object.hasOwn(start.deleted, task.id)) continue;
        const copy: Task = { ...task, id: randomId(), updatedAt: new Date(now()).toISOString() };
        copies.set(
          task.id,
          props.attachments ? await props.attachments.cloneTaskAttachments(owner, task, copy) : copy,
        );
      }
      const doc = store.getSnapshot().data;
      if (!valid() || doc.owner !== owner || doc.accounts[owner] !== start)
        throw cloudError('accountChanged');
      const next = undoTaskActions(start, record, now(), (task) => copies.get(task.id)!);
      replaceAccount(store, owner, next);
      // A failed save is reported as it is for an apply; the change stays in the store.
      if (!(await store.flush())) throw cloudError('storage');
      setUndo(null);
      setNotice('');
    });
  };

  const confirmTools = () => {
    if (busy || !signedIn || !consent || !props.onToolAction) return;
    const refused = toolActions.some((action) => {
      const name = toolActionPermission(action.type);
      return name !== null && !permissions[name];
    });
    setError('');
    if (refused) {
      setError(cloudErrorText(locale, cloudError('consent')));
      return;
    }
    for (const action of toolActions) props.onToolAction(action);
    setToolActions([]);
    setNotice(copy(locale, 'actionsApplied'));
  };

  const writePreference = (key: string, value: unknown, syncNow: boolean) => {
    store.update((doc) => {
      const current = doc.accounts[doc.owner];
      return {
        ...doc,
        accounts: {
          ...doc.accounts,
          [doc.owner]: {
            ...current,
            cloudPreferences: { ...(current.cloudPreferences ?? {}), [key]: value },
          },
        },
      };
    });
    void store.flush().then(() => {
      if (syncNow && props.cloud.sync) props.cloud.sync(false).catch(() => undefined);
    });
  };

  const storedMemory = preferences[MEMORY_KEY];
  const memoryUnreadable = storedMemory !== undefined && !isValidLongTermMemory(storedMemory);
  const memory: LongTermMemory = readLongTermMemory(preferences);
  const personaDoc =
    isRecord(preferences[PERSONA_KEY]) && isRecord((preferences[PERSONA_KEY] as PersonaDocument).persona)
      ? (preferences[PERSONA_KEY] as PersonaDocument)
      : null;
  const callName =
    typeof personaDoc?.persona.callName === 'string' && personaDoc.persona.callName.trim() !== ''
      ? personaDoc.persona.callName.trim()
      : copy(locale, 'assistant');

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    send();
  };

  const messages = thread?.messages ?? [];
  const tasks = account?.tasks ?? [];
  const openSettingsPage = props.openSpeechSettings ?? hostSpeechSettings;
  const errorBox = error.text ? (
    <p role="alert" className="cloud-error">
      {error.text}
      {error.settings ? (
        <>
          {' '}
          <button type="button" onClick={() => void openSettingsPage(error.settings!).catch(() => undefined)}>
            {error.settings === 'privacy'
              ? taskWorkspaceCopy(locale).openSpeechPrivacy
              : taskWorkspaceCopy(locale).openLanguageSettings}
          </button>
        </>
      ) : null}
    </p>
  ) : null;
  const gate = !signedIn
    ? { line: copy(locale, 'noLogin'), button: copy(locale, 'goSignIn') }
    : !consent
      ? { line: copy(locale, 'needConsent'), button: copy(locale, 'openSettings') }
      : null;
  return (
    <section className="cloud-panel cloud-page workspace-assistant" aria-label={copy(locale, 'assistant')}>
      <header className={styles.header}>
        <h1 className="page-heading">{copy(locale, 'assistant')}</h1>
        <div role="tablist" className={styles.tabs}>
          <button type="button" role="tab" aria-selected={tab === 'chat'} onClick={() => setTab('chat')}>
            {copy(locale, 'assistant')}
          </button>
          <button type="button" role="tab" aria-selected={tab === 'v3'} onClick={() => setTab('v3')}>
            {personaTabName(locale)}
          </button>
        </div>
      </header>
      {tab === 'v3' ? (
        <>
          {errorBox}
          {ownKey === null ? null : (
            <PersonaPanel
              key={`${owner}:${cloudSnapshot.user?.id ?? ''}`}
              cloud={cloud}
              locale={locale}
              now={now}
              initialPersonaAndMemory={personaDoc ?? blankPersona(new Date(now()).toISOString())}
              initialThread={
                isRecord(preferences[THREAD_KEY]) &&
                Array.isArray((preferences[THREAD_KEY] as SyncedThreadDocument).messages)
                  ? (preferences[THREAD_KEY] as SyncedThreadDocument)
                  : { version: 3, messages: [], updatedAt: new Date(now()).toISOString() }
              }
              initialOutfit={preferences[OUTFIT_KEY] ?? null}
              initialOwnApiKey={ownKey}
              onPersonaAndMemoryChange={(value) => writePreference(PERSONA_KEY, value, true)}
              onThreadChange={(value) => writePreference(THREAD_KEY, value, true)}
              onOutfitChange={(value) => writePreference(OUTFIT_KEY, value, false)}
              onOwnApiKeyChange={(value) => {
                setOwnKey(value);
                // A key the protected store refused is said so: it would otherwise be gone at the next start.
                props.ownKeys?.write(owner, value).then(
                  () => setError(''),
                  () => setError(cloudErrorText(locale, cloudError('storage'))),
                );
              }}
            />
          )}
        </>
      ) : (
        <div className={styles.chatTab}>
          <div className="cloud-chat-layout">
            <div className="cloud-chat">
              <div className="cloud-chat-header">
                <span className="cloud-chat-avatar">
                  <MascotImage mood={busy ? 'thinking' : 'idle'} />
                </span>
                <strong>{callName}</strong>
              </div>
              {gate ? (
                <div className={styles.gate}>
                  <p className="cloud-muted">{gate.line}</p>
                  <button type="button" className="cloud-primary" onClick={props.onSignIn}>
                    {gate.button}
                  </button>
                </div>
              ) : null}
              <div className="cloud-conversation" role="log" aria-live="polite" ref={conversationRef}>
                {messages.length === 0 && pending?.threadId !== (thread?.id ?? FIRST_THREAD_ID) ? (
                  <div className="cloud-empty">
                    <MascotImage mood="happy" />
                    <p>{copy(locale, 'emptyChat')}</p>
                  </div>
                ) : null}
                {messages.map((message) =>
                  message.role === 'user' ? (
                    <div key={message.id} className="cloud-message is-user">
                      <UserBubble message={message} photoLabel={photoLabel} />
                    </div>
                  ) : (
                    <div key={message.id} className="cloud-message is-assistant">
                      <span className="cloud-bubble-avatar">
                        <MascotImage mood="idle" />
                      </span>
                      <div className="cloud-bubble is-assistant">{assistantText(message, locale)}</div>
                    </div>
                  ),
                )}
                {pending && pending.threadId === (thread?.id ?? FIRST_THREAD_ID) ? (
                  <>
                    <div className="cloud-message is-user">
                      <div className="cloud-bubble is-user">
                        {pending.preview ? (
                          <img className="cloud-chat-photo" src={pending.preview} alt={photoLabel} />
                        ) : null}
                        {pending.text || (pending.preview ? '' : photoLabel)}
                      </div>
                    </div>
                    {busy ? <TypingIndicator locale={locale} /> : null}
                  </>
                ) : null}
              </div>
              <form className="cloud-compose" onSubmit={onSubmit}>
                {photo ? (
                  <div className="cloud-chat-picked-photo">
                    {photo.preview ? <img src={photo.preview} alt={photoLabel} /> : null}
                    <span>{photo.file.name}</span>
                    <button
                      type="button"
                      aria-label={removeImageLabel(locale)}
                      disabled={busy}
                      onClick={forgetPhoto}
                    >
                      ×
                    </button>
                  </div>
                ) : null}
                <input
                  ref={fileInput}
                  type="file"
                  hidden
                  aria-label={copy(locale, 'photo')}
                  accept="image/jpeg,image/png,image/webp"
                  onChange={(event) => {
                    pickPhoto(event.target.files?.[0]);
                    event.target.value = '';
                  }}
                />
                <textarea
                  aria-label={copy(locale, 'message')}
                  placeholder={copy(locale, 'emptyChat')}
                  value={input}
                  maxLength={photo ? 1000 : 12_000}
                  disabled={busy || recording}
                  onChange={(event) => setInput(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
                      event.preventDefault();
                      send();
                    }
                  }}
                />
                <div className={styles.composeButtons}>
                  <button
                    type="button"
                    disabled={busy || recording || !signedIn || !consent || !props.cloud.readAssistantPhoto}
                    onClick={openPhotoChooser}
                  >
                    {copy(locale, 'photo')}
                  </button>
                  <button
                    type="button"
                    className={recording ? 'cloud-recording' : undefined}
                    aria-pressed={recording}
                    disabled={busy || !signedIn || !consent}
                    onClick={() => (recording ? stopVoice() : void startVoice())}
                  >
                    {copy(locale, recording ? 'stopVoice' : 'voice')}
                  </button>
                  <button type="button" disabled={!canMakeTasks} onClick={makeTasks}>
                    {copy(locale, 'extract')}
                  </button>
                  {busy ? (
                    <button type="button" className={styles.send} onClick={stop}>
                      {copy(locale, 'stop')}
                    </button>
                  ) : (
                    <button type="submit" className={`cloud-primary ${styles.send}`} disabled={!canSend}>
                      {copy(locale, 'send')}
                    </button>
                  )}
                </div>
              </form>
            </div>
          </div>
          {recording ? <p className="cloud-muted">{copy(locale, 'voiceHint')}</p> : null}
          {drafts ? (
            <TaskDraftCard
              key={drafts[0]?.id ?? 'none'}
              initial={drafts}
              existingTasks={tasks}
              locale={locale}
              busy={busy}
              now={now}
              onDismiss={() => setDrafts(null)}
              onSave={(chosen) =>
                void run(async () => {
                  if (!valid()) throw cloudError('accountChanged');
                  props.onSaveTasks?.(chosen.map((task) => validateTask(structuredClone(task)) as Task));
                  setDrafts(null);
                })
              }
            />
          ) : null}
          {addItems.length > 0 ? (
            <TaskDraftCard
              key={addItems.map((item) => item.id).join(',')}
              initial={addDrafts.drafts}
              existingTasks={tasks}
              locale={locale}
              busy={busy}
              now={now}
              blocked={!signedIn || !consent || !permissions.add}
              onDismiss={() => decide(addItems, false)}
              onSave={(chosen) => decide(addItems, true, chosen)}
            />
          ) : null}
          {[
            { items: permitted, blocked: false },
            { items: blockedItems, blocked: true },
          ].map(({ items, blocked }) =>
            items.length === 0 ? null : (
              <section
                key={blocked ? 'blocked' : 'permitted'}
                className="cloud-review"
                aria-label={copy(locale, blocked ? 'actionBlocked' : 'confirmActions')}
              >
                <h3>{copy(locale, blocked ? 'actionBlocked' : 'confirmActions')}</h3>
                <ul className={styles.reviewList}>
                  {items.map((item) => (
                    <li key={item.id}>
                      {opName(locale, item.type)}:{' '}
                      {tasks.find((task) => task.id === item.taskId)?.title ?? item.title ?? ''}
                      {item.occurrenceDay ? ` · ${item.occurrenceDay}` : ''}
                      {item.type === 'edit'
                        ? editWarnings(item, tasks, locale, now()).map((warning) => (
                            <p key={warning} className={styles.warning} role="note">
                              {warning}
                            </p>
                          ))
                        : null}
                    </li>
                  ))}
                </ul>
                <div className="cloud-actions">
                  <button type="button" disabled={busy} onClick={() => decide(items, false)}>
                    {copy(locale, 'discard')}
                  </button>
                  <button
                    type="button"
                    className="cloud-primary"
                    disabled={busy || !signedIn || !consent || blocked}
                    onClick={() => decide(items, true)}
                  >
                    {copy(locale, 'apply')}
                  </button>
                </div>
              </section>
            ),
          )}
          {toolActions.length > 0 ? (
            <section className="cloud-review" aria-label={`${copy(locale, 'confirmActions')} (tools)`}>
              <h3>{copy(locale, 'confirmActions')}</h3>
              <ul className={styles.reviewList}>
                {toolActions.map((action, index) => (
                  <li key={index}>
                    {action.type}
                    {typeof action.payload.title === 'string' && action.payload.title !== ''
                      ? ` · ${action.payload.title}`
                      : ''}
                  </li>
                ))}
              </ul>
              <div className="cloud-actions">
                <button type="button" onClick={() => setToolActions([])}>
                  {copy(locale, 'discard')}
                </button>
                <button
                  type="button"
                  className="cloud-primary"
                  disabled={busy || !signedIn || !consent}
                  onClick={confirmTools}
                >
                  {copy(locale, 'apply')}
                </button>
              </div>
            </section>
          ) : null}
          <MemoryPanel
            memory={memory}
            locale={locale}
            readOnly={memoryUnreadable}
            now={now}
            confirm={props.confirm}
            onUpdate={(value) => {
              if (memoryUnreadable) return;
              writePreference(MEMORY_KEY, value, false);
            }}
          />
          {undo ? (
            <button type="button" className={styles.undo} disabled={busy} onClick={runUndo}>
              {undoLabel(locale)}
            </button>
          ) : null}
          <div className={styles.lines}>
            <p role="status" className={notice ? 'cloud-feedback' : undefined} hidden={!notice}>
              {notice}
            </p>
            {errorBox}
          </div>
        </div>
      )}
    </section>
  );
}

/** The notes of an edit item: the target with the cleaned patch laid over it, against the other tasks. */
function editWarnings(item: ReviewItem, tasks: readonly Task[], locale: string, now: number): string[] {
  const target = tasks.find((task) => task.id === item.taskId);
  if (!target) return [];
  let patch: Partial<Task>;
  try {
    patch = sanitizeAiTaskEdit(item.task) as Partial<Task>;
  } catch {
    return [];
  }
  return scheduleWarnings({ ...target, ...patch, id: target.id }, tasks, locale, now, target.id);
}

function assistantText(message: ChatMessage, locale: string): string {
  const text = assistantMessageText(message, locale, translate);
  const blockedLine = copy(locale, 'actionBlocked');
  return message.blockedByPermission === true && !text.includes(blockedLine)
    ? `${text}\n${blockedLine}`
    : text;
}

function UserBubble({ message, photoLabel }: { message: ChatMessage; photoLabel: string }) {
  const picture = messageThumbnail(message);
  const image = isRecord(message.image) ? message.image : null;
  const caption = image && typeof image.caption === 'string' ? image.caption : '';
  const text = image ? caption || (picture ? '' : photoLabel) : message.content;
  return (
    <div className="cloud-bubble is-user">
      {picture ? <img className="cloud-chat-photo" src={picture} alt={photoLabel} /> : null}
      {text}
    </div>
  );
}
