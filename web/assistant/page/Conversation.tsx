import type { RefObject } from 'react';
import type { ChatThread } from '../../model/workspace';
import { MascotImage } from '../../shell/kit';
import { copy, photoLabel as photoLabelText } from './copy';
import { AssistantBubble } from './AssistantBubble';
import { FIRST_THREAD_ID, assistantReply } from './assistantPageModel';
import { TypingIndicator } from './TypingIndicator';
import { UserBubble } from './UserBubble';
import type { PendingMessage } from './useChatSend';

interface ConversationProps {
  thread: ChatThread | null;
  pending: PendingMessage | null;
  busy: boolean;
  locale: string;
  onOpenPermissions?(): void;
  /** the scrolled log, kept at its end by the page */
  ref: RefObject<HTMLDivElement | null>;
}

/** The thread's messages, the one on its way and the typing indicator while the answer is awaited. */
export function Conversation({ thread, pending, busy, locale, onOpenPermissions, ref }: ConversationProps) {
  const messages = thread?.messages ?? [];
  const photoLabel = photoLabelText(locale);
  const shownThread = thread?.id ?? FIRST_THREAD_ID;
  return (
    <div className="cloud-conversation" role="log" aria-live="polite" ref={ref}>
      {messages.length === 0 && pending?.threadId !== shownThread ? (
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
          <AssistantBubble
            key={message.id}
            reply={assistantReply(message, locale)}
            locale={locale}
            onOpenPermissions={onOpenPermissions}
          />
        ),
      )}
      {pending && pending.threadId === shownThread ? (
        <>
          <div className="cloud-message is-user">
            <div className="cloud-bubble is-user" dir="auto">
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
  );
}
