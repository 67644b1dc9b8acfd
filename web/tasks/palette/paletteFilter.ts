// Which commands the palette lists for a query: every word must occur in the
// command's label, detail or keywords; at most the first 60, in given order.

export interface PaletteCommand {
  id: string;
  label: string;
  detail?: string;
  shortcut?: string;
  keywords?: string;
  run(): void;
}

export const PALETTE_LIMIT = 60;

function lower(text: string, locale: string): string {
  try {
    return text.toLocaleLowerCase(locale);
  } catch {
    return text.toLowerCase();
  }
}

export function filterCommands<C extends PaletteCommand>(commands: readonly C[], query: string, locale: string): C[] {
  const words = lower(query, locale).trim().split(/\s+/).filter(Boolean);
  const result: C[] = [];
  for (const command of commands) {
    if (result.length >= PALETTE_LIMIT) break;
    if (words.length > 0) {
      const haystack = lower([command.label, command.detail ?? '', command.keywords ?? ''].join(' '), locale);
      if (!words.every((word) => haystack.includes(word))) continue;
    }
    result.push(command);
  }
  return result;
}
