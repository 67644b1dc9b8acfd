import { describe, expect, it } from 'vitest';
import type { RecurrenceRule } from '../../model/recurrenceRule';
import type { Task } from '../../model/task';
import { buildTask } from '../../testing/workspaceBuilders';
import { taskWorkspaceCopy } from '../copy';
import {
  filledSections,
  keepGoalShape,
  mergeAiResultIntoForm,
  rebaseForScope,
  validateEditorTask,
} from './editorModel';

const copy = taskWorkspaceCopy('en-US', 'windows');

describe('validateEditorTask', () => {
  const base = (fields: Partial<Task> = {}) => buildTask({ title: 'Walk', ...fields });
  const rule: RecurrenceRule = {
    version: 1,
    dtstart: '2026-03-01',
    allDay: true,
    rules: [{ frequency: 'daily', interval: 1 }],
  };

  it.each<[string, Partial<Task>, string, Task?]>([
    ['a blank title', { title: '   ' }, copy.invalidTitle],
    ['a blank title before a bad number', { title: ' ', priority: 400 }, copy.invalidTitle],
    ['501 characters', { title: 'x'.repeat(501) }, copy.titleTooLong],
    ['500 characters', { title: 'x'.repeat(500) }, ''],
    ['an estimate over a week', { estimatedMinutes: 10_081 }, copy.invalidNumber],
    ['an estimate that is not a number', { estimatedMinutes: Number.NaN }, copy.invalidNumber],
    [
      'a priority of 101 before bad times',
      { priority: 101, scheduledStart: '2026-03-05T10:00:00', scheduledEnd: '2026-03-05T09:00:00' },
      copy.invalidNumber,
    ],
    [
      'an end equal to the start',
      { scheduledStart: '2026-03-05T10:00:00', scheduledEnd: '2026-03-05T10:00:00' },
      copy.invalidTime,
    ],
    ['an all-day end on the start day', { scheduledStart: '2026-03-05', scheduledEnd: '2026-03-05' }, ''],
    [
      'an all-day end the day before',
      { scheduledStart: '2026-03-05', scheduledEnd: '2026-03-04' },
      copy.invalidTime,
    ],
    [
      'the end twin read when the first is absent',
      { startTime: '2026-03-05T10:00:00', endTime: '2026-03-05T08:00:00' },
      copy.invalidTime,
    ],
    [
      'weekly without weekdays',
      { recurrenceFrequency: 'weekly', recurrenceStartDate: '2026-03-01', recurringDays: [] },
      copy.invalidRepeat,
    ],
    [
      'a repeat ending before it starts',
      { recurrenceFrequency: 'daily', recurrenceStartDate: '2026-03-05', recurrenceEndDate: '2026-03-01' },
      copy.invalidRepeat,
    ],
    ['a new rule that does not normalise', { recurrenceRule: { ...rule, rules: [] } }, copy.invalidRepeat],
    ['a goal without an outcome', { structure: { goal: { target: ' ' } } }, copy.invalidGoal],
    [
      'a new goal whose target equals its start',
      { structure: { goal: { target: 'Run', targetValue: 5, startValue: 5 } } },
      copy.invalidGoal,
    ],
    ['a percent goal', { structure: { goal: { target: 'Run', progress: 40 } } }, ''],
    [
      'an infinite current value',
      { structure: { goal: { target: 'Run', targetValue: 9, currentValue: Infinity } } },
      copy.invalidNumber,
    ],
    [
      'a checklist quantity of 0',
      {
        structure: { items: [{ id: 'a', title: 'Eggs', quantity: 0, isCompleted: false, source: 'input' }] },
      },
      copy.invalidNumber,
    ],
    [
      'an unchanged goal whose target equals its start',
      { structure: { goal: { target: 'Run', targetValue: 5, startValue: 5 } } },
      '',
      base({ structure: { goal: { target: 'Run', targetValue: 5, startValue: 5 } } }),
    ],
  ])('%s', (_name, fields, message, stored) => {
    expect(validateEditorTask(base(fields), stored, copy)).toBe(message);
  });

  it('reports the recurrence editor’s own text before the repeat rules', () => {
    const task = base({ recurrenceFrequency: 'weekly', recurringDays: [] });
    expect(validateEditorTask(task, undefined, copy, 'Enter a whole number')).toBe('Enter a whole number');
  });

  it('leaves a stored rule alone even when it would not normalise today', () => {
    const odd = { ...rule, rules: [] } as RecurrenceRule;
    const stored = base({ recurrenceRule: odd });
    expect(validateEditorTask(base({ recurrenceRule: odd }), stored, copy)).toBe('');
  });
});

