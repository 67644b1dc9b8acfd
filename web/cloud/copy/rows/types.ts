import type { CloudErrorCode } from '../../errors';
import type { CopyKey } from '../table';

/** One language's copy rows: every key but the composed consent text, which the dictionaries give. */
export type CopyRows = Readonly<Record<Exclude<CopyKey, 'consentHint'>, string>>;

/** Everything one language's module holds: its copy rows, error sentences and Linux voice-input note. */
export interface LanguageTexts {
  errors: Readonly<Record<CloudErrorCode, string>>;
  /** The Linux voice-input note of the composed consent text. */
  speech: string;
  copy: CopyRows;
}
