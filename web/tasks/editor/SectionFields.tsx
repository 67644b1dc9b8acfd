// The fields of one editor section. Every field writes into the form through
// `update`; conversions between stored values and inputs are the forms
// module's.

import { Trash2 } from 'lucide-react';
import type { ReactNode } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { ChecklistItem, TaskStructure } from '../../model/structureTypes';
import type { Task, TaskCategory, TaskTemplate } from '../../model/task';
import { categoryDisplayName, categoryNameFromDisplay } from '../../i18n';
import type { TaskWorkspaceCopy } from '../copy';
import {
  dayOfValue,
  fromDateTimeInput,
  hasDeadlinePurpose,
  isReminderType,
  setAllDay,
  switchTaskType,
  toDateTimeInput,
} from '../forms';
import { RecurrenceEditor, ruleFromLegacyRepeat, withRecurrenceRule } from '../recurrence';
import type { EditorSection } from './editorModel';
import { NumberStepper } from './NumberStepper';
import { RemindersOffNote, type RemindersSwitch } from './RemindersOffNote';

export interface SectionFieldsProps {
  section: EditorSection;
  form: Task;
  /** the task as the editor opened it */
  stored: Task;
  isNew: boolean;
  copy: TaskWorkspaceCopy;
  locale: string;
  disabled: boolean;
  /** repeat controls locked: an occurrence scope of a series */
  repeatLocked: boolean;
  today: DayKey;
  anchorDay: DayKey;
  now: number;
  categoryListId: string;
  logDate: DayKey;
  showLogDate: boolean;
  onLogDate(day: DayKey): void;
  onRepeatInputError(text: string): void;
  update(change: (form: Task) => Task): void;
  renderExtras?: (task: Task, setTask: (task: Task) => void) => ReactNode;
  /** the desktop's notifications switch; without it the editor assumes reminders can show */
  reminders?: RemindersSwitch;
}

const purposes: ReadonlyArray<[TaskCategory, keyof TaskWorkspaceCopy]> = [
  ['one_time', 'purposeOneTime'],
  ['recurring', 'purposeRecurring'],
  ['habit', 'purposeHabit'],
  ['schedule', 'schedule'],
  ['reminder', 'reminder'],
  ['list', 'purposeList'],
  ['other', 'purposeOther'],
];
const templates: ReadonlyArray<[TaskTemplate, keyof TaskWorkspaceCopy]> = [
  ['general', 'templateGeneral'],
  ['class', 'templateClass'],
  ['project', 'templateProject'],
  ['shopping', 'templateShopping'],
  ['appointment', 'templateAppointment'],
  ['routine', 'templateRoutine'],
];

/** A number input's text as a value: empty is absent. */
const numberOf = (text: string): number | undefined => (text === '' ? undefined : Number(text));
const shown = (value: number | undefined) =>
  value === undefined || Number.isNaN(value) ? '' : String(value);

function withField<K extends keyof Task>(task: Task, key: K, value: Task[K] | undefined): Task {
  const next: Task = { ...task };
  if (value === undefined || value === '') delete next[key];
  else next[key] = value;
  return next;
}

function withStructure(task: Task, change: (structure: TaskStructure) => TaskStructure): Task {
  return { ...task, structure: change({ ...(task.structure ?? {}) }) };
}

function withStructureField(task: Task, key: string, value: unknown): Task {
  return withStructure(task, (structure) => {
    if (value === undefined || value === '') delete structure[key];
    else structure[key] = value;
    return structure;
  });
}

const isAllDay = (task: Task) =>
  typeof task.calendarAllDay === 'boolean' ? task.calendarAllDay : task.recurrenceRule?.allDay === true;

function weekdayOf(day: DayKey): number {
  return new Date(
    Number(day.slice(0, 4)),
    Number(day.slice(5, 7)) - 1,
    Number(day.slice(8, 10)),
    12,
  ).getDay();
}

function twins(
  task: Task,
  first: 'scheduledStart' | 'scheduledEnd',
  second: 'startTime' | 'endTime',
  value: string | undefined,
): Task {
  return withField(withField(task, first, value), second, value);
}

