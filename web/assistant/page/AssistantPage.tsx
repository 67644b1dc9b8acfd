// The assistant page: the chat with its review cards, and the persona tab.
// The page holds the state that must outlive a switch between the tabs, one
// hook per concern, and hands each view only the slice it shows.

import { useState } from 'react';
import { useTabPanel } from '../../shell/kit';
import { copy, personaTabName, undoLabel } from './copy';
import { MemoryPanel } from './MemoryPanel';
import { TaskDraftCard } from './TaskDraftCard';
import styles from './AssistantPage.module.css';
import { type AssistantPageProps, MEMORY_KEY } from './assistantPageModel';
import { callName, storedMemory, writePreference } from './assistantPreferences';
import { ChatHeader } from './ChatHeader';
import { Composer } from './Composer';
import { Conversation } from './Conversation';
import { ErrorAlert } from './ErrorAlert';
import { PersonaTab } from './PersonaTab';
import { ReviewCards } from './ReviewCards';
import { ToolActionsCard } from './ToolActionsCard';
import { useAssistantAccount } from './useAssistantAccount';
import { useAssistantOperation } from './useAssistantOperation';
import { useChatSend } from './useChatSend';
import { useComposerText } from './useComposerText';
import { useDictation } from './useDictation';
import { useFollowConversation } from './useFollowConversation';
import { useOwnKey } from './useOwnKey';
import { usePhotoPick } from './usePhotoPick';
import { useTaskExtraction } from './useTaskExtraction';
import { useTaskReview } from './useTaskReview';
import { useToolActions } from './useToolActions';

// The page's types stay importable from the page itself.
export type { AssistantCloud, AssistantPageProps, OwnKeyStore } from './assistantPageModel';

/** The assistant page: the chat with its review cards, and the persona tab. */
export function AssistantPage(props: AssistantPageProps) {
  const { cloud, store, locale } = props;
  const now = props.now ?? Date.now;
  const user = useAssistantAccount(store, cloud);
  const { owner, thread } = user;
  const allowed = user.signedIn && user.consent;
  const operation = useAssistantOperation(store, owner, locale);
  const { busy } = operation;
  const ownKey = useOwnKey(props.ownKeys, owner, locale, operation);
  const text = useComposerText();
  const dictation = useDictation({
    cloud,
    store,
    owner,
    locale,
    signedIn: user.signedIn,
    consent: user.consent,
    begin: props.startVoice,
    operation,
    setText: text.setText,
  });
  const ready = allowed && !dictation.recording;
  const photo = usePhotoPick({
    owner,
    threadId: thread?.id ?? null,
    locale,
    text: text.text,
    ready,
    operation,
  });
  const tools = useToolActions({
    onToolAction: props.onToolAction,
    locale,
    allowed,
    permissions: user.permissions,
    operation,
  });
  const chat = useChatSend({
    cloud,
    store,
    locale,
    now,
    owner,
    account: user.account,
    thread,
    allowed,
    operation,
    composer: text,
    photo,
    dictation,
    tools,
  });
  const extraction = useTaskExtraction({
    cloud,
    locale,
    text: text.text,
    ready,
    photo,
    operation,
    pinTasks: props.pinTasks,
    onSaveTasks: props.onSaveTasks,
  });
  const review = useTaskReview({
    cloud,
    store,
    locale,
    now,
    thread,
    permissions: user.permissions,
    operation,
    attachments: props.attachments,
    pinTasks: props.pinTasks,
  });
  const conversation = useFollowConversation(thread, busy);
  const [tab, setTab] = useState<'chat' | 'v3'>('chat');
  // The shown tab's panel is named by its tab, so a screen reader says which one it holds.
  const { tabProps, panel } = useTabPanel(tab);

  const tasks = user.account?.tasks ?? [];
  const memory = storedMemory(user.preferences);
  const errorBox = (
    <ErrorAlert error={operation.error} locale={locale} openSpeechSettings={props.openSpeechSettings} />
  );
  return (
    <section className="cloud-panel cloud-page workspace-assistant" aria-label={copy(locale, 'assistant')}>
      <header className={styles.header}>
        <h1 className="page-heading">{copy(locale, 'assistant')}</h1>
        <div role="tablist" className={styles.tabs}>
          <button type="button" {...tabProps('chat')} onClick={() => setTab('chat')}>
            {copy(locale, 'assistant')}
          </button>
          <button type="button" {...tabProps('v3')} onClick={() => setTab('v3')}>
            {personaTabName(locale)}
          </button>
        </div>
      </header>
      {tab === 'v3' ? (
        <div className={styles.personaTab} {...panel}>
          {errorBox}
          <PersonaTab
            store={store}
            cloud={cloud}
            locale={locale}
            now={now}
            preferences={user.preferences}
            panelKey={`${owner}:${user.userId}`}
            ownKey={ownKey}
          />
        </div>
      ) : (
        <div className={styles.chatTab} {...panel}>
          <div className="cloud-chat-layout">
            <div className="cloud-chat">
              <ChatHeader
                locale={locale}
                callName={callName(user.preferences, locale)}
                busy={busy}
                signedIn={user.signedIn}
                consent={user.consent}
                onSignIn={props.onSignIn}
              />
              <Conversation
                ref={conversation}
                thread={thread}
                pending={chat.pending}
                busy={busy}
                locale={locale}
                onOpenPermissions={props.onOpenPermissions}
              />
              <Composer
                locale={locale}
                busy={busy}
                allowed={allowed}
                photoReadable={Boolean(cloud.readAssistantPhoto)}
                text={text}
                photo={photo}
                chooser={photo.chooser}
                dictation={dictation}
                extraction={extraction}
                chat={chat}
              />
            </div>
          </div>
          {dictation.recording ? <p className="cloud-muted">{copy(locale, 'voiceHint')}</p> : null}
          {extraction.drafts ? (
            <TaskDraftCard
              key={extraction.drafts[0]?.id ?? 'none'}
              initial={extraction.drafts}
              existingTasks={tasks}
              locale={locale}
              busy={busy}
              now={now}
              onDismiss={extraction.dismiss}
              onSave={extraction.save}
            />
          ) : null}
          <ReviewCards
            review={review}
            tasks={tasks}
            locale={locale}
            busy={busy}
            now={now}
            allowed={allowed}
            mayAdd={user.permissions.add}
            onOpenPermissions={props.onOpenPermissions}
          />
          <ToolActionsCard tools={tools} locale={locale} busy={busy} allowed={allowed} />
          <MemoryPanel
            memory={memory.memory}
            locale={locale}
            readOnly={memory.unreadable}
            now={now}
            confirm={props.confirm}
            onUpdate={(value) => {
              if (memory.unreadable) return;
              writePreference(store, cloud, MEMORY_KEY, value, false);
            }}
          />
          {review.canUndo ? (
            <button type="button" className={styles.undo} disabled={busy} onClick={review.undo}>
              {undoLabel(locale)}
            </button>
          ) : null}
          <div className={styles.lines}>
            <p role="status" className={operation.notice ? 'cloud-feedback' : 'live-idle'}>
              {operation.notice}
            </p>
            {errorBox}
          </div>
        </div>
      )}
    </section>
  );
}
