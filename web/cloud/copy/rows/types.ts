import type { CopyKey } from '../table';

/** One language's copy rows: every key but the composed consent text, which the dictionaries give. */
export type CopyRows = Readonly<Record<Exclude<CopyKey, 'consentHint'>, string>>;
