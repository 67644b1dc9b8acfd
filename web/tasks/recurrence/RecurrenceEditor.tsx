// The custom repeat editor: interval and unit, start day, the weekday, month
// and day pickers, the month mode, and how the series ends, above which the
// rule's summary is announced. A rule these controls cannot show is shown
// read-only and stays as it is until the user replaces it.

import type { RecurrenceRule } from '../../model/recurrenceRule';
import type { TaskWorkspaceCopy } from '../copy';
import { PreservedRule } from './PreservedRule';
import { SimpleRuleEditor } from './SimpleRuleEditor';
import { isSimpleRule } from './recurrenceRules';

export interface RecurrenceEditorProps {
  value: RecurrenceRule;
  copy: TaskWorkspaceCopy;
  locale: string;
  disabled?: boolean;
  onChange: (rule: RecurrenceRule) => void;
  /** the current input error text, or empty; empty again when the editor closes */
  onInputError?: (text: string) => void;
  /** the present time; a replacement rule starts where the replaced one started, so this is only its fallback */
  now?: number;
}

export function RecurrenceEditor(props: RecurrenceEditorProps) {
  return isSimpleRule(props.value) ? <SimpleRuleEditor {...props} /> : <PreservedRule {...props} />;
}
