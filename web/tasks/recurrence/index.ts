// The custom repeat editor and the rule functions around it.
export { RecurrenceEditor, type RecurrenceEditorProps } from './RecurrenceEditor';
export {
  describeRule,
  isSimpleRule,
  replacementRule,
  ruleFromLegacyRepeat,
  setRuleAllDay,
  weekdayGroupOf,
  withRecurrenceRule,
} from './recurrenceRules';
