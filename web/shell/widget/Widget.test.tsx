// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { WidgetItem, WidgetSummary } from '../payloads';
import { FakeHost } from '../../testing';
import { Widget } from './Widget';

const labels = {
  open: 'Open Quillora',
  add: 'New task',
  hide: 'Hide widget',
  complete: 'Complete',
  empty: 'Nothing planned',
  allDone: 'All done today',
  overdue: 'Overdue',
  focus: 'Focus timer',
};

const item = (title: string, over: Partial<WidgetItem> = {}): WidgetItem => ({
  key: `${title}:`,
  taskId: title,
  title,
  time: '',
  overdue: false,
  canToggle: true,
  ...over,
});

function summaryOf(over: Partial<WidgetSummary> = {}): WidgetSummary {
  return {
    locale: 'en',
    dir: 'ltr',
    theme: 'light',
    date: 'Fri, March 14',
    items: [item('Dentist', { time: '9:00 AM' })],
    more: 0,
    done: 0,
    focus: null,
    labels,
    ...over,
  };
}

let host: FakeHost;

beforeEach(() => {
  host = new FakeHost();
  host.windowLabel = 'widget';
  window.__QUILLORA_HOST__ = host;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__QUILLORA_HOST__;
  for (const name of ['lang', 'dir', 'data-theme']) document.documentElement.removeAttribute(name);
});

/** Lets the fake host confirm listeners and answer commands. */
async function settle(ms = 0) {
  await act(async () => {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(ms);
    else await new Promise((resolve) => setTimeout(resolve, ms));
  });
}

async function renderWidget(initial: WidgetSummary | null = null) {
  host.answer('read_desktop_widget', () => initial);
  const view = render(<Widget />);
  await settle();
  return view;
}

const actions = () =>
  host.calls.filter((c) => c.command === 'desktop_widget_action').map((c) => c.args.action);
const emit = (summary: unknown) => act(() => host.emit('desktop-widget-state', summary));

describe('widget start-up', () => {
  it('shows only the title and the open button before any summary', async () => {
    host.fail('read_desktop_widget', 'Command read_desktop_widget not allowed by ACL');
    render(<Widget />);
    await settle();
    expect(screen.getByRole('main', { name: 'Quillora' })).toBeTruthy();
    expect(screen.getByRole('heading').textContent).toBe('Quillora');
    expect(screen.getAllByRole('button').map((b) => b.getAttribute('aria-label'))).toEqual(['Quillora']);
    // An event after a failed read still fills the page.
    await emit(summaryOf());
    expect(screen.getByRole('heading').textContent).toBe('Fri, March 14');
  });

  it('shows the last published summary read at start', async () => {
    await renderWidget(summaryOf());
    expect(screen.getByRole('heading').textContent).toBe('Fri, March 14');
    expect(screen.getByRole('checkbox', { name: 'Complete: Dentist' })).toBeTruthy();
    // The read is asked only once the subscription is in place.
    expect(host.commands().indexOf('read_desktop_widget')).toBeGreaterThanOrEqual(0);
    expect(host.listenerCount('desktop-widget-state')).toBe(1);
  });

  it('drops the answer of the read when an event arrived first', async () => {
    let answer!: (value: unknown) => void;
    host.answer('read_desktop_widget', () => new Promise((resolve) => (answer = resolve)));
    render(<Widget />);
    await settle();
    await emit(summaryOf({ date: 'Newer' }));
    await act(async () => answer(summaryOf({ date: 'Older' })));
    expect(screen.getByRole('heading').textContent).toBe('Newer');
  });

  it('removes a listener confirmed after the page went away, and never reads', async () => {
    host.holdListens = true;
    const view = render(<Widget />);
    view.unmount();
    host.releaseListens();
    await settle();
    await settle();
    expect(host.unlistened.map((u) => u.event)).toContain('desktop-widget-state');
    expect(host.listenerCount('desktop-widget-state')).toBe(0);
    expect(host.commands()).not.toContain('read_desktop_widget');
  });

  it('ignores payloads that are no summary and reads damaged members tolerantly', async () => {
    await renderWidget(summaryOf());
    await emit('not a summary');
    expect(screen.getByRole('heading').textContent).toBe('Fri, March 14');
    await emit({ date: 'Partial', items: [{ key: 'k' }, 42, item('Kept'), item('Kept')], more: -3, labels });
    expect(screen.getByRole('heading').textContent).toBe('Partial');
    expect(screen.getAllByRole('checkbox').map((c) => c.getAttribute('aria-label'))).toEqual([
      'Complete: Kept',
    ]);
    expect(screen.queryByText(/^\+/)).toBeNull();
  });

  it('applies the locale, direction and theme of each summary to the document', async () => {
    await renderWidget(summaryOf({ locale: 'ar', dir: 'rtl', theme: 'dark' }));
    const root = document.documentElement;
    expect([root.lang, root.dir, root.dataset.theme]).toEqual(['ar', 'rtl', 'dark']);
    await emit(summaryOf({ locale: 'zh-TW', dir: 'ltr', theme: 'system' }));
    expect([root.lang, root.dir, root.dataset.theme]).toEqual(['zh-TW', 'ltr', 'system']);
  });
});

