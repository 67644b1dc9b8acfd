// State of the custom repeat editor besides the rule: the texts of the two
// number fields while they hold something that is not a whole number in
// range, and the input error the host is told about.

import { useEffect, useRef, useState } from 'react';
import type { RecurrenceRule } from '../../model/recurrenceRule';
import type { TaskWorkspaceCopy } from '../copy';
import { MAX_COUNT, MAX_INTERVAL } from './recurrenceRules';
import { setCount, setEndMode, setInterval, type EndMode } from './ruleEdits';

export interface NumberField {
  /** the text shown */
  text: string;
  /** the error shown under the field, or empty */
  error: string;
  change(text: string): void;
}

/** A whole number from 1 to max, written with digits only. */
export function parseWholeNumber(text: string, max: number): number | null {
  if (!/^\d+$/.test(text.trim())) return null;
  const value = Number(text.trim());
  return value >= 1 && value <= max ? value : null;
}

function rangeMessage(copy: Pick<TaskWorkspaceCopy, 'customNumberRange'>, max: number): string {
  return copy.customNumberRange.replace(/\{max\}/g, String(max));
}

export interface RecurrenceEditorState {
  interval: NumberField;
  count: NumberField;
  chooseEnd(mode: EndMode): void;
}

export function useRecurrenceEditor(
  rule: RecurrenceRule,
  copy: Pick<TaskWorkspaceCopy, 'customNumberRange'>,
  onChange: (rule: RecurrenceRule) => void,
  onInputError: ((text: string) => void) | undefined,
): RecurrenceEditorState {
  // A draft is kept only while its text is invalid; a valid text goes straight into the rule.
  const [intervalDraft, setIntervalDraft] = useState<string | null>(null);
  const [countDraft, setCountDraft] = useState<string | null>(null);
  const part = rule.rules[0];

  const intervalError = intervalDraft === null ? '' : rangeMessage(copy, MAX_INTERVAL);
  const countError = countDraft === null ? '' : rangeMessage(copy, MAX_COUNT);
  const reported = intervalError || countError;

  const onInputErrorRef = useRef(onInputError);
  useEffect(() => {
    onInputErrorRef.current = onInputError;
  });
  useEffect(() => {
    onInputErrorRef.current?.(reported);
  }, [reported]);
  useEffect(() => () => onInputErrorRef.current?.(''), []);

  return {
    interval: {
      text: intervalDraft ?? String(part.interval),
      error: intervalError,
      change(text) {
        const value = parseWholeNumber(text, MAX_INTERVAL);
        if (value === null) {
          setIntervalDraft(text);
          return;
        }
        setIntervalDraft(null);
        if (value !== part.interval) onChange(setInterval(rule, value));
      },
    },
    count: {
      text: countDraft ?? (part.count === undefined ? '' : String(part.count)),
      error: countError,
      change(text) {
        const value = parseWholeNumber(text, MAX_COUNT);
        if (value === null) {
          setCountDraft(text);
          return;
        }
        setCountDraft(null);
        if (value !== part.count) onChange(setCount(rule, value));
      },
    },
    chooseEnd(mode) {
      setCountDraft(null);
      onChange(setEndMode(rule, mode));
    },
  };
}
