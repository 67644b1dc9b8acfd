// Creating and editing one task, as a modal dialog or as the inspector beside
// the list. The editor works on a private copy of the task (the form), checks
// it on save and hands it to the caller; it never touches the workspace. A new
// task's unsaved form is reported as a draft so that it survives a close.

import { Camera, Mic, Sparkles, Square, X } from 'lucide-react';
import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import { hasRecurrence } from '../../model/agenda';
import type { CategoryParents } from '../../model/categories';
import { toDayKey, type DayKey } from '../../model/dayKey';
import type { TaskDraft } from '../../model/drafts';
import { goalRecordedAtForDay, isAggregateRepeatingGoal } from '../../model/goalProgress';
import type { EditScope } from '../../model/mutations';
import { isDoneOnDay, taskAnchorDay } from '../../model/occurrences';
import { createTask, type Task } from '../../model/task';
import { categoryDisplayName, translate } from '../../i18n';
import type { TaskWorkspaceCopy } from '../copy';
import { alignNewRuleAllDay, defaultGoalTarget, reconcileReminderFields } from '../forms';
import { isAbortError } from '../items';
import type { TaskCaptureService } from './captureService';
import {
  editorSections,
  filledSections,
  keepGoalShape,
  mergeAiResultIntoForm,
  rebaseForScope,
  sectionHeadingKey,
  validateEditorTask,
  type EditorSection,
} from './editorModel';
import { FoundTaskReview } from './FoundTaskReview';
import { SectionFields } from './SectionFields';
import { useEditorCapture } from './useEditorCapture';
import { useModalFocus } from './useModalFocus';
import type { RemindersSwitch } from './RemindersOffNote';

export interface TaskSaveOptions {
  progressRecordedAt?: string;
}

export interface TaskEditorProps {
  task: Task;
  seriesTask?: Task;
  date?: DayKey;
  isNew: boolean;
  modal?: boolean;
  copy: TaskWorkspaceCopy;
  locale: string;
  capture?: TaskCaptureService;
  categories?: readonly string[];
  categoryParents?: CategoryParents;
  initialDraft?: TaskDraft | null;
  incomingDraft?: TaskDraft | null;
  onDraftChange?: (draft: TaskDraft | null) => void;
  onClose: () => void;
  onSave: (task: Task, scope?: EditScope, day?: DayKey, options?: TaskSaveOptions) => void | Promise<void>;
  onDelete?: (task: Task, scope?: EditScope, day?: DayKey) => void | Promise<void>;
  onToggle?: (task: Task, day?: DayKey) => void;
  onFocus?: (task: Task) => void;
  renderExtras?: (task: Task, setTask: (task: Task) => void) => ReactNode;
  /** the present time; Date.now by default */
  now?: () => number;
  /** the fields the AI only guessed; from the capture service by default */
  /** the desktop's notifications switch, so the reminder fields can say when reminders cannot show */
  reminders?: RemindersSwitch;
}

type Confirm = 'discard' | 'delete' | null;

interface Review {
  candidates: Task[];
  pickedIds: string[];
  sourceText?: string;
}

const FIELD_SELECTOR = 'input, select, textarea';
const noGuesses: ReadonlySet<string> = new Set();

function reviewOf(draft: TaskDraft | null | undefined): Review | null {
  if (!draft?.candidates?.length) return null;
  return {
    candidates: structuredClone(draft.candidates),
    pickedIds: draft.pickedIds ?? draft.candidates.map((task) => task.id),
    sourceText: draft.sourceText,
  };
}

function dropBlankItems(task: Task): Task {
  const items = task.structure?.items;
  if (!items?.some((item) => item.title.trim() === '')) return task;
  return {
    ...task,
    structure: { ...task.structure, items: items.filter((item) => item.title.trim() !== '') },
  };
}

