// Texts with a lone UTF-16 surrogate (half of an emoji cut by some other
// program or device) cannot be written as UTF-8. The copy handed to the host
// carries U+FFFD in place of each lone half, so one damaged text never stops
// the workspace from being saved; everything else is passed on untouched.

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

// The engine's own check and repair, where it has them, do the same as the expression: every
// lone half becomes U+FFFD. They cost a scan of the text instead of a run of the expression
// (which some engines interpret rather than compile, for its look-behind) over every text of a
// document on each save.
const hasOwnCheck =
  typeof (String.prototype as { isWellFormed?: unknown }).isWellFormed === 'function' &&
  typeof (String.prototype as { toWellFormed?: unknown }).toWellFormed === 'function';

interface WellFormedString {
  isWellFormed(): boolean;
  toWellFormed(): string;
}

function wellFormedText(text: string): string {
  if (hasOwnCheck) {
    const own = text as unknown as WellFormedString;
    return own.isWellFormed() ? text : own.toWellFormed();
  }
  return text.replace(LONE_SURROGATE, '\uFFFD');
}

/** The value with every lone surrogate in its texts and keys replaced; the same object when there is none. */
export function wellFormed<T>(value: T): T {
  if (typeof value === 'string') return wellFormedText(value) as T;
  if (Array.isArray(value)) {
    let copy: unknown[] | null = null;
    value.forEach((item, index) => {
      const fixed = wellFormed(item);
      if (fixed !== item) {
        copy ??= [...value];
        copy[index] = fixed;
      }
    });
    return (copy ?? value) as T;
  }
  if (value === null || typeof value !== 'object') return value;
  let copy: Record<string, unknown> | null = null;
  const record = value as Record<string, unknown>;
  for (const key of Object.keys(record)) {
    const item = record[key];
    const fixed = wellFormed(item);
    const fixedKey = wellFormedText(key);
    if (fixed !== item || fixedKey !== key) {
      copy ??= Object.fromEntries(Object.entries(record));
      if (fixedKey !== key) delete copy[key];
      Object.defineProperty(copy, fixedKey, {
        value: fixed,
        writable: true,
        enumerable: true,
        configurable: true,
      });
    }
  }
  return (copy ?? value) as T;
}
