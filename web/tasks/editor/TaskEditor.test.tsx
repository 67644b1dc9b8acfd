// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi, type Mock } from 'vitest';
import type { TaskDraft } from '../../model/drafts';
import type { Task } from '../../model/task';
import { loadLocale } from '../../i18n';
import { buildTask } from '../../testing';
import { taskWorkspaceCopy } from '../copy';
import type { TaskCaptureService } from './captureService';
import { TaskEditor, type TaskEditorProps } from './TaskEditor';
import { SpeechError, type VoiceCaptureSession } from './voiceCapture';

const copy = taskWorkspaceCopy('en-US', 'windows');
const NOW = new Date(2026, 2, 10, 9, 0).getTime();

beforeAll(async () => {
  await loadLocale('en-US');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function renderEditor(props: Partial<TaskEditorProps> & { task: Task }) {
  const callbacks = {
    onSave: vi.fn(),
    onDelete: vi.fn(),
    onClose: vi.fn(),
    onToggle: vi.fn(),
    onFocus: vi.fn(),
    onDraftChange: vi.fn(),
  };
  const all: TaskEditorProps = {
    isNew: false,
    copy,
    locale: 'en-US',
    now: () => NOW,
    ...callbacks,
    ...props,
  };
  const view = render(<TaskEditor {...all} />);
  return { ...all, ...callbacks, ...view, user: userEvent.setup() };
}

const dialog = () => screen.getByRole('dialog');
const save = (user: ReturnType<typeof userEvent.setup>) =>
  user.click(within(dialog()).getByRole('button', { name: /^Save/ }));
const alertText = () => screen.getByRole('alert').textContent;
const title = () => screen.getByRole('textbox', { name: copy.title }) as HTMLTextAreaElement;
const lastSaved = (mock: Mock) => mock.mock.calls.at(-1)![0] as Task;

describe('sections of a new task', () => {
  it('brings a newly opened section, and the weekdays of a weekly repeat, into view above the footer', async () => {
    // jsdom lays nothing out and has no scrollIntoView: record the calls instead.
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => {
      run(0);
      return 0;
    });
    const editor = renderEditor({ task: buildTask({ title: '' }), isNew: true });
    await editor.user.click(screen.getByRole('button', { name: copy.recurrence }));
    const repeat = screen.getByRole('region', { name: copy.recurrence });
    expect(scrolled).toEqual([repeat]);
    await editor.user.selectOptions(within(repeat).getByRole('combobox'), 'weekly');
    expect(within(repeat).getByRole('group', { name: copy.weekly })).toBeTruthy();
    expect(scrolled).toEqual([repeat, repeat]);
    delete (Element.prototype as Partial<Element>).scrollIntoView;
    vi.restoreAllMocks();
  });

  it('opens no section for a blank task and opens each chip’s section with its first field focused', async () => {
    const editor = renderEditor({ task: buildTask({ title: '' }), isNew: true });
    expect(screen.queryByRole('region', { name: copy.checklist })).toBeNull();
    await editor.user.click(screen.getByRole('button', { name: copy.checklist }));
    const checklist = screen.getByRole('region', { name: copy.checklist });
    expect(document.activeElement).toBe(within(checklist).getByLabelText(`${copy.item} 1`));
    await editor.user.click(screen.getByRole('button', { name: copy.goal }));
    expect(screen.getByRole('heading', { name: copy.newGoal })).toBeTruthy();
    expect(screen.queryByRole('button', { name: copy.attachments })).toBeNull();
  });

  it('lays each checklist item out as a row of its own across the section', async () => {
    const editor = renderEditor({ task: buildTask({ title: 'Groceries' }), isNew: true });
    await editor.user.click(screen.getByRole('button', { name: copy.checklist }));
    await editor.user.click(screen.getByRole('button', { name: copy.addItem }));
    const grid = screen.getByRole('region', { name: copy.checklist }).querySelector('.tw-form-grid');
    const rows = [...grid!.children].filter((child) => child.classList.contains('tw-checklist-edit'));
    // The row grid (box, title, quantity, unit, remove) only fits across both columns of the section.
    expect(
      rows.map((row) => [row.classList.contains('tw-field-wide'), row.querySelectorAll('input').length]),
    ).toEqual([
      [true, 4],
      [true, 4],
    ]);
    expect(within(rows[1] as HTMLElement).getByLabelText(`${copy.item} 2`)).toBeTruthy();
  });

  it('saves every section’s fields: times, repeat, category, checklist, goal, place, note, effort and more', async () => {
    const editor = renderEditor({ task: buildTask({ title: '' }), isNew: true });
    const { user } = editor;
    await user.type(title(), '  Plan trip  ');
    for (const name of [
      copy.timeSection,
      copy.recurrence,
      copy.category,
      copy.checklist,
      copy.goal,
      copy.location,
      copy.note,
      copy.effort,
      copy.more,
    ]) {
      await user.click(screen.getByRole('button', { name }));
    }
    fireEvent.change(screen.getByLabelText(copy.start), { target: { value: '2026-03-12T09:00' } });
    fireEvent.change(screen.getByLabelText(copy.end), { target: { value: '2026-03-12T10:30' } });
    await user.selectOptions(screen.getByLabelText(copy.frequency), 'weekly');
    await user.type(screen.getByRole('combobox', { name: copy.category }), 'Travel');
    await user.type(screen.getByLabelText(`${copy.item} 1`), 'Passport');
    await user.type(screen.getByLabelText(copy.goalTarget), 'Visit Kyoto');
    await user.type(screen.getByRole('textbox', { name: copy.location }), 'Osaka');
    await user.type(screen.getByRole('textbox', { name: copy.note }), 'window seat');
    await user.clear(screen.getByLabelText(copy.estimate));
    await user.type(screen.getByLabelText(copy.estimate), '90');
    await user.selectOptions(screen.getByLabelText(copy.taskTemplate), 'project');
    await user.type(screen.getByLabelText(copy.weeklyTarget), '3');
    await save(user);
    expect(editor.onSave).toHaveBeenCalledTimes(1);
    const [saved, scope, day] = editor.onSave.mock.calls[0];
    expect([scope, day]).toEqual([undefined, undefined]);
    expect(saved).toMatchObject({
      title: 'Plan trip',
      scheduledStart: '2026-03-12T09:00:00',
      startTime: '2026-03-12T09:00:00',
      scheduledEnd: '2026-03-12T10:30:00',
      recurrenceFrequency: 'weekly',
      recurringDays: [4],
      recurrenceStartDate: '2026-03-12',
      category: 'Travel',
      location: 'Osaka',
      note: 'window seat',
      estimatedMinutes: 90,
      template: 'project',
    });
    expect(saved.structure.items.map((item: { title: string }) => item.title)).toEqual(['Passport']);
    expect(saved.structure.goal.target).toBe('Visit Kyoto');
    expect(saved.structure.periodTarget).toEqual({ period: 'week', count: 3 });
    expect(editor.onDraftChange).toHaveBeenLastCalledWith(null);
    expect(editor.onClose).toHaveBeenCalled();
  });

  it('shows the first failing rule’s text and saves nothing', async () => {
    const editor = renderEditor({ task: buildTask({ title: '' }), isNew: true });
    const { user } = editor;
    // A refused title is marked invalid on the field and described by the footer's sentence.
    const titleState = () => ({
      invalid: title().getAttribute('aria-invalid'),
      description: title().hasAttribute('aria-describedby')
        ? document.getElementById(title().getAttribute('aria-describedby')!)?.textContent
        : undefined,
    });
    expect(titleState()).toEqual({ invalid: null, description: undefined });
    await save(user);
    expect(alertText()).toBe(copy.invalidTitle);
    expect(titleState()).toEqual({ invalid: 'true', description: copy.invalidTitle });
    fireEvent.change(title(), { target: { value: 'x'.repeat(501) } });
    await save(user);
    expect(alertText()).toBe(copy.titleTooLong);
    expect(titleState()).toEqual({ invalid: 'true', description: copy.titleTooLong });
    fireEvent.change(title(), { target: { value: 'Meeting' } });
    await user.click(screen.getByRole('button', { name: copy.timeSection }));
    fireEvent.change(screen.getByLabelText(copy.start), { target: { value: '2026-03-12T10:00' } });
    fireEvent.change(screen.getByLabelText(copy.end), { target: { value: '2026-03-12T10:00' } });
    await user.click(screen.getByRole('button', { name: copy.recurrence }));
    await user.selectOptions(screen.getByLabelText(copy.frequency), 'weekly');
    await user.click(screen.getByRole('button', { name: copy.weekdayNames[4], pressed: true }));
    await save(user);
    expect(alertText()).toBe(copy.invalidTime);
    expect(titleState()).toEqual({ invalid: null, description: undefined });
    fireEvent.change(screen.getByLabelText(copy.end), { target: { value: '2026-03-12T11:00' } });
    await save(user);
    expect(alertText()).toBe(copy.invalidRepeat);
    await user.click(screen.getByRole('button', { name: copy.weekdayNames[4] }));
    await user.click(screen.getByRole('button', { name: copy.goal }));
    await user.type(screen.getByLabelText(copy.targetValue), '0');
    await save(user);
    expect(alertText()).toBe(copy.invalidGoal);
    // The line stands in the pinned footer beside the save button, not at the end of the scrolled form.
    expect(screen.getByRole('alert').closest('.tw-editor-footer')).toBe(
      within(dialog()).getByRole('button', { name: /^Save/ }).closest('.tw-editor-footer'),
    );
    expect(editor.onSave).not.toHaveBeenCalled();
  });

  it('gives a new goal left without an outcome the title as outcome', async () => {
    const editor = renderEditor({
      task: buildTask({ title: '', structure: { goal: { target: '' } } }),
      isNew: true,
    });
    expect(title().placeholder).toBe(copy.goalPlaceholder);
    await editor.user.type(title(), 'Read 12 books');
    await editor.user.click(screen.getByRole('button', { name: copy.saveGoal }));
    expect(lastSaved(editor.onSave).structure?.goal?.target).toBe('Read 12 books');
  });
});

describe('an existing task', () => {
  const stored = buildTask({
    id: 'dentist',
    title: 'Dentist',
    scheduledStart: '2026-03-12T09:00:00',
    reminderAt: '2026-03-12T08:00:00',
    deadline: '2026-03-12T12:00:00',
  });

  it('keeps reminder and deadline when saved unchanged, and turns into a reminder keeping the deadline', async () => {
    const editor = renderEditor({ task: stored });
    await save(editor.user);
    expect(lastSaved(editor.onSave)).toMatchObject({
      reminderAt: '2026-03-12T08:00:00',
      deadline: '2026-03-12T12:00:00',
    });
    cleanup();
    const again = renderEditor({ task: { ...stored, reminderAt: undefined } });
    await again.user.click(screen.getByRole('button', { name: copy.reminder, pressed: false }));
    await save(again.user);
    const saved = lastSaved(again.onSave);
    expect(saved).toMatchObject({
      taskType: 'reminder',
      reminderAt: '2026-03-12T09:00:00',
      deadline: '2026-03-12T12:00:00',
    });
    expect(saved.scheduledStart).toBeUndefined();
  });

  it('disables archive while dirty and archives the clean task with scope "all"', async () => {
    const editor = renderEditor({ task: stored });
    await editor.user.type(title(), '!');
    expect((screen.getByRole('button', { name: copy.archive }) as HTMLButtonElement).disabled).toBe(true);
    await editor.user.clear(title());
    await editor.user.type(title(), 'Dentist');
    await editor.user.click(screen.getByRole('button', { name: copy.archive }));
    expect(editor.onSave).toHaveBeenCalledWith(
      { ...stored, archivedAt: new Date(NOW).toISOString() },
      'all',
      undefined,
    );
  });

  it('deletes a one-off task at once and shows the save error when that fails', async () => {
    const editor = renderEditor({ task: stored, onDelete: vi.fn().mockRejectedValueOnce(new Error('disk')) });
    await editor.user.click(screen.getByRole('button', { name: copy.delete }));
    expect(alertText()).toBe(copy.saveError);
    expect(editor.onClose).not.toHaveBeenCalled();
  });

  it('shows a shared task read-only', () => {
    renderEditor({ task: { ...stored, assignmentId: 'a-1' } });
    expect(screen.getByText(copy.sharedReadOnly)).toBeTruthy();
    expect(title().closest('fieldset')!.disabled).toBe(true);
    expect((screen.getByRole('button', { name: copy.delete }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: copy.save }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('keeps the form and shows nothing when the save is declined, the save error otherwise', async () => {
    const declined = Object.assign(new Error('aborted'), { name: 'AbortError' });
    const onSave = vi.fn().mockRejectedValueOnce(declined).mockRejectedValueOnce(new Error('disk'));
    const editor = renderEditor({ task: stored, onSave });
    await editor.user.type(title(), ' now');
    await save(editor.user);
    expect(screen.queryByRole('alert')).toBeNull();
    await save(editor.user);
    expect(alertText()).toBe(copy.saveError);
    expect(title().value).toBe('Dentist now');
  });
});

describe('a day of a series', () => {
  const series = buildTask({
    id: 'standup',
    title: 'Standup',
    scheduledStart: '2026-03-02T09:00:00',
    scheduledEnd: '2026-03-02T09:15:00',
    recurrenceFrequency: 'weekly',
    recurringDays: [1],
    recurrenceStartDate: '2026-03-02',
  });
  const occurrence: Task = {
    ...series,
    scheduledStart: '2026-03-09T09:00:00',
    scheduledEnd: '2026-03-09T09:15:00',
  };

  it('starts with scope "single", re-bases the times when switching to the series and back', async () => {
    const editor = renderEditor({ task: occurrence, seriesTask: series, date: '2026-03-09' });
    const scope = screen.getByLabelText(copy.editScope) as HTMLSelectElement;
    expect(scope.value).toBe('single');
    expect((screen.getByLabelText(copy.frequency) as HTMLSelectElement).disabled).toBe(true);
    expect(screen.getByText(copy.scopeHint)).toBeTruthy();
    fireEvent.change(screen.getByLabelText(copy.start), { target: { value: '2026-03-09T08:30' } });
    await editor.user.selectOptions(scope, 'all');
    expect((screen.getByLabelText(copy.start) as HTMLInputElement).value).toBe('2026-03-02T08:30');
    expect((screen.getByLabelText(copy.frequency) as HTMLSelectElement).disabled).toBe(false);
    await editor.user.selectOptions(scope, 'following');
    expect((screen.getByLabelText(copy.start) as HTMLInputElement).value).toBe('2026-03-09T08:30');
    await save(editor.user);
    expect(editor.onSave.mock.calls[0].slice(1, 3)).toEqual(['following', '2026-03-09']);
  });

  it('asks before deleting, with the scope, and completes the series on the day', async () => {
    const editor = renderEditor({ task: occurrence, seriesTask: series, date: '2026-03-09' });
    await editor.user.click(screen.getByRole('button', { name: copy.delete }));
    expect(screen.getByRole('heading', { name: copy.deleteTitle })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: copy.cancel }));
    await editor.user.selectOptions(screen.getByLabelText(copy.editScope), 'all');
    await editor.user.click(
      within(screen.getByRole('alertdialog')).getByRole('button', { name: copy.delete }),
    );
    expect(editor.onDelete).toHaveBeenCalledWith(occurrence, 'all', '2026-03-09');
    cleanup();
    const again = renderEditor({ task: occurrence, seriesTask: series, date: '2026-03-09' });
    await again.user.click(screen.getByRole('button', { name: copy.complete }));
    expect(again.onToggle).toHaveBeenCalledWith(series, '2026-03-09');
  });
});

describe('drafts and closing', () => {
  it('reports the draft while dirty, asks before discarding and clears it on discard', async () => {
    const editor = renderEditor({ task: buildTask({ id: 'n', title: '' }), isNew: true });
    await editor.user.type(title(), 'Call');
    expect(editor.onDraftChange).toHaveBeenLastCalledWith({
      task: expect.objectContaining({ title: 'Call' }),
    });
    await editor.user.keyboard('{Escape}');
    expect(screen.getByRole('heading', { name: copy.discardTitle })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: copy.keepEditing }));
    await editor.user.click(screen.getByRole('button', { name: copy.keepEditing }));
    expect(document.activeElement).toBe(title());
    await editor.user.click(screen.getByRole('button', { name: copy.cancel }));
    await editor.user.click(screen.getByRole('button', { name: copy.discard }));
    expect(editor.onDraftChange).toHaveBeenLastCalledWith(null);
    expect(editor.onClose).toHaveBeenCalledTimes(1);
  });

  it('reports null once when the form is clean again and keeps the last draft when the editor simply goes away', async () => {
    const editor = renderEditor({ task: buildTask({ id: 'n', title: '' }), isNew: true });
    await editor.user.type(title(), 'a');
    await editor.user.clear(title());
    expect(editor.onDraftChange.mock.calls.filter(([draft]) => draft === null)).toHaveLength(1);
    await editor.user.type(title(), 'b');
    editor.unmount();
    expect(editor.onDraftChange).toHaveBeenLastCalledWith({ task: expect.objectContaining({ title: 'b' }) });
  });

  it('opens with an initial draft as dirty and adopts an incoming draft only while untouched', async () => {
    const draft: TaskDraft = { task: buildTask({ id: 'n', title: 'From phone' }) };
    const first = renderEditor({ task: buildTask({ id: 'n', title: '' }), isNew: true, initialDraft: draft });
    expect(title().value).toBe('From phone');
    await first.user.click(screen.getByRole('button', { name: copy.cancel }));
    expect(screen.getByRole('heading', { name: copy.discardTitle })).toBeTruthy();
    cleanup();
    const second = renderEditor({ task: buildTask({ id: 'n', title: '' }), isNew: true });
    second.rerender(<TaskEditor {...second} incomingDraft={draft} />);
    expect(title().value).toBe('From phone');
    const third = renderEditor({ task: buildTask({ id: 'm', title: '' }), isNew: true });
    cleanup();
    const fourth = renderEditor({ task: buildTask({ id: 'm', title: '' }), isNew: true });
    await fourth.user.type(title(), 'mine');
    fourth.rerender(<TaskEditor {...fourth} incomingDraft={draft} />);
    expect(title().value).toBe('mine');
    void third;
  });
});

describe('focus', () => {
  it('makes the page inert, traps Tab in the dialog and restores focus and inertness on close', async () => {
    const outside = document.createElement('button');
    outside.textContent = 'outside';
    document.body.appendChild(outside);
    outside.focus();
    const editor = renderEditor({ task: buildTask({ title: 'Tidy' }) });
    expect(document.activeElement).toBe(title());
    expect(outside.hasAttribute('inert')).toBe(true);
    const first = screen.getByRole('button', { name: copy.focus });
    const last = screen.getByRole('button', { name: copy.save });
    last.focus();
    await editor.user.tab();
    expect(document.activeElement).toBe(first);
    await editor.user.tab({ shift: true });
    expect(document.activeElement).toBe(last);
    editor.unmount();
    expect(outside.hasAttribute('inert')).toBe(false);
    expect(document.activeElement).toBe(outside);
    outside.remove();
  });
});

interface ScriptedCapture extends TaskCaptureService {
  answer(tasks: Task[]): void;
  fail(error: unknown): void;
  extractText: Mock<TaskCaptureService['extractText']>;
}

/** A capture service whose AI answers come when the test gives them. */
function scriptedCapture(unavailable = ''): ScriptedCapture {
  let settle: { resolve(tasks: Task[]): void; reject(error: unknown): void } | null = null;
  const pending = () => new Promise<Task[]>((resolve, reject) => (settle = { resolve, reject }));
  const session: VoiceCaptureSession = { finish: async () => 'buy milk', cancel: vi.fn() };
  return {
    unavailable: () => unavailable,
    errorText: () => 'The AI service failed.',
    listen: vi.fn(async () => session),
    extractText: vi.fn(pending),
    extractPhoto: vi.fn(pending),
    openSettings: vi.fn(),
    answer: (tasks) => settle?.resolve(tasks),
    fail: (error) => settle?.reject(error),
  };
}

describe('capture', () => {
  const found = (title: string, fields: Partial<Task> = {}) => buildTask({ id: title, title, ...fields });

  it('fills the form from one found task and opens the sections it fills', async () => {
    const capture = scriptedCapture();
    const editor = renderEditor({ task: buildTask({ title: '' }), isNew: true, capture });
    await editor.user.type(title(), 'dentist friday 9');
    // The live region is in place, empty, before there is anything to say in it.
    const status = screen.getByRole('status');
    expect(status.textContent).toBe('');
    await editor.user.click(screen.getByRole('button', { name: 'Parse text with AI' }));
    expect(screen.getByRole('status')).toBe(status);
    expect(status.textContent).toContain(copy.analyzing);
    expect((screen.getByRole('button', { name: copy.save }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => capture.answer([found('Dentist', { location: 'Clinic' })]));
    expect(title().value).toBe('Dentist');
    expect(screen.getByRole('region', { name: copy.location })).toBeTruthy();
    expect(screen.getByText(copy.aiFilled)).toBeTruthy();
  });

  it('ignores an answer that arrives after a cancel, leaving the form as it was', async () => {
    const capture = scriptedCapture();
    const editor = renderEditor({ task: buildTask({ title: '' }), isNew: true, capture });
    await editor.user.type(title(), 'call mum');
    await editor.user.click(screen.getByRole('button', { name: 'Parse text with AI' }));
    await editor.user.click(within(screen.getByRole('status')).getByRole('button', { name: copy.cancel }));
    await act(async () => capture.answer([found('Something else')]));
    expect(title().value).toBe('call mum');
    expect(screen.queryByText(copy.aiFilled)).toBeNull();
    expect(capture.extractText.mock.calls[0][1].aborted).toBe(true);
  });

  it('ignores an answer or a failure that arrives after the editor closed', async () => {
    const capture = scriptedCapture();
    const editor = renderEditor({ task: buildTask({ title: '' }), isNew: true, capture });
    await editor.user.type(title(), 'call mum');
    await editor.user.click(screen.getByRole('button', { name: 'Parse text with AI' }));
    editor.unmount();
    await act(async () => capture.fail(new Error('late')));
    expect(editor.onSave).not.toHaveBeenCalled();
    expect(capture.extractText.mock.calls[0][1].aborted).toBe(true);
  });

  it('refuses more than 10,000 characters and shows the unavailable message with its settings button', async () => {
    const capture = scriptedCapture();
    const editor = renderEditor({ task: buildTask({ title: '' }), isNew: true, capture });
    fireEvent.change(title(), { target: { value: 'x'.repeat(10_001) } });
    await editor.user.click(screen.getByRole('button', { name: 'Parse text with AI' }));
    expect(alertText()).toBe('Parse up to 10,000 characters at a time. Please split longer text.');
    fireEvent.change(title(), { target: { value: 'x'.repeat(10_000) } });
    await editor.user.click(screen.getByRole('button', { name: 'Parse text with AI' }));
    expect(capture.extractText).toHaveBeenCalledTimes(1);
    cleanup();
    const signedOut = scriptedCapture('Sign in to use ZorVi, voice and photo analysis.');
    const other = renderEditor({ task: buildTask({ title: '' }), isNew: true, capture: signedOut });
    await other.user.click(screen.getByRole('button', { name: copy.voiceInput }));
    expect(alertText()).toContain('Sign in to use ZorVi');
    await other.user.click(screen.getByRole('button', { name: copy.openSettings }));
    expect(signedOut.openSettings).toHaveBeenCalled();
    expect(other.onClose).toHaveBeenCalled();
  });

  it('offers the speech settings after a privacy refusal and shows why they could not open', async () => {
    const capture = scriptedCapture();
    capture.listen = vi.fn(() => Promise.reject(new SpeechError('privacy')));
    capture.openSpeechSettings = vi.fn(() => Promise.reject(new Error('Could not open Windows Settings.')));
    const editor = renderEditor({ task: buildTask({ title: '' }), isNew: true, capture });
    await editor.user.click(screen.getByRole('button', { name: copy.voiceInput }));
    expect(alertText()).toContain(copy.speechPrivacy);
    await editor.user.click(screen.getByRole('button', { name: copy.openSpeechPrivacy }));
    expect(capture.openSpeechSettings).toHaveBeenCalledWith('privacy');
    expect(alertText()).toBe('Could not open Windows Settings.');
  });

  it('finishes a recording by itself after 60 seconds and reads the transcript', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const capture = scriptedCapture();
    renderEditor({ task: buildTask({ title: '' }), isNew: true, capture });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: copy.voiceInput }));
    });
    expect(screen.getByRole('button', { name: copy.stopRecording })).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(60_000);
    });
    expect(capture.extractText).toHaveBeenCalledWith('buy milk', expect.any(AbortSignal));
  });

  it('reviews several found tasks; a failed second save keeps it and the third', async () => {
    const capture = scriptedCapture();
    const onSave = vi
      .fn()
      .mockResolvedValueOnce(undefined)
      .mockRejectedValueOnce(new Error('disk'))
      .mockResolvedValue(undefined);
    const editor = renderEditor({ task: buildTask({ title: '' }), isNew: true, capture, onSave });
    await editor.user.type(title(), 'three things');
    await editor.user.click(screen.getByRole('button', { name: 'Parse text with AI' }));
    await act(async () => capture.answer([found('One'), found('Two'), found('Three')]));
    expect(screen.getByRole('heading', { name: 'Found 3 tasks' })).toBeTruthy();
    expect(editor.onDraftChange).toHaveBeenLastCalledWith(
      expect.objectContaining({
        candidates: expect.any(Array),
        pickedIds: ['One', 'Two', 'Three'],
        sourceText: 'three things',
      }),
    );
    await editor.user.click(screen.getByRole('button', { name: 'Add 3' }));
    expect(onSave.mock.calls.map(([task]) => task.title)).toEqual(['One', 'Two']);
    expect(onSave.mock.calls[0][0].notificationNotifyAtEnd).toBe(false);
    expect(alertText()).toBe(copy.saveError);
    expect(screen.getByRole('heading', { name: 'Found 2 tasks' })).toBeTruthy();
    await editor.user.click(screen.getByRole('button', { name: 'Add 2' }));
    expect(onSave.mock.calls.map(([task]) => task.title)).toEqual(['One', 'Two', 'Two', 'Three']);
    expect(editor.onDraftChange).toHaveBeenLastCalledWith(null);
    expect(editor.onClose).toHaveBeenCalled();
  });
});