export function SectionFields(props: SectionFieldsProps) {
  const { section, form, copy, disabled, update } = props;
  switch (section) {
    case 'time': {
      const reminder = isReminderType(form);
      const allDay = isAllDay(form);
      const start = form.scheduledStart ?? form.startTime;
      const end = form.scheduledEnd ?? form.endTime;
      const showDeadline =
        Boolean(props.stored.deadline || form.deadline) ||
        (props.isNew ? hasDeadlinePurpose(form) : !reminder);
      return (
        <>
          <div className="tw-type-switch tw-segments" role="group" aria-label={copy.timeSection}>
            {(['schedule', 'reminder'] as const).map((type) => (
              <button
                key={type}
                type="button"
                aria-pressed={(type === 'reminder') === reminder}
                disabled={disabled}
                onClick={() => update((task) => switchTaskType(task, type))}
              >
                {copy[type]}
              </button>
            ))}
          </div>
          {reminder ? (
            <label className="tw-field">
              <span>{copy.reminderAt}</span>
              <input
                type="datetime-local"
                disabled={disabled}
                value={toDateTimeInput(form.reminderAt)}
                onChange={(event) =>
                  update((task) => withField(task, 'reminderAt', fromDateTimeInput(event.target.value)))
                }
              />
            </label>
          ) : (
            <>
              <label className="tw-field">
                <span>{copy.start}</span>
                <input
                  type={allDay ? 'date' : 'datetime-local'}
                  disabled={disabled}
                  value={allDay ? dayOfValue(start) : toDateTimeInput(start)}
                  onChange={(event) =>
                    update((task) =>
                      twins(
                        task,
                        'scheduledStart',
                        'startTime',
                        allDay ? event.target.value : fromDateTimeInput(event.target.value),
                      ),
                    )
                  }
                />
              </label>
              <label className="tw-field">
                <span>{copy.end}</span>
                <input
                  type={allDay ? 'date' : 'datetime-local'}
                  disabled={disabled}
                  min={allDay ? dayOfValue(start) || undefined : undefined}
                  value={allDay ? dayOfValue(end) : toDateTimeInput(end)}
                  onChange={(event) =>
                    update((task) =>
                      twins(
                        task,
                        'scheduledEnd',
                        'endTime',
                        allDay ? event.target.value : fromDateTimeInput(event.target.value),
                      ),
                    )
                  }
                />
              </label>
            </>
          )}
          {showDeadline && (
            <label className="tw-field">
              <span>{copy.deadline}</span>
              <input
                type="datetime-local"
                disabled={disabled}
                value={toDateTimeInput(form.deadline)}
                onChange={(event) =>
                  update((task) => withField(task, 'deadline', fromDateTimeInput(event.target.value)))
                }
              />
            </label>
          )}
          <label className="tw-field">
            <span>{copy.lead}</span>
            <input
              type="number"
              min={0}
              max={10_080}
              disabled={disabled}
              value={shown(form.notificationLeadMinutes)}
              onChange={(event) =>
                update((task) => withField(task, 'notificationLeadMinutes', numberOf(event.target.value)))
              }
            />
          </label>
          {props.reminders && <RemindersOffNote locale={props.locale} reminders={props.reminders} />}
          {!reminder && (
            <>
              <label className="tw-checkbox-line">
                <input
                  type="checkbox"
                  disabled={disabled}
                  checked={allDay}
                  onChange={(event) => update((task) => setAllDay(task, event.target.checked))}
                />
                <span>{copy.allDay}</span>
              </label>
              <label className="tw-checkbox-line">
                <input
                  type="checkbox"
                  disabled={disabled}
                  checked={form.notificationNotifyAtEnd !== false}
                  onChange={(event) =>
                    update((task) => ({ ...task, notificationNotifyAtEnd: event.target.checked }))
                  }
                />
                <span>{copy.notifyEnd}</span>
              </label>
            </>
          )}
        </>
      );
    }
    case 'repeat': {
      const locked = disabled || props.repeatLocked;
      const frequency = form.recurrenceRule ? 'custom' : (form.recurrenceFrequency ?? '');
      const choose = (choice: string) =>
        update((task) => {
          if (choice === '') {
            const next: Task = { ...task };
            for (const field of [
              'recurrenceFrequency',
              'recurrenceRule',
              'recurrenceStartDate',
              'recurrenceEndDate',
              'recurringDays',
              'monthlyDay',
              'yearlyMonth',
              'yearlyDay',
              'recurrenceState',
            ] as const) {
              delete next[field];
            }
            return next;
          }
          const startDay = task.recurrenceStartDate || props.anchorDay;
          if (choice === 'custom') {
            if (task.recurrenceRule) return task;
            const base: Task = { ...task, recurrenceStartDate: startDay };
            return withRecurrenceRule(
              base,
              ruleFromLegacyRepeat(base, (task.recurrenceFrequency || 'daily') as 'daily', props.now),
            );
          }
          const next: Task = {
            ...task,
            recurrenceFrequency: choice as Task['recurrenceFrequency'],
            recurrenceStartDate: startDay,
          };
          delete next.recurrenceRule;
          if (!(next.recurringDays ?? []).length) next.recurringDays = [weekdayOf(startDay)];
          next.monthlyDay ??= Number(startDay.slice(8, 10));
          next.yearlyMonth ??= Number(startDay.slice(5, 7));
          next.yearlyDay ??= Number(startDay.slice(8, 10));
          return next;
        });
      return (
        <>
          <label className="tw-field">
            <span>{copy.frequency}</span>
            <select
              disabled={locked}
              value={frequency}
              onChange={(event) => {
                choose(event.target.value);
                // The fields the choice adds (weekdays, start and end) come into view above the footer.
                const section = event.currentTarget.closest('.tw-form-section');
                requestAnimationFrame(() => section?.scrollIntoView?.({ block: 'nearest' }));
              }}
            >
              <option value="">{copy.noRepeat}</option>
              <option value="daily">{copy.daily}</option>
              <option value="weekly">{copy.weekly}</option>
              <option value="monthly">{copy.monthly}</option>
              <option value="yearly">{copy.yearly}</option>
              <option value="custom">{copy.customRepeat}</option>
            </select>
          </label>
          {form.recurrenceRule ? (
            <RecurrenceEditor
              value={form.recurrenceRule}
              copy={copy}
              locale={props.locale}
              disabled={locked}
              now={props.now}
              onInputError={props.onRepeatInputError}
              onChange={(rule) =>
                update((task) => {
                  const next = withRecurrenceRule(task, rule);
                  return next;
                })
              }
            />
          ) : (
            frequency !== '' && (
              <>
                <label className="tw-field">
                  <span>{copy.repeatStart}</span>
                  <input
                    type="date"
                    disabled={locked}
                    value={form.recurrenceStartDate ?? ''}
                    onChange={(event) =>
                      update((task) => withField(task, 'recurrenceStartDate', event.target.value))
                    }
                  />
                </label>
                <label className="tw-field">
                  <span>{copy.repeatEnd}</span>
                  <input
                    type="date"
                    disabled={locked}
                    value={form.recurrenceEndDate ?? ''}
                    onChange={(event) =>
                      update((task) => withField(task, 'recurrenceEndDate', event.target.value))
                    }
                  />
                </label>
                {frequency === 'weekly' && (
                  <div className="tw-weekday-picker" role="group" aria-label={copy.weekly}>
                    {copy.weekdayNames.map((name, day) => {
                      const on = (form.recurringDays ?? []).includes(day);
                      return (
                        <button
                          key={day}
                          type="button"
                          aria-pressed={on}
                          aria-label={name}
                          disabled={locked}
                          onClick={() =>
                            update((task) => {
                              const days = new Set(task.recurringDays ?? []);
                              if (on) days.delete(day);
                              else days.add(day);
                              return { ...task, recurringDays: [...days].sort((a, b) => a - b) };
                            })
                          }
                        >
                          {name.slice(0, props.locale.toLowerCase().startsWith('zh') ? 3 : 2)}
                        </button>
                      );
                    })}
                  </div>
                )}
                {frequency === 'monthly' && (
                  <label className="tw-field">
                    <span>{copy.monthDay}</span>
                    <input
                      type="number"
                      min={1}
                      max={31}
                      disabled={locked}
                      value={shown(form.monthlyDay)}
                      onChange={(event) =>
                        update((task) => withField(task, 'monthlyDay', numberOf(event.target.value)))
                      }
                    />
                  </label>
                )}
                {frequency === 'yearly' && (
                  <>
                    <label className="tw-field">
                      <span>{copy.yearMonth}</span>
                      <input
                        type="number"
                        min={1}
                        max={12}
                        disabled={locked}
                        value={shown(form.yearlyMonth)}
                        onChange={(event) =>
                          update((task) => withField(task, 'yearlyMonth', numberOf(event.target.value)))
                        }
                      />
                    </label>
                    <label className="tw-field">
                      <span>{copy.yearDay}</span>
                      <input
                        type="number"
                        min={1}
                        max={31}
                        disabled={locked}
                        value={shown(form.yearlyDay)}
                        onChange={(event) =>
                          update((task) => withField(task, 'yearlyDay', numberOf(event.target.value)))
                        }
                      />
                    </label>
                  </>
                )}
                {(frequency === 'monthly' || frequency === 'yearly') && (
                  <p className="tw-field-hint">{copy.recurrenceHint}</p>
                )}
              </>
            )
          )}
          {props.repeatLocked && <p className="tw-field-hint">{copy.scopeHint}</p>}
        </>
      );
    }
    case 'category':
      return (
        <label className="tw-field">
          <span>{copy.category}</span>
          <input
            list={props.categoryListId}
            disabled={disabled}
            value={categoryDisplayName(props.locale, form.category)}
            onChange={(event) =>
              update((task) => ({
                ...task,
                category: categoryNameFromDisplay(props.locale, event.target.value),
              }))
            }
          />
        </label>
      );
    case 'checklist': {
      const items = form.structure?.items ?? [];
      const setItems = (change: (list: ChecklistItem[]) => ChecklistItem[]) =>
        update((task) =>
          withStructure(task, (structure) => ({ ...structure, items: change([...(structure.items ?? [])]) })),
        );
      const setItem = (index: number, patch: Partial<ChecklistItem>) =>
        setItems((list) => list.map((item, at) => (at === index ? { ...item, ...patch } : item)));
      // Each item is a row of its own across the section's grid; the add button goes on the line below.
      return (
        <>
          {items.map((item, index) => (
            <div key={item.id} className="tw-checklist-edit tw-field-wide">
              <input
                type="checkbox"
                aria-label={`${copy.item} ${index + 1} ✓`}
                disabled={disabled}
                checked={item.isCompleted}
                onChange={(event) => setItem(index, { isCompleted: event.target.checked })}
              />
              <label className="tw-field">
                <span>{`${copy.item} ${index + 1}`}</span>
                <input
                  disabled={disabled}
                  value={item.title}
                  onChange={(event) => setItem(index, { title: event.target.value })}
                />
              </label>
              <label className="tw-field">
                <span>{copy.quantity}</span>
                <input
                  type="number"
                  min={0.001}
                  step="any"
                  disabled={disabled}
                  value={shown(item.quantity)}
                  onChange={(event) => setItem(index, { quantity: numberOf(event.target.value) })}
                />
              </label>
              <label className="tw-field">
                <span>{copy.unit}</span>
                <input
                  disabled={disabled}
                  value={item.unit ?? ''}
                  onChange={(event) => setItem(index, { unit: event.target.value || undefined })}
                />
              </label>
              <button
                type="button"
                className="tw-icon"
                aria-label={copy.removeItem}
                title={copy.removeItem}
                disabled={disabled}
                onClick={() => setItems((list) => list.filter((_, at) => at !== index))}
              >
                <Trash2 size={14} aria-hidden="true" />
              </button>
            </div>
          ))}
          <div className="tw-field-wide">
            <button
              type="button"
              className="tw-text-button"
              disabled={disabled}
              onClick={() =>
                setItems((list) => [
                  ...list,
                  { id: crypto.randomUUID(), title: '', isCompleted: false, source: 'input' },
                ])
              }
            >
              {copy.addItem}
            </button>
          </div>
        </>
      );
    }
    case 'goal': {
      const goal = form.structure?.goal;
      if (!goal) {
        return (
          <button
            type="button"
            className="tw-text-button"
            disabled={disabled}
            onClick={() =>
              update((task) => withStructure(task, (structure) => ({ ...structure, goal: { target: '' } })))
            }
          >
            {copy.noGoal}
          </button>
        );
      }
      const setGoal = (key: string, value: unknown) =>
        update((task) =>
          withStructure(task, (structure) => {
            const next = { ...(structure.goal ?? { target: '' }) };
            if (value === undefined || value === '') delete next[key];
            else next[key] = value;
            return { ...structure, goal: next };
          }),
        );
      const hasTarget = goal.targetValue !== undefined;
      return (
        <>
          <label className="tw-field tw-field-wide">
            <span>{copy.goalTarget}</span>
            <input
              disabled={disabled}
              value={goal.target}
              onChange={(event) => setGoal('target', event.target.value)}
            />
          </label>
          <label className="tw-field">
            <span>{copy.goalDate}</span>
            <input
              type="date"
              disabled={disabled}
              value={goal.targetDate ?? ''}
              onChange={(event) => setGoal('targetDate', event.target.value)}
            />
          </label>
          <label className="tw-field">
            <span>{copy.targetValue}</span>
            <input
              type="number"
              step="any"
              disabled={disabled}
              value={shown(goal.targetValue)}
              onChange={(event) => setGoal('targetValue', numberOf(event.target.value))}
            />
          </label>
          {hasTarget ? (
            <>
              <label className="tw-field">
                <span>{copy.startValue}</span>
                <input
                  type="number"
                  step="any"
                  disabled={disabled}
                  value={shown(goal.startValue)}
                  onChange={(event) => setGoal('startValue', numberOf(event.target.value))}
                />
              </label>
              <NumberStepper
                label={copy.currentValue}
                value={goal.currentValue}
                copy={copy}
                disabled={disabled}
                onChange={(value) => setGoal('currentValue', value)}
              />
              <label className="tw-field">
                <span>{copy.unit}</span>
                <input
                  disabled={disabled}
                  value={goal.unit ?? ''}
                  onChange={(event) => setGoal('unit', event.target.value)}
                />
              </label>
            </>
          ) : (
            <NumberStepper
              label={copy.manualProgress}
              value={goal.progress}
              copy={copy}
              percent
              disabled={disabled}
              onChange={(value) => setGoal('progress', value)}
            />
          )}
          {props.showLogDate && (
            <label className="tw-field">
              <span>{copy.recordDate}</span>
              <input
                type="date"
                max={props.today}
                disabled={disabled}
                value={props.logDate}
                onChange={(event) => {
                  const day = event.target.value;
                  props.onLogDate(day === '' || day > props.today ? props.today : day);
                }}
              />
            </label>
          )}
          <button
            type="button"
            className="tw-text-button"
            disabled={disabled}
            onClick={() =>
              update((task) =>
                withStructure(task, (structure) => {
                  delete structure.goal;
                  if (structure.kind === 'goal') delete structure.kind;
                  return structure;
                }),
              )
            }
          >
            {copy.removeGoal}
          </button>
        </>
      );
    }
    case 'location':
      return (
        <label className="tw-field tw-field-wide">
          <span>{copy.location}</span>
          <input
            disabled={disabled}
            value={form.location ?? ''}
            onChange={(event) => update((task) => withField(task, 'location', event.target.value))}
          />
        </label>
      );
    case 'note':
      return (
        <label className="tw-field tw-field-wide">
          <span>{copy.note}</span>
          <textarea
            rows={4}
            disabled={disabled}
            value={form.note}
            onChange={(event) => update((task) => ({ ...task, note: event.target.value }))}
          />
        </label>
      );
    case 'effort':
      return (
        <>
          <label className="tw-field">
            <span>{copy.estimate}</span>
            <input
              type="number"
              min={0}
              max={10_080}
              disabled={disabled}
              value={shown(form.estimatedMinutes)}
              onChange={(event) =>
                update((task) => ({ ...task, estimatedMinutes: numberOf(event.target.value) ?? Number.NaN }))
              }
            />
          </label>
          <label className="tw-field">
            <span>{`${copy.priority} · ${form.priority}`}</span>
            <input
              type="range"
              min={0}
              max={100}
              step={1}
              disabled={disabled}
              value={form.priority}
              onChange={(event) => update((task) => ({ ...task, priority: Number(event.target.value) }))}
            />
          </label>
        </>
      );
    case 'more': {
      const structure = form.structure ?? {};
      const weekly = structure.periodTarget;
      return (
        <>
          <label className="tw-field">
            <span>{copy.taskPurpose}</span>
            <select
              disabled={disabled}
              value={form.taskCategory ?? 'schedule'}
              onChange={(event) =>
                update((task) => ({ ...task, taskCategory: event.target.value as TaskCategory }))
              }
            >
              {purposes.map(([value, key]) => (
                <option key={value} value={value}>
                  {copy[key]}
                </option>
              ))}
            </select>
          </label>
          <label className="tw-field">
            <span>{copy.taskTemplate}</span>
            <select
              disabled={disabled}
              value={form.template ?? 'general'}
              onChange={(event) =>
                update((task) => ({ ...task, template: event.target.value as TaskTemplate }))
              }
            >
              {templates.map(([value, key]) => (
                <option key={value} value={value}>
                  {copy[key]}
                </option>
              ))}
            </select>
          </label>
          {form.taskCategory === 'habit' && (
            <>
              <label className="tw-field">
                <span>{copy.habitMetric}</span>
                <input
                  maxLength={200}
                  disabled={disabled}
                  value={form.habitMetric ?? ''}
                  onChange={(event) => update((task) => withField(task, 'habitMetric', event.target.value))}
                />
              </label>
              <label className="tw-field">
                <span>{copy.habitDuration}</span>
                <input
                  type="number"
                  min={1}
                  max={36_500}
                  disabled={disabled}
                  value={shown(form.habitDurationDays)}
                  onChange={(event) =>
                    update((task) => withField(task, 'habitDurationDays', numberOf(event.target.value)))
                  }
                />
              </label>
            </>
          )}
          <label className="tw-field">
            <span>{copy.waiting}</span>
            <input
              disabled={disabled}
              value={structure.waitingFor ?? ''}
              onChange={(event) =>
                update((task) => withStructureField(task, 'waitingFor', event.target.value))
              }
            />
          </label>
          <label className="tw-field">
            <span>{copy.waitingWhat}</span>
            <input
              disabled={disabled}
              value={structure.waitingWhat ?? ''}
              onChange={(event) =>
                update((task) => withStructureField(task, 'waitingWhat', event.target.value))
              }
            />
          </label>
          <label className="tw-field">
            <span>{copy.weeklyTarget}</span>
            <input
              type="number"
              min={1}
              max={100}
              disabled={disabled}
              value={weekly?.period === 'week' ? String(weekly.count) : ''}
              onChange={(event) => {
                const count = numberOf(event.target.value);
                update((task) =>
                  withStructureField(
                    task,
                    'periodTarget',
                    count === undefined
                      ? undefined
                      : { ...(task.structure?.periodTarget ?? {}), period: 'week', count },
                  ),
                );
              }}
            />
          </label>
          <label className="tw-field">
            <span>{copy.timeframe}</span>
            <input
              disabled={disabled}
              value={structure.timeframe ?? ''}
              onChange={(event) =>
                update((task) => withStructureField(task, 'timeframe', event.target.value))
              }
            />
          </label>
        </>
      );
    }
    case 'attachments':
      if (props.renderExtras) return <>{props.renderExtras(form, (task) => update(() => task))}</>;
      return (
        <ul>
          {(form.attachments ?? []).map((item) => (
            <li key={item.id}>{`${item.fileName} · ${copy.attachmentUnavailable}`}</li>
          ))}
        </ul>
      );
  }
}
