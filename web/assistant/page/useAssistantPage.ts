// The assistant page's state: the chat, the photo and voice input, the review
// cards of proposed changes, their undo and the persona tab's stored documents.
// The page's view (AssistantPage.tsx) reads it all from here.

import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type FormEvent,
} from 'react';
import { cloudError, cloudErrorText, isCloudError } from '../../cloud';
import type { AssistantPermissions, ChatMessage, WorkspaceDocument } from '../../model/workspace';
import type { Task } from '../../model/task';
import { validateTask } from '../../model/task';
import { applyTaskEdit } from '../../model/mutations';
import { randomId } from '../../model/util';
import { chatHistoryChanged, isValidLongTermMemory, photoHistory, readLongTermMemory } from '..';
import type { AssistantPhotoReading, AssistantReply, LongTermMemory } from '..';
import { copy, noPhotoTasksFound, noTasksFound, photoLabel as photoLabelText } from './copy';
import { type PersonaDocument } from './PersonaPanel';
import { startVoiceCapture, type VoiceCaptureSession } from '../../tasks/editor';
import { makeThumbnail, photoAcceptable, type Thumbnail } from './thumbnail';
import {
  applyTaskActions,
  draftFromAddAction,
  latestProposedActions,
  permissionOf,
  readToolActions,
  setActionReviewStatus,
  toolActionPermission,
  toReviewItems,
  undoTaskActions,
  type PageToolAction,
  type ReviewItem,
  type UndoRecord,
} from './reviewItems';
import {
  type AssistantPageProps,
  type ErrorLine,
  FIRST_THREAD_ID,
  MEMORY_KEY,
  PERSONA_KEY,
  currentThread,
  errorLine,
  isRecord,
  replaceAccount,
} from './assistantPageModel';

/** Pins a non-empty task list for the attachment collector while it is held. */
function usePinned(pin: AssistantPageProps['pinTasks'], tasks: readonly Task[] | null | undefined): void {
  useEffect(() => {
    if (!pin || !tasks || tasks.length === 0) return undefined;
    return pin(tasks);
  }, [pin, tasks]);
}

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

/** The assistant page's state and the operations its view calls. */
export function useAssistantPage(props: AssistantPageProps) {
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

  return {
    cloud,
    locale,
    now,
    cloudSnapshot,
    owner,
    account,
    permissions,
    signedIn,
    consent,
    preferences,
    tab,
    setTab,
    input,
    setInput,
    busy,
    error,
    setError,
    notice,
    pending,
    drafts,
    setDrafts,
    toolActions,
    setToolActions,
    undo,
    photo,
    recording,
    fileInput,
    ownKey,
    setOwnKey,
    valid,
    run,
    thread,
    conversationRef,
    canSend,
    stopVoice,
    startVoice,
    photoLabel,
    forgetPhoto,
    openPhotoChooser,
    pickPhoto,
    send,
    stop,
    canMakeTasks,
    makeTasks,
    addItems,
    permitted,
    blockedItems,
    addDrafts,
    decide,
    runUndo,
    confirmTools,
    writePreference,
    memoryUnreadable,
    memory,
    personaDoc,
    callName,
    onSubmit,
  };
}
