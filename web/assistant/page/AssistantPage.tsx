// The assistant page's view: the chat with its review cards, and the persona
// tab. Its state lives in useAssistantPage.

import { cloudError, cloudErrorText } from '../../cloud';
import type { Task } from '../../model/task';
import { validateTask } from '../../model/task';
import { MascotImage, useTabPanel } from '../../shell/kit';
import { openSpeechSettings as hostSpeechSettings } from '../../bridge';
import { taskWorkspaceCopy } from '../../tasks/copy';
import { copy, opName, personaTabName, removeImageLabel, undoLabel } from './copy';
import { MemoryPanel } from './MemoryPanel';
import { PermissionNotice } from './PermissionNotice';
import { AssistantBubble } from './AssistantBubble';
import { PersonaPanel, type SyncedThreadDocument } from './PersonaPanel';
import { TaskDraftCard } from './TaskDraftCard';
import styles from './AssistantPage.module.css';
import {
  type AssistantPageProps,
  FIRST_THREAD_ID,
  MEMORY_KEY,
  OUTFIT_KEY,
  PERSONA_KEY,
  THREAD_KEY,
  assistantReply,
  blankPersona,
  editWarnings,
  isRecord,
} from './assistantPageModel';
import { TypingIndicator } from './TypingIndicator';
import { UserBubble } from './UserBubble';
import { useAssistantPage } from './useAssistantPage';

// The page's types stay importable from the page itself.
export type { AssistantCloud, AssistantPageProps, OwnKeyStore } from './assistantPageModel';

/** The assistant page: the chat with its review cards, and the persona tab. */
export function AssistantPage(props: AssistantPageProps) {
  const {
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
  } = useAssistantPage(props);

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
  // The shown tab's panel is named by its tab, so a screen reader says which one it holds.
  const { tabProps, panel } = useTabPanel(tab);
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
        </div>
      ) : (
        <div className={styles.chatTab} {...panel}>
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
                    <AssistantBubble
                      key={message.id}
                      reply={assistantReply(message, locale)}
                      locale={locale}
                      onOpenPermissions={props.onOpenPermissions}
                    />
                  ),
                )}
                {pending && pending.threadId === (thread?.id ?? FIRST_THREAD_ID) ? (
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
                  dir="auto"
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
                {blocked ? <PermissionNotice locale={locale} onOpen={props.onOpenPermissions} /> : null}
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
            <p role="status" className={notice ? 'cloud-feedback' : 'live-idle'}>
              {notice}
            </p>
            {errorBox}
          </div>
        </div>
      )}
    </section>
  );
}