export function TaskEditor(props: TaskEditorProps) {
  const { task, seriesTask, date, isNew, copy, locale } = props;
  const modal = props.modal ?? true;
  const now = props.now ?? Date.now;
  const [today] = useState<DayKey>(() => toDayKey(new Date(now())));
  const [form, setForm] = useState<Task>(() => structuredClone(props.initialDraft?.task ?? task));
  const [sections, setSections] = useState<Set<EditorSection>>(
    () => new Set(filledSections(props.initialDraft?.task ?? task)),
  );
  const [scope, setScope] = useState<EditScope>(date ? 'single' : 'all');
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const [confirm, setConfirm] = useState<Confirm>(null);
  const [confirmError, setConfirmError] = useState('');
  const [logDate, setLogDate] = useState<DayKey>(today);
  const [repeatInputError, setRepeatInputError] = useState('');
  const [review, setReview] = useState<Review | null>(() => reviewOf(props.initialDraft));
  const [expandedId, setExpandedId] = useState<string | null>(null);
  const [focusSection, setFocusSection] = useState<EditorSection | null>(null);

  const touched = useRef(false);
  const reported = useRef(false);
  const cleared = useRef(false);
  const adopted = useRef(false);
  const lastField = useRef(-1);
  const rootRef = useRef<HTMLDivElement>(null);
  const formRef = useRef<HTMLFormElement>(null);
  const titleRef = useRef<HTMLTextAreaElement>(null);
  const confirmSecondary = useRef<HTMLButtonElement>(null);
  const photoRef = useRef<HTMLInputElement>(null);
  const headingId = useId();
  const eyebrowId = useId();
  const confirmHeadingId = useId();
  const categoryListId = useId();
  const errorId = useId();

  const shared = typeof task.assignmentId === 'string' && task.assignmentId !== '';
  const repeating = hasRecurrence(task);
  const series = seriesTask ?? task;
  const hasGoal = form.structure?.goal !== undefined;
  const dirty =
    JSON.stringify(form) !== JSON.stringify(task) || Boolean(props.initialDraft) || review !== null;

  const update = (change: (form: Task) => Task) => {
    touched.current = true;
    setForm((current) => change(current));
  };

  const capture = useEditorCapture(props.capture, copy, locale, {
    touch: () => {
      touched.current = true;
    },
    onResult: (tasks, sourceText) => {
      if (tasks.length === 0) {
        capture.setError(translate(locale, 'textCapture.emptyBody', copy.noSpeech));
        return;
      }
      const guessed = (aiTask: Task) => props.capture?.guessedFields?.(aiTask) ?? noGuesses;
      if (tasks.length === 1 && (sourceText === undefined || form.title === sourceText)) {
        const aiTask = tasks[0];
        setForm((current) => mergeAiResultIntoForm(current, aiTask, guessed(aiTask)));
        const opened = filledSections(mergeAiResultIntoForm(createTask({}, now()), aiTask, guessed(aiTask)));
        setSections((current) => new Set([...current, ...opened]));
        capture.setNote(copy.aiFilled);
        return;
      }
      setReview({ candidates: tasks, pickedIds: tasks.map((item) => item.id), sourceText });
    },
  });
  const capturing = capture.state !== 'idle';

  // The pieces of a draft, reported whenever a new task's editor is dirty.
  useEffect(() => {
    if (!isNew || cleared.current || !props.onDraftChange) return;
    if (dirty) {
      reported.current = true;
      props.onDraftChange({
        task: form,
        ...(review
          ? { candidates: review.candidates, pickedIds: review.pickedIds, sourceText: review.sourceText }
          : {}),
      });
    } else if (reported.current) {
      reported.current = false;
      props.onDraftChange(null);
    }
    // Only changes of the form or the review are reported.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [form, review, dirty]);

  // A draft arriving from elsewhere replaces an untouched new form once.
  const incoming = props.incomingDraft;
  useEffect(() => {
    if (!incoming || !isNew || props.initialDraft || adopted.current) return;
    if (touched.current || reported.current || saving || confirm || review || capturing) return;
    adopted.current = true;
    setForm(structuredClone(incoming.task));
    setReview(reviewOf(incoming));
    setSections(new Set(filledSections(incoming.task)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [incoming]);

  const onKeyDownTrap = useModalFocus(rootRef, modal, () => titleRef.current);

  // Opening a confirmation focuses its secondary button; closing it returns to the field last used.
  const previousConfirm = useRef<Confirm>(null);
  useEffect(() => {
    const was = previousConfirm.current;
    previousConfirm.current = confirm;
    if (confirm) confirmSecondary.current?.focus();
    else if (was) {
      const fields = formRef.current
        ? [...formRef.current.querySelectorAll<HTMLElement>(FIELD_SELECTOR)]
        : [];
      (fields[lastField.current] ?? titleRef.current)?.focus();
    }
  }, [confirm]);

  useEffect(() => {
    if (!focusSection || !formRef.current) return;
    const block = formRef.current.querySelector(`[data-section="${focusSection}"]`);
    const first = block?.querySelector<HTMLElement>(
      'input:not([type="checkbox"]):not(:disabled), select:not(:disabled), textarea:not(:disabled), button:not(:disabled)',
    );
    first?.focus();
    // The whole new section, not only its first field, comes up above the pinned footer.
    block?.scrollIntoView?.({ block: 'nearest' });
    setFocusSection(null);
  }, [focusSection]);

  const finishDraft = () => {
    if (isNew && !cleared.current) {
      cleared.current = true;
      if (reported.current || props.initialDraft) props.onDraftChange?.(null);
    }
  };

  const close = () => {
    capture.cancel();
    props.onClose();
  };

  const requestClose = () => {
    if (saving) return;
    if (confirm) {
      setConfirm(null);
      return;
    }
    if (dirty) {
      setConfirmError('');
      setConfirm('discard');
      return;
    }
    close();
  };

  const discard = () => {
    finishDraft();
    close();
  };

  const save = async () => {
    if (capturing || saving || shared) return;
    let next = dropBlankItems(form);
    next = defaultGoalTarget(next);
    next = reconcileReminderFields(next, task, isNew);
    next = alignNewRuleAllDay(next, task);
    const message = validateEditorTask(next, isNew ? undefined : task, copy, repeatInputError);
    if (message !== '') {
      setError(message);
      return;
    }
    next = { ...next, title: next.title.trim() };
    const showLog = logDateShown();
    const options =
      showLog && logDate < today ? { progressRecordedAt: goalRecordedAtForDay(logDate, now()) } : undefined;
    setSaving(true);
    setError('');
    try {
      await props.onSave(next, repeating ? scope : undefined, date, ...(options ? [options] : []));
      finishDraft();
      close();
    } catch (failure) {
      if (!isAbortError(failure)) setError(copy.saveError);
      setSaving(false);
    }
  };

  const runDelete = async (withScope: boolean) => {
    setSaving(true);
    try {
      await props.onDelete?.(task, withScope ? scope : undefined, date);
      close();
    } catch (failure) {
      if (!isAbortError(failure)) (withScope ? setConfirmError : setError)(copy.saveError);
      setSaving(false);
    }
  };

  const archive = async () => {
    const target = { ...series };
    if (target.archivedAt) delete target.archivedAt;
    else target.archivedAt = new Date(now()).toISOString();
    setSaving(true);
    try {
      await props.onSave(target, 'all', undefined);
      close();
    } catch (failure) {
      if (!isAbortError(failure)) setError(copy.saveError);
      setSaving(false);
    }
  };

  const changeScope = (next: EditScope) => {
    if (date) setForm((current) => rebaseForScope(current, scope, next, series, task, date));
    setScope(next);
  };

  function logDateShown(): boolean {
    if (isNew || !task.structure?.goal) return false;
    return seriesTask ? isAggregateRepeatingGoal(seriesTask) : true;
  }

  const addSection = (section: EditorSection) => {
    touched.current = true;
    setForm((current) => {
      if (section === 'checklist' && !(current.structure?.items ?? []).length) {
        return {
          ...current,
          structure: {
            ...current.structure,
            items: [{ id: crypto.randomUUID(), title: '', isCompleted: false, source: 'input' }],
          },
        };
      }
      if (section === 'goal' && !current.structure?.goal) {
        return { ...current, structure: { ...current.structure, goal: { target: '' } } };
      }
      return current;
    });
    setSections((current) => new Set([...current, section]));
    setFocusSection(section);
  };

  const addFound = async () => {
    if (!review) return;
    const picked = review.candidates.filter((candidate) => review.pickedIds.includes(candidate.id));
    const prepared = picked.map((candidate) => {
      let next = keepGoalShape(task, candidate);
      if (next.notificationNotifyAtEnd === undefined) next = { ...next, notificationNotifyAtEnd: false };
      next = defaultGoalTarget(next);
      return reconcileReminderFields(next, next, true);
    });
    for (const candidate of prepared) {
      const message = validateEditorTask(candidate, undefined, copy);
      if (message !== '') {
        setError(message);
        return;
      }
    }
    setSaving(true);
    setError('');
    let remaining = review;
    for (const candidate of prepared) {
      try {
        await props.onSave({ ...candidate, title: candidate.title.trim() });
      } catch (failure) {
        if (!isAbortError(failure)) setError(copy.saveError);
        setSaving(false);
        return;
      }
      remaining = {
        ...remaining,
        candidates: remaining.candidates.filter((item) => item.id !== candidate.id),
        pickedIds: remaining.pickedIds.filter((id) => id !== candidate.id),
      };
      setReview(remaining);
    }
    setSaving(false);
    if (review.sourceText !== undefined && form.title !== review.sourceText) {
      setReview(null);
      return;
    }
    finishDraft();
    close();
  };

  const openSettings = async () => {
    if (dirty && isNew) {
      props.onDraftChange?.({
        task: form,
        ...(review
          ? { candidates: review.candidates, pickedIds: review.pickedIds, sourceText: review.sourceText }
          : {}),
      });
      cleared.current = true;
    }
    close();
    try {
      await props.capture?.openSettings?.();
    } catch {
      setError(copy.saveError);
    }
  };

  const categoryOptions = useMemo(() => {
    const parents = props.categoryParents ?? {};
    return (props.categories ?? []).map((name) => {
      const parent = parents[name];
      const label =
        parent && (props.categories ?? []).includes(parent)
          ? `${categoryDisplayName(locale, parent)} / ${categoryDisplayName(locale, name)}`
          : categoryDisplayName(locale, name);
      return { value: categoryDisplayName(locale, name), label };
    });
  }, [props.categories, props.categoryParents, locale]);

  const doneOnDay = !isNew && date !== undefined && isDoneOnDay(series, date);
  const doneWithoutDay = !isNew && date === undefined && task.isCompleted;
  const showQuick = !isNew && !dirty && !confirm && !review && !doneOnDay && !doneWithoutDay;
  const attachmentsOffered = Boolean(props.renderExtras) || (form.attachments ?? []).length > 0;
  const closedSections = editorSections.filter(
    (section) => !sections.has(section) && (section !== 'attachments' || attachmentsOffered),
  );
  const showCapture = isNew && props.capture !== undefined && !shared;
  const heading = isNew ? (hasGoal ? copy.newGoal : copy.newTask) : copy.taskDetails;
  const anchorDay = taskAnchorDay(form) ?? today;

  const scopeSelect = (rebase: boolean) => (
    <label className="tw-field tw-scope">
      <span>{copy.editScope}</span>
      <select
        value={scope}
        disabled={saving || shared}
        onChange={(event) => (rebase ? changeScope : setScope)(event.target.value as EditScope)}
      >
        {date && <option value="single">{copy.single}</option>}
        {date && <option value="following">{copy.following}</option>}
        <option value="all">{copy.series}</option>
      </select>
    </label>
  );

  const confirmView = confirm && (
    <div className="tw-confirm" role="alertdialog" aria-labelledby={confirmHeadingId}>
      <h3 id={confirmHeadingId}>{confirm === 'discard' ? copy.discardTitle : copy.deleteTitle}</h3>
      <p>{confirm === 'discard' ? copy.discardText : copy.deleteText}</p>
      {confirm === 'delete' && scopeSelect(false)}
      {confirm === 'delete' && confirmError !== '' && (
        <p className="tw-error" role="alert">
          {confirmError}
        </p>
      )}
      <div className="tw-editor-footer">
        <button
          ref={confirmSecondary}
          type="button"
          className="tw-secondary"
          onClick={() => setConfirm(null)}
        >
          {confirm === 'discard' ? copy.keepEditing : copy.cancel}
        </button>
        {confirm === 'discard' ? (
          <button type="button" className="tw-danger-button" onClick={discard}>
            {copy.discard}
          </button>
        ) : (
          <button
            type="button"
            className="tw-danger-button"
            disabled={saving}
            onClick={() => void runDelete(true)}
          >
            {copy.delete}
          </button>
        )}
      </div>
    </div>
  );

  const captureButtons = showCapture && (
    <div className="tw-capture-buttons">
      <button
        type="button"
        className={`tw-capture${capture.state === 'recording' ? ' is-recording' : ''}`}
        aria-label={capture.state === 'recording' ? copy.stopRecording : copy.voiceInput}
        title={capture.state === 'recording' ? copy.stopRecording : copy.voiceInput}
        disabled={capture.state === 'starting' || capture.state === 'working'}
        onClick={capture.toggleVoice}
      >
        {capture.state === 'recording' ? (
          <Square size={18} aria-hidden="true" />
        ) : (
          <Mic size={18} aria-hidden="true" />
        )}
      </button>
      <button
        type="button"
        className="tw-capture"
        aria-label={copy.photoInput}
        title={copy.photoInput}
        disabled={capturing}
        onClick={() => {
          if (capture.checkAvailable()) photoRef.current?.click();
        }}
      >
        <Camera size={18} aria-hidden="true" />
      </button>
      <input
        ref={photoRef}
        type="file"
        hidden
        accept="image/jpeg,image/png,image/webp"
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = '';
          if (file) capture.pickPhoto(file);
        }}
      />
    </div>
  );

  const captureLines = showCapture && (
    <>
      <div className="tw-text-capture">
        <button
          type="button"
          className="tw-text-button"
          title={translate(locale, 'textCapture.consentBody', '')}
          disabled={capturing || form.title.trim() === ''}
          onClick={() => capture.parseText(form.title)}
        >
          <Sparkles size={14} aria-hidden="true" />{' '}
          {translate(locale, 'textCapture.action', 'Parse text with AI')}
        </button>
      </div>
      <div className="tw-capture-status live-idle" role="status">
        {capturing && (
          <>
            <span
              className={`tw-capture-dot${capture.state === 'working' ? ' is-working' : ''}`}
              aria-hidden="true"
            />
            <span>{capture.state === 'working' ? copy.analyzing : copy.listening}</span>
            <button type="button" className="tw-text-button" onClick={capture.cancel}>
              {copy.cancel}
            </button>
          </>
        )}
      </div>
      {!capturing && capture.note !== '' && <p className="tw-capture-note">{capture.note}</p>}
      {capture.error !== '' && (
        <div className="tw-capture-error tw-error" role="alert">
          <span>{capture.error}</span>
          {capture.unavailableError && props.capture?.openSettings && (!dirty || props.onDraftChange) && (
            <button type="button" className="tw-text-button" onClick={() => void openSettings()}>
              {copy.openSettings}
            </button>
          )}
          {capture.settingsPage && props.capture?.openSpeechSettings && (
            <button
              type="button"
              className="tw-text-button"
              onClick={() =>
                void Promise.resolve(props.capture?.openSpeechSettings?.(capture.settingsPage!)).catch(
                  (failure: unknown) =>
                    capture.setError(failure instanceof Error ? failure.message : String(failure)),
                )
              }
            >
              {capture.settingsPage === 'privacy' ? copy.openSpeechPrivacy : copy.openLanguageSettings}
            </button>
          )}
        </div>
      )}
    </>
  );

  const titleRefused = error !== '' && (error === copy.invalidTitle || error === copy.titleTooLong);

  const formView = (
    <form
      ref={formRef}
      className="tw-editor-form"
      noValidate
      onFocus={(event) => {
        const fields = formRef.current ? [...formRef.current.querySelectorAll(FIELD_SELECTOR)] : [];
        const index = fields.indexOf(event.target as Element);
        if (index >= 0) lastField.current = index;
      }}
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      {shared && <p className="tw-field-hint">{copy.sharedReadOnly}</p>}
      {/* Only disables the fields of a shared task as one: no group of its own to announce. */}
      <fieldset
        role="none"
        className="tw-readonly-fields"
        disabled={shared}
        style={{ border: 0, padding: 0, margin: 0, minWidth: 0 }}
      >
        <div className="tw-title-row">
          <label className="tw-field tw-field-wide tw-title-field">
            <span>{copy.title}</span>
            <textarea
              ref={titleRef}
              rows={2}
              required
              dir="auto"
              value={form.title}
              // A refused title is marked on the field itself, which the footer's sentence describes.
              aria-invalid={titleRefused || undefined}
              aria-describedby={titleRefused ? errorId : undefined}
              placeholder={isNew && hasGoal ? copy.goalPlaceholder : copy.titlePlaceholder}
              onChange={(event) => update((current) => ({ ...current, title: event.target.value }))}
              onKeyDown={(event) => {
                if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
                  event.preventDefault();
                  void save();
                }
              }}
            />
          </label>
          {captureButtons}
        </div>
        {captureLines}
        {repeating && scopeSelect(true)}
        {editorSections
          .filter((section) => sections.has(section))
          .map((section) => (
            <section
              key={section}
              className="tw-form-section"
              data-section={section}
              aria-label={copy[sectionHeadingKey[section]] as string}
            >
              <h3>{copy[sectionHeadingKey[section]]}</h3>
              <div className="tw-form-grid">
                <SectionFields
                  section={section}
                  form={form}
                  stored={task}
                  isNew={isNew}
                  copy={copy}
                  locale={locale}
                  disabled={shared}
                  repeatLocked={repeating && scope !== 'all'}
                  today={today}
                  anchorDay={anchorDay}
                  now={now()}
                  categoryListId={categoryListId}
                  logDate={logDate}
                  showLogDate={logDateShown()}
                  onLogDate={setLogDate}
                  onRepeatInputError={setRepeatInputError}
                  update={update}
                  renderExtras={props.renderExtras}
                  reminders={props.reminders}
                />
              </div>
            </section>
          ))}
        {!shared && closedSections.length > 0 && (
          <div className="tw-add-details">
            <span>{copy.addDetails}</span>
            <div className="tw-add-details-chips">
              {closedSections.map((section) => (
                <button
                  key={section}
                  type="button"
                  className="tw-detail-chip"
                  onClick={() => addSection(section)}
                >
                  {copy[sectionHeadingKey[section]]}
                </button>
              ))}
            </div>
          </div>
        )}
      </fieldset>
      <datalist id={categoryListId}>
        {categoryOptions.map((option) => (
          <option key={option.value} value={option.value} label={option.label} />
        ))}
      </datalist>
      <div className="tw-editor-footer">
        {!isNew && (
          <>
            <button
              type="button"
              className="tw-danger-button"
              disabled={saving || shared}
              onClick={() =>
                repeating ? (setConfirmError(''), setConfirm('delete')) : void runDelete(false)
              }
            >
              {copy.delete}
            </button>
            <button
              type="button"
              className="tw-secondary"
              disabled={saving || dirty || shared}
              onClick={() => void archive()}
            >
              {series.archivedAt ? copy.restore : copy.archive}
            </button>
          </>
        )}
        <button type="button" className="tw-secondary" onClick={requestClose}>
          {copy.cancel}
        </button>
        <button type="submit" className="tw-primary" disabled={saving || shared || capturing}>
          {hasGoal ? copy.saveGoal : copy.save}
        </button>
        {/* In the pinned footer, so the reason a save was refused is in view however far the form scrolled. */}
        {error !== '' && (
          <p id={errorId} className="tw-error tw-footer-error" role="alert">
            {error}
          </p>
        )}
      </div>
    </form>
  );

  const body = (
    <div
      ref={rootRef}
      className="tw-editor"
      role={modal ? 'dialog' : undefined}
      aria-modal={modal ? 'true' : undefined}
      aria-labelledby={confirm && modal ? confirmHeadingId : isNew ? headingId : `${eyebrowId} ${headingId}`}
      aria-busy={saving || capturing}
      data-testid="task-editor"
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.stopPropagation();
          event.preventDefault();
          requestClose();
          return;
        }
        onKeyDownTrap(event);
      }}
    >
      <div className="tw-editor-heading">
        <div>
          {!isNew && (
            <p id={eyebrowId} className="tw-eyebrow">
              {copy.taskDetails}
            </p>
          )}
          <h2 id={headingId}>
            <bdi>{isNew ? heading : task.title}</bdi>
          </h2>
        </div>
        <div className="tw-editor-quick">
          {showQuick && (
            <button
              type="button"
              className="tw-secondary"
              onClick={() => {
                props.onFocus?.(task);
                close();
              }}
            >
              {copy.focus}
            </button>
          )}
          {showQuick && !shared && (
            <button
              type="button"
              className="tw-secondary"
              disabled={saving || (repeating && !date)}
              onClick={() => {
                props.onToggle?.(series, date);
                close();
              }}
            >
              {task.structure?.goal ? copy.goalComplete : copy.complete}
            </button>
          )}
          <button
            type="button"
            className="tw-icon"
            aria-label={copy.close}
            title={copy.close}
            onClick={requestClose}
          >
            <X size={18} aria-hidden="true" />
          </button>
        </div>
      </div>
      {confirm ? (
        confirmView
      ) : review ? (
        <FoundTaskReview
          candidates={review.candidates}
          pickedIds={review.pickedIds}
          expandedId={expandedId}
          copy={copy}
          locale={locale}
          error={error}
          saving={saving}
          onPick={(id, picked) =>
            setReview(
              (current) =>
                current && {
                  ...current,
                  pickedIds: picked
                    ? [...current.pickedIds, id]
                    : current.pickedIds.filter((item) => item !== id),
                },
            )
          }
          onExpand={setExpandedId}
          onChange={(changed) =>
            setReview(
              (current) =>
                current && {
                  ...current,
                  candidates: current.candidates.map((item) => (item.id === changed.id ? changed : item)),
                },
            )
          }
          onCancel={() => {
            setReview(null);
            setError('');
          }}
          onAdd={() => void addFound()}
        />
      ) : (
        formView
      )}
    </div>
  );
  if (!modal) return body;
  return (
    <div
      className="tw-modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) requestClose();
      }}
    >
      {body}
    </div>
  );
}
