// The custom repeat editor: interval and unit, start day, the weekday, month
// and day pickers, the month mode, and how the series ends, above which the
// rule's summary is announced. A rule these controls cannot show is shown
// read-only and stays as it is until the user replaces it.

import { useId, type ReactNode } from 'react';
import {
  recurrenceFrequencies,
  type RecurrenceFrequency,
  type RecurrenceRule,
} from '../../model/recurrenceRule';
import type { TaskWorkspaceCopy } from '../copy';
import {
  MAX_COUNT,
  MAX_INTERVAL,
  describeRule,
  groupName,
  isSimpleRule,
  offeredOrdinals,
  ordinalText,
  replacementRule,
  shortMonthNames,
  unitName,
  untilDay,
  type WeekdayGroup,
} from './recurrenceRules';
import {
  endModeOf,
  monthModeOf,
  patternOf,
  selectedMonthDays,
  selectedMonths,
  selectedWeekdays,
  setFrequency,
  setMonthMode,
  setPattern,
  setStartDay,
  setUntilDay,
  toggleMonth,
  toggleMonthDay,
  toggleWeekday,
  type EndMode,
  type PatternDay,
} from './ruleEdits';
import { useRecurrenceEditor } from './useRecurrenceEditor';

export interface RecurrenceEditorProps {
  value: RecurrenceRule;
  copy: TaskWorkspaceCopy;
  locale: string;
  disabled?: boolean;
  onChange: (rule: RecurrenceRule) => void;
  /** the current input error text, or empty; empty again when the editor closes */
  onInputError?: (text: string) => void;
  /** the present time, for a replacement rule that has to start somewhere; defaults to the rule's start */
  now?: number;
}

const groups: readonly WeekdayGroup[] = ['day', 'weekday', 'weekendDay'];
const monthDays = Array.from({ length: 31 }, (_, i) => i + 1);

function zoneLine(rule: RecurrenceRule, copy: TaskWorkspaceCopy): string {
  return rule.timeZone !== undefined
    ? copy.customSourceZone.replace(/\{zone\}/g, rule.timeZone)
    : copy.customDeviceZone;
}

function Summary({ lines }: { lines: readonly string[] }) {
  return (
    <div className="tw-custom-summary" aria-live="polite">
      {lines.map((line, index) => (
        <p key={index}>{line}</p>
      ))}
    </div>
  );
}

function Toggle({
  pressed,
  disabled,
  label,
  onPress,
  children,
}: {
  pressed: boolean;
  disabled?: boolean;
  label?: string;
  onPress: () => void;
  children: ReactNode;
}) {
  return (
    <button type="button" aria-pressed={pressed} aria-label={label} disabled={disabled} onClick={onPress}>
      {children}
    </button>
  );
}

/** A rule the controls cannot show: its summary, start, end and zone, and the way to replace it. */
function PreservedRule({ value, copy, locale, disabled, onChange, now }: RecurrenceEditorProps) {
  const ends = [
    ...new Set(
      value.rules.flatMap((part) => (part.until === undefined ? [] : [untilDay(value, part.until)])),
    ),
  ];
  const lines = [
    copy.customPreserved,
    ...describeRule(value, copy, locale),
    `${copy.repeatStart}: ${value.dtstart.slice(0, 10)}`,
    ...ends.map((day) => `${copy.repeatEnd}: ${day}`),
    ...(value.timeZone !== undefined ? [zoneLine(value, copy)] : []),
  ];
  return (
    <div className="tw-custom-repeat">
      <Summary lines={lines} />
      <button
        type="button"
        className="tw-secondary"
        disabled={disabled}
        onClick={() => onChange(replacementRule(value, now ?? Number.NaN))}
      >
        {copy.customReplace}
      </button>
    </div>
  );
}