describe('widget content and actions', () => {
  it('sends new, open and hide from the header, and open with the task from a title', async () => {
    await renderWidget(
      summaryOf({
        items: [
          item('Dentist'),
          item('Stretch', { key: 'a1::2025-03-14:2025-03-14', taskId: 'a1', date: '2025-03-14' }),
        ],
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'New task' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open Quillora' }));
    fireEvent.click(screen.getByRole('button', { name: 'Hide widget' }));
    fireEvent.click(screen.getByRole('button', { name: 'Dentist' }));
    fireEvent.click(screen.getByRole('button', { name: 'Stretch' }));
    await settle();
    expect(actions()).toEqual([
      { kind: 'new' },
      { kind: 'open' },
      { kind: 'hide' },
      { kind: 'open', taskId: 'Dentist', date: null },
      { kind: 'open', taskId: 'a1', date: '2025-03-14' },
    ]);
  });

  it('ignores a failed action', async () => {
    host.fail('desktop_widget_action', 'Quillora did not respond.');
    await renderWidget(summaryOf());
    fireEvent.click(screen.getByRole('button', { name: 'Open Quillora' }));
    await settle();
    expect(screen.getByRole('heading').textContent).toBe('Fri, March 14');
  });

  it('shows the time, the overdue mark and "+N" for the rest', async () => {
    const items = [
      item('Late', { overdue: true, time: '8:00 AM' }),
      item('Timed', { time: '9:30 AM' }),
      ...['A', 'B', 'C', 'D', 'E'].map((t) => item(t)),
    ];
    await renderWidget(summaryOf({ items, more: 4 }));
    const rows = screen.getAllByRole('listitem');
    expect(rows).toHaveLength(8);
    const late = within(rows[0]).getByText('Overdue');
    expect(late.className).toBe('desktop-widget-time is-overdue');
    expect(within(rows[0]).queryByText('8:00 AM')).toBeNull();
    expect(within(rows[1]).getByText('9:30 AM').className).toBe('desktop-widget-time');
    expect(rows[2].querySelector('.desktop-widget-time')).toBeNull();
    const more = screen.getByRole('button', { name: 'Open Quillora (+4)' });
    expect(more.textContent).toBe('+4');
    expect(rows[7].className).toBe('desktop-widget-more');
    fireEvent.click(more);
    await settle();
    expect(actions()).toEqual([{ kind: 'open' }]);
  });

  it.each([
    [0, 'Nothing planned', false],
    [2, 'All done today', true],
  ])('without items and %i done shows "%s"', async (done, text, icon) => {
    await renderWidget(summaryOf({ items: [], done }));
    const empty = screen.getByText(text);
    expect(empty.className).toBe('desktop-widget-empty');
    expect(empty.querySelector('svg') !== null).toBe(icon);
    expect(screen.queryByRole('list')).toBeNull();
  });

  it('keeps a disabled check from being ticked while its title still opens the task', async () => {
    await renderWidget(summaryOf({ items: [item('Shared', { canToggle: false })] }));
    vi.useFakeTimers();
    const check = screen.getByRole('checkbox', { name: 'Complete: Shared' }) as HTMLButtonElement;
    expect(check.disabled).toBe(true);
    fireEvent.click(check);
    await settle(1_000);
    expect(check.getAttribute('aria-checked')).toBe('false');
    fireEvent.click(screen.getByRole('button', { name: 'Shared' }));
    await settle();
    expect(actions()).toEqual([{ kind: 'open', taskId: 'Shared', date: null }]);
  });

  it('suppresses the context menu', async () => {
    await renderWidget(summaryOf());
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    screen.getByRole('heading').dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});

describe('ticking a row', () => {
  const occurrence = item('Stretch', { key: 'a1::2025-03-14:2025-03-14', taskId: 'a1', date: '2025-03-14' });

  async function ready(items: WidgetItem[] = [item('Dentist'), occurrence]) {
    await renderWidget(summaryOf({ items }));
    vi.useFakeTimers();
  }
  const check = (title: string) => screen.getByRole('checkbox', { name: `Complete: ${title}` });
  const row = (title: string) => check(title).closest('li')!;

  it('checks at once and sends one toggle 450 ms later, with the day or null', async () => {
    await ready();
    fireEvent.click(check('Dentist'));
    fireEvent.click(check('Stretch'));
    expect(check('Dentist').getAttribute('aria-checked')).toBe('true');
    expect(row('Dentist').className).toBe('desktop-widget-row is-done');
    expect(check('Dentist').querySelector('svg')).not.toBeNull();
    await settle(449);
    expect(actions()).toEqual([]);
    await settle(1);
    expect(actions()).toEqual([
      { kind: 'toggle', taskId: 'Dentist', date: null },
      { kind: 'toggle', taskId: 'a1', date: '2025-03-14' },
    ]);
    // Sent: the row stays checked until the next summary.
    await settle(5_000);
    expect(check('Dentist').getAttribute('aria-checked')).toBe('true');
  });

  it('takes the tick back on a second click within 450 ms, sending nothing', async () => {
    await ready();
    fireEvent.click(check('Dentist'));
    await settle(300);
    fireEvent.click(check('Dentist'));
    expect(check('Dentist').getAttribute('aria-checked')).toBe('false');
    await settle(1_000);
    expect(actions()).toEqual([]);
  });

  it('unchecks the row when the toggle cannot be sent', async () => {
    host.fail('desktop_widget_action', 'Quillora did not respond.');
    await ready();
    fireEvent.click(check('Dentist'));
    await settle(450);
    expect(actions()).toHaveLength(1);
    expect(check('Dentist').getAttribute('aria-checked')).toBe('false');
  });

  it('on a new summary keeps waiting ticks and drops the ones already sent', async () => {
    await ready();
    fireEvent.click(check('Dentist'));
    await settle(450);
    fireEvent.click(check('Stretch'));
    // The main window found nothing to change (the task was gone) and published the same summary again.
    await emit(summaryOf({ items: [item('Dentist'), occurrence] }));
    expect(check('Dentist').getAttribute('aria-checked')).toBe('false');
    expect(check('Stretch').getAttribute('aria-checked')).toBe('true');
    await settle(450);
    expect(actions()).toEqual([
      { kind: 'toggle', taskId: 'Dentist', date: null },
      { kind: 'toggle', taskId: 'a1', date: '2025-03-14' },
    ]);
  });

  it('sends nothing after the page went away', async () => {
    await ready();
    fireEvent.click(check('Dentist'));
    cleanup();
    await settle(1_000);
    expect(actions()).toEqual([]);
  });
});

describe('focus countdown', () => {
  it('shows a paused timer unchanged', async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    await renderWidget(summaryOf({ focus: { title: 'Write', endsAt: null, remainingMs: 90_000 } }));
    const focus = screen.getByRole('button', { name: 'Focus timer: Write' });
    expect(focus.textContent).toBe('Write01:30');
    await settle(5_000);
    expect(focus.textContent).toBe('Write01:30');
    fireEvent.click(focus);
    await settle();
    expect(actions()).toEqual([{ kind: 'open' }]);
  });

  it('counts a running timer down every second and marks it expired at its end', async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    await renderWidget(summaryOf({ focus: { title: '', endsAt: 1_003_000, remainingMs: 0 } }));
    const focus = screen.getByRole('button', { name: 'Focus timer:' });
    expect(focus.className).toBe('desktop-widget-focus');
    expect(focus.textContent).toBe('Focus timer00:03');
    await settle(1_000);
    expect(focus.textContent).toBe('Focus timer00:02');
    await settle(2_000);
    expect(focus.textContent).toBe('Focus timer00:00');
    expect(focus.className).toBe('desktop-widget-focus is-expired');
  });
});

describe('window size and dragging', () => {
  let height = 0;
  let observed: (() => void) | null = null;
  beforeEach(() => {
    height = 0;
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: () => void) {
          observed = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(
      () => ({ height, width: 300 }) as DOMRect,
    );
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  const sizes = () => host.calls.filter((c) => c.command === 'plugin:window|set_size').map((c) => c.args);

  it('fits the window to the content, rounding up and never setting the same height twice', async () => {
    await renderWidget(summaryOf());
    expect(sizes()).toEqual([]);
    for (const next of [120.2, 120.9, 161, 0, 161, 203.5]) {
      height = next;
      act(() => observed!());
    }
    expect(sizes()).toEqual([
      { width: 300, height: 121 },
      { width: 300, height: 161 },
      { width: 300, height: 204 },
    ]);
  });

  it('keeps working when a resize fails', async () => {
    host.fail('plugin:window|set_size', 'not allowed');
    await renderWidget(summaryOf());
    height = 90;
    act(() => observed!());
    await settle();
    height = 100;
    act(() => observed!());
    expect(sizes()).toHaveLength(2);
  });

  it('drags from the header but not from its buttons or with another button', async () => {
    await renderWidget(summaryOf());
    fireEvent.mouseDown(screen.getByRole('heading'), { button: 0 });
    fireEvent.mouseDown(screen.getByRole('button', { name: 'New task' }), { button: 0 });
    fireEvent.mouseDown(screen.getByRole('heading'), { button: 2 });
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Dentist' }), { button: 0 });
    expect(host.commands().filter((c) => c === 'plugin:window|start_dragging')).toHaveLength(1);
  });
});
