// The quick-command dialog the shell opens with Ctrl/Cmd+K.
export { CommandPalette, type CommandPaletteProps } from './CommandPalette';
export { filterCommands, PALETTE_LIMIT, type PaletteCommand } from './paletteFilter';