function SimpleRuleEditor({ value, copy, locale, disabled, onChange, onInputError }: RecurrenceEditorProps) {
  const id = useId();
  const state = useRecurrenceEditor(value, copy, onChange, onInputError);
  const part = value.rules[0];
  const startDay = value.dtstart.slice(0, 10);
  const endMode = endModeOf(value);
  const monthly = part.frequency === 'monthly' || part.frequency === 'yearly';
  const mode = monthModeOf(value);
  const months = shortMonthNames(locale);
  const lines = [...describeRule(value, copy, locale), zoneLine(value, copy)];

  const chooseEnd = (next: EndMode) => {
    if (next !== endMode) state.chooseEnd(next);
  };
  const pattern = patternOf(value);
  const patternValue = (day: PatternDay) => (typeof day === 'number' ? String(day) : day);
  const readPatternDay = (text: string): PatternDay =>
    (groups as readonly string[]).includes(text) ? (text as WeekdayGroup) : Number(text);

  return (
    <div className="tw-custom-repeat">
      <Summary lines={lines} />

      <div className="tw-interval">
        <input
          type="number"
          inputMode="numeric"
          min={1}
          max={MAX_INTERVAL}
          step={1}
          aria-label={copy.customInterval}
          aria-invalid={state.interval.error !== ''}
          aria-describedby={state.interval.error !== '' ? `${id}-interval-error` : undefined}
          disabled={disabled}
          value={state.interval.text}
          onChange={(event) => state.interval.change(event.target.value)}
        />
        <select
          aria-label={copy.customUnit}
          disabled={disabled}
          value={part.frequency}
          onChange={(event) => onChange(setFrequency(value, event.target.value as RecurrenceFrequency))}
        >
          {recurrenceFrequencies.map((frequency) => (
            <option key={frequency} value={frequency}>
              {unitName(frequency, copy)}
            </option>
          ))}
        </select>
        {state.interval.error !== '' && (
          <p className="tw-error" id={`${id}-interval-error`} role="alert">
            {state.interval.error}
          </p>
        )}
      </div>

      <label className="tw-field">
        <span>{copy.repeatStart}</span>
        <input
          type="date"
          disabled={disabled}
          value={startDay}
          onChange={(event) => {
            if (/^\d{4}-\d{2}-\d{2}$/.test(event.target.value))
              onChange(setStartDay(value, event.target.value));
          }}
        />
      </label>

      {part.frequency === 'weekly' && (
        <div className="tw-weekday-picker" role="group" aria-label={copy.customOnDay}>
          {copy.weekdayNames.map((name, day) => (
            <Toggle
              key={day}
              pressed={selectedWeekdays(value).includes(day)}
              disabled={disabled}
              onPress={() => {
                const next = toggleWeekday(value, day);
                if (next !== value) onChange(next);
              }}
            >
              {name}
            </Toggle>
          ))}
        </div>
      )}

      {part.frequency === 'yearly' && (
        <div className="tw-weekday-picker" role="group" aria-label={copy.yearMonth}>
          {months.map((name, index) => (
            <Toggle
              key={index}
              pressed={selectedMonths(value).includes(index + 1)}
              disabled={disabled}
              onPress={() => {
                const next = toggleMonth(value, index + 1);
                if (next !== value) onChange(next);
              }}
            >
              {name}
            </Toggle>
          ))}
        </div>
      )}

      {monthly && (
        <>
          <div className="tw-segments tw-custom-mode" role="group" aria-label={copy.customMonthlyBy}>
            <Toggle
              pressed={mode === 'dates'}
              disabled={disabled}
              onPress={() => mode !== 'dates' && onChange(setMonthMode(value, 'dates'))}
            >
              {copy.customDates}
            </Toggle>
            <Toggle
              pressed={mode === 'pattern'}
              disabled={disabled}
              onPress={() => mode !== 'pattern' && onChange(setMonthMode(value, 'pattern'))}
            >
              {copy.customWeekPattern}
            </Toggle>
          </div>
          {mode === 'dates' ? (
            <>
              <div className="tw-weekday-picker tw-date-picker" role="group" aria-label={copy.customDates}>
                {[...monthDays, -1].map((day) => (
                  <Toggle
                    key={day}
                    pressed={selectedMonthDays(value).includes(day)}
                    disabled={disabled}
                    onPress={() => {
                      const next = toggleMonthDay(value, day);
                      if (next !== value) onChange(next);
                    }}
                  >
                    {day === -1 ? copy.customLastDay : day}
                  </Toggle>
                ))}
              </div>
              <p className="tw-field-hint">{copy.recurrenceHint}</p>
            </>
          ) : (
            <div className="tw-form-grid">
              <label className="tw-field">
                <span>{copy.customOrdinal}</span>
                <select
                  disabled={disabled}
                  value={String(pattern.ordinal)}
                  onChange={(event) => onChange(setPattern(value, Number(event.target.value), pattern.day))}
                >
                  {offeredOrdinals.map((ordinal) => (
                    <option key={ordinal} value={String(ordinal)}>
                      {ordinalText(ordinal, copy)}
                    </option>
                  ))}
                </select>
              </label>
              <label className="tw-field">
                <span>{copy.customOnDay}</span>
                <select
                  disabled={disabled}
                  value={patternValue(pattern.day)}
                  onChange={(event) =>
                    onChange(setPattern(value, pattern.ordinal, readPatternDay(event.target.value)))
                  }
                >
                  {copy.weekdayNames.map((name, day) => (
                    <option key={day} value={String(day)}>
                      {name}
                    </option>
                  ))}
                  {groups.map((group) => (
                    <option key={group} value={group}>
                      {groupName(group, copy)}
                    </option>
                  ))}
                </select>
              </label>
            </div>
          )}
        </>
      )}

      <div className="tw-custom-ends tw-field" role="group" aria-label={copy.customEnds}>
        <div className="tw-segments">
          <Toggle pressed={endMode === 'forever'} disabled={disabled} onPress={() => chooseEnd('forever')}>
            {copy.repeatForever}
          </Toggle>
          <Toggle pressed={endMode === 'until'} disabled={disabled} onPress={() => chooseEnd('until')}>
            {copy.repeatEnd}
          </Toggle>
          <Toggle pressed={endMode === 'count'} disabled={disabled} onPress={() => chooseEnd('count')}>
            {copy.customCountLabel}
          </Toggle>
        </div>
        {endMode === 'until' && part.until !== undefined && (
          <label className="tw-field">
            <span>{copy.repeatEnd}</span>
            <input
              type="date"
              disabled={disabled}
              min={startDay}
              value={untilDay(value, part.until)}
              onChange={(event) => {
                if (/^\d{4}-\d{2}-\d{2}$/.test(event.target.value))
                  onChange(setUntilDay(value, event.target.value));
              }}
            />
          </label>
        )}
        {endMode === 'count' && (
          <div className="tw-interval">
            <input
              type="number"
              inputMode="numeric"
              min={1}
              max={MAX_COUNT}
              step={1}
              aria-label={copy.customCountLabel}
              aria-invalid={state.count.error !== ''}
              aria-describedby={state.count.error !== '' ? `${id}-count-error` : undefined}
              disabled={disabled}
              value={state.count.text}
              onChange={(event) => state.count.change(event.target.value)}
            />
            {state.count.error !== '' && (
              <p className="tw-error" id={`${id}-count-error`} role="alert">
                {state.count.error}
              </p>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

export function RecurrenceEditor(props: RecurrenceEditorProps) {
  return isSimpleRule(props.value) ? <SimpleRuleEditor {...props} /> : <PreservedRule {...props} />;
}
