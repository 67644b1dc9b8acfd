// The delimited-text reader shared by the statement import: one pass over the
// text, strict about quoting, with the size limits the import promises.

export type StatementErrorCode = 'tooLarge' | 'encoding' | 'format';

/** A whole-file failure of the statement import; `code` is also the message. */
export class StatementImportError extends Error {
  readonly code: StatementErrorCode;
  constructor(code: StatementErrorCode) {
    super(code);
    this.name = 'StatementImportError';
    this.code = code;
  }
}

export const MAX_ROWS = 2_600;
export const MAX_FIELDS = 128;
export const MAX_FIELD_LENGTH = 5_000;

const isBlank = (c: string) => c === ' ' || c === '\t';

/**
 * Splits text into trimmed fields. A double quote opens a field only after nothing but
 * whitespace; inside, two quotes stand for one; after the closing quote only spaces and tabs
 * may follow. Rows whose fields are all empty are dropped.
 */
export function splitDelimited(text: string, separator: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let i = 0;
  const n = text.length;

  const endField = () => {
    const value = field.trim();
    if (value.length > MAX_FIELD_LENGTH) throw new StatementImportError('format');
    row.push(value);
    if (row.length > MAX_FIELDS) throw new StatementImportError('format');
    field = '';
  };
  const endRow = () => {
    endField();
    if (row.some((value) => value !== '')) {
      rows.push(row);
      if (rows.length > MAX_ROWS) throw new StatementImportError('tooLarge');
    }
    row = [];
  };

  while (i < n) {
    const c = text[i];
    if (c === '"') {
      if (field.trim() !== '') throw new StatementImportError('format');
      field = '';
      i += 1;
      let closed = false;
      while (i < n) {
        const q = text[i];
        if (q === '"') {
          if (text[i + 1] === '"') {
            field += '"';
            i += 2;
            continue;
          }
          closed = true;
          i += 1;
          break;
        }
        field += q;
        if (field.length > MAX_FIELD_LENGTH) throw new StatementImportError('format');
        i += 1;
      }
      if (!closed) throw new StatementImportError('format');
      while (i < n && isBlank(text[i])) i += 1;
      if (i < n && text[i] !== separator && text[i] !== '\r' && text[i] !== '\n') {
        throw new StatementImportError('format');
      }
      // Keep the quoted value as it is; the closing trim below only removes outer whitespace.
      continue;
    }
    if (c === separator) {
      endField();
      i += 1;
    } else if (c === '\r' || c === '\n') {
      endRow();
      i += c === '\r' && text[i + 1] === '\n' ? 2 : 1;
    } else {
      field += c;
      if (field.length > MAX_FIELD_LENGTH + 1024) throw new StatementImportError('format');
      i += 1;
    }
  }
  if (field !== '' || row.length > 0) endRow();
  return rows;
}
