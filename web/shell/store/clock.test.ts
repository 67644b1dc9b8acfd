// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type ClockModule = typeof import('./clock');

const START = Date.UTC(2025, 0, 6, 9, 0, 0);

// Each test gets a fresh page clock, as each page loads its own copy.
async function loadClock(): Promise<ClockModule> {
  vi.resetModules();
  return import('./clock');
}

describe('formatDuration', () => {
  it.each([
    [0, '00:00'],
    [-5, '00:00'],
    [Number.NaN, '00:00'],
    [Number.POSITIVE_INFINITY, '00:00'],
    ['90000' as unknown as number, '00:00'],
    [999, '00:00'],
    [59_999, '00:59'],
    [249_000, '04:09'],
    [3_599_999, '59:59'],
    [3_600_000, '1:00:00'],
    [3_723_000, '1:02:03'],
    [36_000_000, '10:00:00'],
  ])('formats %s ms as %s', async (ms, text) => {
    const { formatDuration } = await loadClock();
    expect(formatDuration(ms)).toBe(text);
  });
});

describe('useNow', () => {
  let clock: ClockModule;

  beforeEach(async () => {
    vi.useFakeTimers();
    vi.setSystemTime(START);
    clock = await loadClock();
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('ticks every second while a countdown runs, then every minute', () => {
    const deadline = START + 60_000;
    const countdown = renderHook(() => clock.useNow(deadline));
    const banner = renderHook(() => clock.useNow());
    expect(countdown.result.current).toBe(START);
    expect(banner.result.current).toBe(START);

    act(() => vi.advanceTimersByTime(1_000));
    expect(countdown.result.current).toBe(START + 1_000);
    expect(banner.result.current).toBe(START + 1_000);

    act(() => vi.advanceTimersByTime(59_000));
    expect(countdown.result.current).toBe(deadline);

    // The deadline is no longer ahead: the next tick is a minute away.
    act(() => vi.advanceTimersByTime(59_999));
    expect(countdown.result.current).toBe(deadline);
    expect(banner.result.current).toBe(deadline);
    act(() => vi.advanceTimersByTime(1));
    expect(banner.result.current).toBe(deadline + 60_000);
    expect(vi.getTimerCount()).toBe(1);

    countdown.unmount();
    banner.unmount();
  });

  it('ticks every minute without a future deadline', () => {
    const view = renderHook(() => clock.useNow(START - 1));
    act(() => vi.advanceTimersByTime(59_999));
    expect(view.result.current).toBe(START);
    act(() => vi.advanceTimersByTime(1));
    expect(view.result.current).toBe(START + 60_000);
    view.unmount();
  });

  it('starts counting every second when a view is given a new deadline', () => {
    const view = renderHook(({ deadline }) => clock.useNow(deadline), {
      initialProps: { deadline: null as number | null },
    });
    act(() => vi.advanceTimersByTime(5_000));
    expect(view.result.current).toBe(START);

    view.rerender({ deadline: START + 30_000 });
    act(() => vi.advanceTimersByTime(1_000));
    expect(view.result.current).toBe(START + 6_000);
    view.unmount();
  });

  it('updates on focus and on visibility changes', () => {
    const view = renderHook(() => clock.useNow());
    vi.setSystemTime(START + 12_345);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    expect(view.result.current).toBe(START + 12_345);

    vi.setSystemTime(START + 20_000);
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(view.result.current).toBe(START + 20_000);
    view.unmount();
  });

  it('stops its timer and listeners with the last subscriber and restarts with the next', () => {
    const removeWindow = vi.spyOn(window, 'removeEventListener');
    const removeDocument = vi.spyOn(document, 'removeEventListener');
    const first = renderHook(() => clock.useNow(START + 10_000));
    const second = renderHook(() => clock.useNow());
    first.unmount();
    expect(vi.getTimerCount()).toBe(1);
    expect(removeWindow).not.toHaveBeenCalledWith('focus', expect.anything());

    second.unmount();
    expect(vi.getTimerCount()).toBe(0);
    expect(removeWindow).toHaveBeenCalledWith('focus', expect.any(Function));
    expect(removeDocument).toHaveBeenCalledWith('visibilitychange', expect.any(Function));

    // Nothing listens any more: time passes unseen until someone subscribes.
    vi.setSystemTime(START + 500_000);
    const next = renderHook(() => clock.useNow());
    expect(next.result.current).toBe(START + 500_000);
    expect(vi.getTimerCount()).toBe(1);
    vi.setSystemTime(START + 600_000);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    expect(next.result.current).toBe(START + 600_000);
    next.unmount();
  });
});

describe('useToday', () => {
  let clock: ClockModule;

  beforeEach(async () => {
    vi.useFakeTimers();
    // 23:58 local time: the second minute tick crosses midnight.
    vi.setSystemTime(new Date(2025, 0, 6, 23, 58));
    clock = await loadClock();
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  it('renders again when the day changes, not on ticks within it nor when another view subscribes', () => {
    let renders = 0;
    const day = renderHook(() => {
      renders += 1;
      return clock.useToday();
    });
    expect(day.result.current).toBe('2025-01-06');
    expect(renders).toBe(1);

    // Another view starting on the clock refreshes the time for everyone; the day is the same.
    vi.setSystemTime(new Date(2025, 0, 6, 23, 58, 30));
    const other = renderHook(() => clock.useNow());
    act(() => vi.advanceTimersByTime(60_000));
    expect(other.result.current).toBe(new Date(2025, 0, 6, 23, 59, 30).getTime());
    expect(renders).toBe(1);

    act(() => vi.advanceTimersByTime(60_000));
    expect(day.result.current).toBe('2025-01-07');
    expect(renders).toBe(2);
    other.unmount();
    day.unmount();
  });
});
