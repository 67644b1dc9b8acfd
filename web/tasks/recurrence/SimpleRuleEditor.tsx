// The controls of a rule that fits them: interval and unit, start day, the
// weekday, month and day pickers, the month mode and how the series ends.

import { useId } from 'react';
import { recurrenceFrequencies, type RecurrenceFrequency } from '../../model/recurrenceRule';
import type { RecurrenceEditorProps } from './RecurrenceEditor';
import { RuleSummary } from './RuleSummary';
import { ToggleButton } from './ToggleButton';
import {
  MAX_COUNT,
  MAX_INTERVAL,
  describeRule,
  groupName,
  offeredOrdinals,
  ordinalText,
  shortMonthNames,
  unitName,
  untilDay,
  zoneText,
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

const groups: readonly WeekdayGroup[] = ['day', 'weekday', 'weekendDay'];
const monthDays = Array.from({ length: 31 }, (_, i) => i + 1);

export function SimpleRuleEditor({
  value,
  copy,
  locale,
  disabled,
  onChange,
  onInputError,
}: RecurrenceEditorProps) {
  const id = useId();
  const state = useRecurrenceEditor(value, copy, onChange, onInputError);
  const part = value.rules[0];
  const startDay = value.dtstart.slice(0, 10);
  const endMode = endModeOf(value);
  const monthly = part.frequency === 'monthly' || part.frequency === 'yearly';
  const mode = monthModeOf(value);
  const months = shortMonthNames(locale);
  const lines = [...describeRule(value, copy, locale), zoneText(value, copy)];

  const chooseEnd = (next: EndMode) => {
    if (next !== endMode) state.chooseEnd(next);
  };
  const pattern = patternOf(value);
  const patternValue = (day: PatternDay) => (typeof day === 'number' ? String(day) : day);
  const readPatternDay = (text: string): PatternDay =>
    (groups as readonly string[]).includes(text) ? (text as WeekdayGroup) : Number(text);

  return (
    <div className="tw-custom-repeat">
      <RuleSummary lines={lines} />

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
            <ToggleButton
              key={day}
              pressed={selectedWeekdays(value).includes(day)}
              disabled={disabled}
              onPress={() => {
                const next = toggleWeekday(value, day);
                if (next !== value) onChange(next);
              }}
            >
              {name}
            </ToggleButton>
          ))}
        </div>
      )}

      {part.frequency === 'yearly' && (
        <div className="tw-weekday-picker" role="group" aria-label={copy.yearMonth}>
          {months.map((name, index) => (
            <ToggleButton
              key={index}
              pressed={selectedMonths(value).includes(index + 1)}
              disabled={disabled}
              onPress={() => {
                const next = toggleMonth(value, index + 1);
                if (next !== value) onChange(next);
              }}
            >
              {name}
            </ToggleButton>
          ))}
        </div>
      )}

      {monthly && (
        <>
          <div className="tw-segments tw-custom-mode" role="group" aria-label={copy.customMonthlyBy}>
            <ToggleButton
              pressed={mode === 'dates'}
              disabled={disabled}
              onPress={() => mode !== 'dates' && onChange(setMonthMode(value, 'dates'))}
            >
              {copy.customDates}
            </ToggleButton>
            <ToggleButton
              pressed={mode === 'pattern'}
              disabled={disabled}
              onPress={() => mode !== 'pattern' && onChange(setMonthMode(value, 'pattern'))}
            >
              {copy.customWeekPattern}
            </ToggleButton>
          </div>
          {mode === 'dates' ? (
            <>
              <div className="tw-weekday-picker tw-date-picker" role="group" aria-label={copy.customDates}>
                {[...monthDays, -1].map((day) => (
                  <ToggleButton
                    key={day}
                    pressed={selectedMonthDays(value).includes(day)}
                    disabled={disabled}
                    onPress={() => {
                      const next = toggleMonthDay(value, day);
                      if (next !== value) onChange(next);
                    }}
                  >
                    {day === -1 ? copy.customLastDay : day}
                  </ToggleButton>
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
          <ToggleButton
            pressed={endMode === 'forever'}
            disabled={disabled}
            onPress={() => chooseEnd('forever')}
          >
            {copy.repeatForever}
          </ToggleButton>
          <ToggleButton pressed={endMode === 'until'} disabled={disabled} onPress={() => chooseEnd('until')}>
            {copy.repeatEnd}
          </ToggleButton>
          <ToggleButton pressed={endMode === 'count'} disabled={disabled} onPress={() => chooseEnd('count')}>
            {copy.customCountLabel}
          </ToggleButton>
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
