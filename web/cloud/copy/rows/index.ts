// The copy rows of each language that has them, by the code its translation uses.
import de from './de';
import es from './es';
import fr from './fr';
import ja from './ja';
import type { CopyRows } from './types';

export type { CopyRows } from './types';

export const copyRows: Readonly<Record<string, CopyRows>> = { de, es, fr, ja };
