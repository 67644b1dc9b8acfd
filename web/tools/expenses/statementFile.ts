// Statement files as bytes: the size limit checked before reading, and the
// text decoding. Wallet exports from mainland China are often GB18030; other
// files are UTF-8 (with or without a byte order mark) or UTF-16 with one.

/** Files above this size are refused before they are read. */
export const MAX_STATEMENT_FILE_BYTES = 1_048_576;

export function isStatementFileTooLarge(size: number): boolean {
  return !(size <= MAX_STATEMENT_FILE_BYTES);
}

/**
 * The text of a statement file. Valid UTF-8 is read as UTF-8; anything else as GB18030, whose
 * undecodable bytes become U+FFFD so that the import refuses the file as "encoding".
 */
export function decodeStatementBytes(bytes: Uint8Array): string {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes);
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes);
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return new TextDecoder('gb18030').decode(bytes);
  }
}
