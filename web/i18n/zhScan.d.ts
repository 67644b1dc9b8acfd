export const INLINE_TEXTS_MARKER: string;
export function inlineChineseTexts(fileName: string, sourceText: string): string[];
export function interfaceSourceFiles(webRoot: string): string[];
export function scanInterface(webRoot: string): Map<string, string[]>;
export function composedChineseTexts(fileName: string, sourceText: string): number[];
export function convertsInlineTexts(sourceText: string): boolean;
