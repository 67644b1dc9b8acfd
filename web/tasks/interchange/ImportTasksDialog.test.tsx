// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildTask } from '../../testing';
import { ImportTasksDialog } from './ImportTasksDialog';

// jsdom has no media queries; the buttons ask for the reduced-motion preference.
beforeEach(() => {
  vi.stubGlobal(
    'matchMedia',
    (query: string) =>
      ({
        matches: false,
        media: query,
        addEventListener: () => {},
        removeEventListener: () => {},
        addListener: () => {},
        removeListener: () => {},
      }) as unknown as MediaQueryList,
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const tasks = (count: number) =>
  Array.from({ length: count }, (_, i) => buildTask({ title: `Task ${i + 1}` }));

/** A page button that opens the dialog, as the shell does. */
function Opener({ count, onConfirm }: { count: number; onConfirm: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Import file
      </button>
      {open && (
        <ImportTasksDialog
          tasks={tasks(count)}
          locale="en"
          onClose={() => setOpen(false)}
          onConfirm={() => {
            onConfirm();
            setOpen(false);
          }}
        />
      )}
    </>
  );
}

describe('ImportTasksDialog', () => {
  it('asks in English with the count and at most 30 titles, Cancel focused first', () => {
    render(<ImportTasksDialog tasks={tasks(45)} locale="en-US" onClose={() => {}} onConfirm={() => {}} />);
    const dialog = screen.getByRole('dialog', { name: 'Import 45 tasks?' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(screen.getByText('New copies will be added. Existing tasks stay.')).toBeTruthy();
    const items = screen.getAllByRole('listitem');
    expect(items).toHaveLength(30);
    expect(items.at(-1)!.textContent).toBe('Task 30');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('button', { name: 'Import tasks' })).toBeTruthy();
  });

  it.each([
    ['zh-TW', '匯入 2 件任務？', '會新增副本，保留目前任務。', '取消', '確認匯入'],
    ['zh-CN', '导入 2 件任务？', '会添加副本，保留目前任务。', '取消', '确认导入'],
    ['zh-Hant-HK', '匯入 2 件任務？', '會新增副本，保留目前任務。', '取消', '確認匯入'],
  ])('speaks Chinese for %s', (locale, heading, text, cancel, confirm) => {
    render(<ImportTasksDialog tasks={tasks(2)} locale={locale} onClose={() => {}} onConfirm={() => {}} />);
    expect(screen.getByRole('dialog', { name: heading })).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole('button', { name: cancel })).toBeTruthy();
    expect(screen.getByRole('button', { name: confirm })).toBeTruthy();
  });

  it('cancels with Escape or Cancel, confirms with Import, and returns focus to the opener', () => {
    const onConfirm = vi.fn();
    render(<Opener count={3} onConfirm={onConfirm} />);
    const opener = screen.getByRole('button', { name: 'Import file' });
    for (const close of [
      () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' }),
      () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })),
      () => fireEvent.click(screen.getByRole('button', { name: 'Import tasks' })),
    ]) {
      opener.focus();
      act(() => opener.click());
      expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
      act(close);
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(document.activeElement).toBe(opener);
    }
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it('keeps Tab inside the dialog', () => {
    render(<ImportTasksDialog tasks={tasks(1)} locale="en" onClose={() => {}} onConfirm={() => {}} />);
    const cancel = screen.getByRole('button', { name: 'Cancel' });
    const confirm = screen.getByRole('button', { name: 'Import tasks' });
    confirm.focus();
    fireEvent.keyDown(confirm, { key: 'Tab' });
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(cancel, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(confirm);
  });
});
