// A rule the editor's controls cannot show: its summary, start, end and zone,
// read-only, and the one way to change it, replacing it with a fresh rule.

import type { RecurrenceEditorProps } from './RecurrenceEditor';
import { RuleSummary } from './RuleSummary';
import { describeRule, replacementRule, untilDay, zoneText } from './recurrenceRules';

/** A rule the controls cannot show: its summary, start, end and zone, and the way to replace it. */
export function PreservedRule({ value, copy, locale, disabled, onChange, now }: RecurrenceEditorProps) {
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
    ...(value.timeZone !== undefined ? [zoneText(value, copy)] : []),
  ];
  return (
    <div className="tw-custom-repeat">
      <RuleSummary lines={lines} />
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