describe('filledSections', () => {
  it.each<[Partial<Task>, string[]]>([
    [{}, []],
    [{ notificationLeadMinutes: 0 }, ['time']],
    [{ taskType: 'reminder' }, ['time']],
    [
      { recurrenceFrequency: 'daily', recurrenceStartDate: '2026-03-01', category: 'Work' },
      ['repeat', 'category'],
    ],
    [{ estimatedMinutes: 30 }, ['effort']],
    [{ template: 'general', taskCategory: 'habit' }, ['more']],
    [{ structure: { timeframe: 'Q1' }, note: 'n', location: 'Home' }, ['location', 'note', 'more']],
    [
      {
        attachments: [
          {
            id: 'a',
            kind: 'photo',
            fileName: 'a.png',
            mimeType: 'image/png',
            byteSize: 1,
            relativePath: 'x',
            createdAt: '',
          },
        ],
        structure: {
          goal: { target: '' },
          items: [{ id: 'i', title: 't', isCompleted: false, source: 'input' }],
        },
      },
      ['checklist', 'goal', 'attachments'],
    ],
  ])('%o fills %o', (fields, sections) => {
    expect(filledSections(buildTask(fields))).toEqual(sections);
  });
});

describe('rebaseForScope', () => {
  const series = buildTask({
    id: 's',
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
    recurrenceState: { exceptions: [], revisions: [] } as never,
  };

  it('moves the edited clocks to the series days and back to the opened day', () => {
    const edited: Task = {
      ...occurrence,
      scheduledStart: '2026-03-09T10:30:00',
      scheduledEnd: '2026-03-09T11:00:00',
      recurringDays: [],
    };
    const whole = rebaseForScope(edited, 'single', 'all', series, occurrence, '2026-03-09');
    expect(whole).toMatchObject({
      scheduledStart: '2026-03-02T10:30:00',
      scheduledEnd: '2026-03-02T11:00:00',
      recurringDays: [1],
    });
    expect(whole.recurrenceState).toBeUndefined();
    const back = rebaseForScope(whole, 'all', 'following', series, occurrence, '2026-03-09');
    expect(back).toMatchObject({
      scheduledStart: '2026-03-09T10:30:00',
      scheduledEnd: '2026-03-09T11:00:00',
    });
    expect(back.recurrenceState).toEqual(occurrence.recurrenceState);
  });

  it('takes the series start day, else the opened day, for fields the base lacks', () => {
    const edited: Task = {
      ...occurrence,
      deadline: '2026-03-09T17:00:00',
      reminderAt: '2026-03-09T08:00:00',
    };
    const whole = rebaseForScope(edited, 'single', 'all', series, occurrence, '2026-03-09');
    expect(whole.deadline).toBe('2026-03-02T17:00:00');
    const noStart = { ...series, recurrenceStartDate: undefined };
    expect(rebaseForScope(edited, 'single', 'all', noStart, occurrence, '2026-03-09').deadline).toBe(
      '2026-03-09T17:00:00',
    );
  });

  it('re-bases nothing between one occurrence and the following ones', () => {
    const edited = { ...occurrence, scheduledStart: '2026-03-09T10:30:00' };
    expect(rebaseForScope(edited, 'single', 'following', series, occurrence, '2026-03-09')).toBe(edited);
  });
});

describe('merging an AI task', () => {
  const form = buildTask({ id: 'form', title: 'typed', estimatedMinutes: 45, attachments: [] });
  const ai = buildTask({
    id: 'ai',
    title: 'Dentist',
    estimatedMinutes: 25,
    note: 'bring card',
    category: 'Health',
  });

  it('keeps the form’s identity, attachments and every value the AI only guessed', () => {
    const merged = mergeAiResultIntoForm(form, ai, new Set(['estimatedMinutes']));
    expect(merged).toMatchObject({
      id: 'form',
      title: 'Dentist',
      estimatedMinutes: 45,
      note: 'bring card',
      category: 'Health',
    });
    expect(merged.createdAt).toBe(form.createdAt);
    expect(mergeAiResultIntoForm(form, ai, new Set()).estimatedMinutes).toBe(25);
  });

  it('gives a goal editor’s AI result without a goal the editor’s goal shape', () => {
    const goalForm = buildTask({ structure: { goal: { target: 'old', targetValue: 10, unit: 'km' } } });
    expect(keepGoalShape(goalForm, ai).structure).toEqual({
      kind: 'goal',
      goal: { target: '', targetValue: 10, unit: 'km' },
    });
    expect(keepGoalShape(form, ai)).toBe(ai);
  });
});
