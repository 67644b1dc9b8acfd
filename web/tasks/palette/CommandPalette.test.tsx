// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandPalette } from './CommandPalette';
import type { PaletteCommand } from './paletteFilter';

afterEach(cleanup);

const command = (id: string, label: string, extra: Partial<PaletteCommand> = {}): PaletteCommand => ({
  id,
  label,
  run: vi.fn(),
  ...extra,
});

function open(commands: PaletteCommand[], locale = 'en-US') {
  const events: string[] = [];
  const onClose = vi.fn(() => events.push('close'));
  for (const one of commands) vi.mocked(one.run).mockImplementation(() => void events.push(`run ${one.id}`));
  const opener = document.createElement('button');
  document.body.append(opener);
  opener.focus();
  const view = render(<CommandPalette commands={commands} locale={locale} onClose={onClose} />);
  return { ...view, onClose, events, opener, user: userEvent.setup() };
}

const rows = () => screen.queryAllByRole('option').map((row) => row.querySelector('strong')!.textContent);
const selectedRow = () => screen.getAllByRole('option').find((row) => row.getAttribute('aria-selected') === 'true');

describe('CommandPalette', () => {
  it('matches every word in label, detail or keywords regardless of case', async () => {
    const palette = open([
      command('new', 'New task'),
      command('task:1', 'Milk', { keywords: 'buy soon' }),
      command('task:2', 'Buy bread', { detail: 'Shopping' }),
    ]);
    expect(document.activeElement).toBe(screen.getByRole('combobox', { name: 'Search commands or tasks' }));
    await palette.user.keyboard('BUY  milk');
    expect(rows()).toEqual(['Milk']);
    await palette.user.clear(screen.getByRole('combobox'));
    await palette.user.keyboard('shop');
    expect(rows()).toEqual(['Buy bread']);
  });

  it('lists 60 of 200 commands, wraps Up from the first to the 60th, and Enter runs after closing', async () => {
    const commands = Array.from({ length: 200 }, (_, i) => command(`task:${i}`, `Task ${i}`));
    const palette = open(commands);
    expect(rows()).toHaveLength(60);
    await palette.user.keyboard('{ArrowUp}');
    expect(selectedRow()?.textContent).toContain('Task 59');
    await palette.user.keyboard('{ArrowDown}');
    expect(selectedRow()?.textContent).toContain('Task 0');
    await palette.user.hover(screen.getAllByRole('option')[4]);
    await palette.user.keyboard('{Enter}');
    expect(palette.events).toEqual(['close', 'run task:4']);
  });

  it('Enter with no match does nothing; Escape closes without running; focus goes back', async () => {
    const only = command('new', 'New task');
    const palette = open([only]);
    await palette.user.keyboard('zzz');
    expect(screen.getByText('No matching results')).toBeTruthy();
    await palette.user.keyboard('{Enter}');
    expect(palette.events).toEqual([]);
    await palette.user.keyboard('{Escape}');
    expect(palette.events).toEqual(['close']);
    palette.unmount();
    expect(document.activeElement).toBe(palette.opener);
  });

  it('speaks Traditional Chinese in zh locales and runs a clicked command', async () => {
    const palette = open([command('page:today', '今天', { shortcut: 'Ctrl+1' })], 'zh-TW');
    expect(screen.getByRole('heading', { name: '快速指令' })).toBeTruthy();
    expect(screen.getByText('↑ ↓ 選擇 · Enter 開啟 · Esc 關閉')).toBeTruthy();
    await palette.user.click(screen.getByRole('option'));
    expect(palette.events).toEqual(['close', 'run page:today']);
  });
});
