// i18n-zh: inline-texts
// The chat with one friend: older pages, the conversation, the composer with
// text and pictures, and reporting and blocking the friend.

import { Ban, Flag, ImagePlus, Send, X } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { ChatImage } from './ChatImage';
import { copy, dictionaryText, reportReasons } from './friendsText';
import type { ChatMessageRow, FriendsCloud } from './socialCloud';

export const MESSAGE_MAX_LENGTH = 8_000;
export const REPORT_DETAILS_MAX_LENGTH = 1_000;
export const PICTURE_TYPES = 'image/jpeg,image/png,image/webp';

export interface ChatPanelProps {
  cloud: FriendsCloud;
  locale: string;
  me: string;
  peer: string;
  name: string;
  messages: readonly ChatMessageRow[];
  busy: boolean;
  run(action: () => Promise<void>, successText?: string): Promise<void>;
  /** Whether this chat is still the open one of the current view. */
  current(): boolean;
  confirm(question: string): boolean;
  onOlder(peer: string, page: ChatMessageRow[]): void;
  reloadNewest(peer: string): Promise<void>;
  onClose(): void;
  afterBlock(): Promise<void>;
}

export function ChatPanel({
  cloud,
  locale,
  me,
  peer,
  name,
  messages,
  busy,
  run,
  current,
  confirm,
  onOlder,
  reloadNewest,
  onClose,
  afterBlock,
}: ChatPanelProps) {
  const id = useId();
  const [draft, setDraft] = useState('');
  const [reporting, setReporting] = useState(false);
  const [reason, setReason] = useState('other');
  const [details, setDetails] = useState('');
  const picker = useRef<HTMLInputElement>(null);
  const conversation = useRef<HTMLDivElement>(null);
  const newest = messages.length > 0 ? messages[messages.length - 1].id : '';

  useEffect(() => {
    const box = conversation.current;
    if (box && newest) box.scrollTop = box.scrollHeight;
  }, [newest]);

  const photo = copy(locale, 'photo');
  const canSend = !busy && draft.trim() !== '' && draft.length <= MESSAGE_MAX_LENGTH;

  const send = () => {
    if (!canSend) return;
    const text = draft;
    void run(async () => {
      await cloud.sendMessage(peer, text);
      if (current()) setDraft('');
      await reloadNewest(peer);
    });
  };

  const sendPicture = (file: File | undefined) => {
    if (!file) return;
    void run(async () => {
      await cloud.sendImage(peer, file);
      await reloadNewest(peer);
    });
  };

  const block = () => {
    if (
      !confirm(
        dictionaryText(
          locale,
          'chat.blockConfirmBody',
          '封鎖後，你們將無法互傳訊息、加為好友或共享任務。之後可在好友頁的封鎖名單中解除封鎖。',
          'You will not be able to message, add each other as friends, or share tasks. You can unblock this person from the blocked list in Friends.',
        ),
      )
    )
      return;
    void run(async () => {
      await cloud.blockUser(peer);
      await afterBlock();
    });
  };

  return (
    <section className="cloud-chat-layout friends-chat" aria-labelledby={`${id}-title`}>
      <div className="friends-chat-card">
        <div className="cloud-chat-header">
          <div className="friends-chat-title">
            <strong id={`${id}-title`}>
              {name} · {copy(locale, 'chat')}
            </strong>
          </div>
          <button
            type="button"
            className="friends-icon-button"
            onClick={onClose}
            aria-label={copy(locale, 'cancel')}
          >
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <div className="friends-chat-tools">
          <button
            type="button"
            disabled={busy || messages.length === 0}
            onClick={() =>
              void run(async () => {
                const oldest = messages[0];
                onOlder(peer, await cloud.messages(peer, { createdAt: oldest.created_at, id: oldest.id }));
              })
            }
          >
            {copy(locale, 'older')}
          </button>
          <button type="button" aria-expanded={reporting} onClick={() => setReporting((open) => !open)}>
            <Flag size={16} aria-hidden="true" />
            {dictionaryText(locale, 'chat.reportUser', '檢舉使用者', 'Report user')}
          </button>
          <button type="button" className="cloud-danger" disabled={busy} onClick={block}>
            <Ban size={16} aria-hidden="true" />
            {dictionaryText(locale, 'chat.blockUser', '封鎖使用者', 'Block user')}
          </button>
        </div>
        {reporting && (
          <form
            className="friends-report"
            onSubmit={(event) => {
              event.preventDefault();
              void run(
                async () => {
                  await cloud.reportUser(peer, reason, details);
                  if (current()) setReporting(false);
                },
                copy(locale, 'sent'),
              );
            }}
          >
            <fieldset className="friends-choice">
              <legend>
                {dictionaryText(locale, 'friends.reportWhatHappened', '發生了什麼事？', 'What happened?')}
              </legend>
              {reportReasons.map(([value, key, zh, en]) => (
                <label key={value} className="cloud-switch">
                  <input
                    type="radio"
                    name={`${id}-reason`}
                    value={value}
                    checked={reason === value}
                    onChange={() => setReason(value)}
                  />
                  {dictionaryText(locale, key, zh, en)}
                </label>
              ))}
            </fieldset>
            <label className="friends-field">
              {copy(locale, 'note')}
              <textarea
                value={details}
                maxLength={REPORT_DETAILS_MAX_LENGTH}
                onChange={(event) => setDetails(event.target.value)}
              />
            </label>
            <div className="cloud-actions">
              <button type="submit" className="cloud-primary" disabled={busy}>
                {copy(locale, 'send')}
              </button>
            </div>
          </form>
        )}
        <div
          className="cloud-conversation"
          role="log"
          aria-live="polite"
          aria-label={name}
          ref={conversation}
        >
          {messages.map((message) => {
            const mine = message.sender_id === me;
            const side = mine ? 'is-user' : 'is-assistant';
            return (
              <div className={`cloud-message ${side}`} key={message.id}>
                <div className={`cloud-bubble ${side}`} dir="auto">
                  {message.content_type === 'image' ? (
                    <ChatImage cloud={cloud} message={message} alt={photo} />
                  ) : (
                    message.content
                  )}
                </div>
              </div>
            );
          })}
        </div>
        <form
          className="cloud-compose"
          onSubmit={(event) => {
            event.preventDefault();
            send();
          }}
        >
          <label className="sr-only" htmlFor={`${id}-draft`}>
            {copy(locale, 'message')}
          </label>
          <textarea
            id={`${id}-draft`}
            value={draft}
            maxLength={MESSAGE_MAX_LENGTH}
            placeholder={copy(locale, 'message')}
            onChange={(event) => setDraft(event.target.value)}
          />
          <input
            ref={picker}
            type="file"
            accept={PICTURE_TYPES}
            hidden
            data-testid="chat-picture"
            onChange={(event) => {
              const file = event.target.files?.[0];
              // Cleared so that choosing the same picture again still sends it.
              event.target.value = '';
              sendPicture(file);
            }}
          />
          <div className="cloud-actions">
            <button type="button" disabled={busy} onClick={() => picker.current?.click()}>
              <ImagePlus size={16} aria-hidden="true" />
              {photo}
            </button>
            <button type="submit" className="cloud-primary" disabled={!canSend}>
              <Send size={16} aria-hidden="true" />
              {copy(locale, 'send')}
            </button>
          </div>
        </form>
      </div>
    </section>
  );
}
