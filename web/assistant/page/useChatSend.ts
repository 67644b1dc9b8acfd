import { useState, type FormEvent } from 'react';
import { cloudError } from '../../cloud';
import type { Account, ChatMessage, ChatThread } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { randomId } from '../../model/util';
import { chatHistoryChanged, photoHistory } from '..';
import type { AssistantReply } from '..';
import { copy, photoLabel as photoLabelText } from './copy';
import { makeThumbnail } from './thumbnail';
import { permissionOf, readToolActions, toReviewItems } from './reviewItems';
import { type AssistantCloud, FIRST_THREAD_ID, replaceAccount } from './assistantPageModel';
import type { AssistantOperation } from './useAssistantOperation';
import type { ComposerText } from './useComposerText';
import type { Dictation } from './useDictation';
import type { PhotoPick, PickedPhoto } from './usePhotoPick';
import type { ToolActions } from './useToolActions';

/** The message on its way, shown in the conversation until its exchange is stored. */
export interface PendingMessage {
  threadId: string;
  messageId: string;
  text: string;
  preview: string | null;
}

export interface ChatSend {
  pending: PendingMessage | null;
  canSend: boolean;
  send(): void;
  submit(event: FormEvent): void;
  /** stops the waiting answer or transcript and gives the message back to the field */
  stop(): void;
}

interface SendOptions {
  cloud: AssistantCloud;
  store: WorkspaceStore;
  locale: string;
  now: () => number;
  owner: string;
  account: Account | undefined;
  thread: ChatThread | null;
  /** signed in, with consent */
  allowed: boolean;
  operation: AssistantOperation;
  composer: ComposerText;
  photo: PhotoPick;
  dictation: Dictation;
  tools: ToolActions;
}

/** The reply to a photo: its reading (cached while nothing it was read against changed), and the
 *  assistant's answer when the caption asks for more than the reading. */
async function askAboutPhoto(
  options: SendOptions,
  picked: PickedPhoto,
  text: string,
  earlier: readonly ChatMessage[],
  userMessage: ChatMessage,
  signal: AbortSignal,
): Promise<{ reply: AssistantReply; history: string } | null> {
  const { cloud, store, owner, locale, photo, operation } = options;
  if (store.getSnapshot().data.accounts[owner]?.aiConsent !== true) throw cloudError('consent');
  const readPhoto = cloud.readAssistantPhoto;
  if (!readPhoto) throw cloudError('invalid');
  const history = JSON.stringify(photoHistory(earlier));
  let cached = photo.reading.current;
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
    if (signal.aborted || !operation.valid()) return null;
    cached = { file: picked.file, caption: text, history, locale, reading, thumbnail };
    photo.reading.current = cached;
  }
  const asks = text !== '' && cached.reading.needsAssistant;
  userMessage.image = {
    ...cached.thumbnail,
    ...(text !== '' ? { caption: text } : {}),
    ...(asks ? { actionRequested: true } : {}),
  };
  userMessage.content =
    text !== '' ? `Caption: ${text}\nImage evidence: ${cached.reading.evidence}` : cached.reading.evidence;
  const reply = asks
    ? await cloud.askAssistant(text, earlier, locale, signal, cached.reading.evidence)
    : { content: cached.reading.reply, actions: [] };
  return { reply, history };
}

/** Sending the message (and photo) to the assistant and storing the exchange in the thread it began in. */
export function useChatSend(options: SendOptions): ChatSend {
  const {
    cloud,
    store,
    locale,
    now,
    account,
    thread,
    allowed,
    operation,
    composer,
    photo,
    dictation,
    tools,
  } = options;
  const [pending, setPending] = useState<PendingMessage | null>(null);
  const input = composer.text;
  const canSend =
    !operation.busy && !dictation.recording && allowed && (input.trim() !== '' || photo.photo !== null);
  const photoLabel = photoLabelText(locale);

  const send = () => {
    if (!canSend || !account) return;
    const text = input.trim();
    const picked = photo.photo;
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
    composer.setText('');
    let committed = false;
    void operation.run(async (signal) => {
      try {
        let reply: AssistantReply;
        let history = '';
        if (picked) {
          const answer = await askAboutPhoto(options, picked, text, earlier, userMessage, signal);
          if (!answer) return;
          ({ reply, history } = answer);
        } else {
          reply = await cloud.askAssistant(text, earlier, locale, signal);
        }
        if (signal.aborted || !operation.valid()) return;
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
        tools.offer(readToolActions(reply));
        if (picked) photo.forget();
        if (!(await store.flush())) throw cloudError('storage');
      } catch (failure) {
        if (!committed && !signal.aborted && operation.valid() && composer.current() === '')
          composer.setText(text);
        throw failure;
      } finally {
        if (operation.mounted()) setPending((shown) => (shown?.messageId === userMessage.id ? null : shown));
      }
    });
  };

  const stop = () => {
    if (pending && composer.current() === '') composer.setText(pending.text);
    setPending(null);
    dictation.cancel();
    operation.abort();
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    send();
  };

  return { pending, canSend, send, submit, stop };
}
