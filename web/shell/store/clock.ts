// One clock per page. Every countdown and every date-dependent view reads the
// time from here, so a page runs a single timer: once a second while any view
// counts down to a future deadline, else once a minute, and at once whenever
// the window gains focus or becomes visible.

import { useCallback, useSyncExternalStore } from 'react';
import { localDayKeyOfTime, type DayKey } from '../../model/dayKey';

const COUNTDOWN_TICK_MS = 1_000;
const IDLE_TICK_MS = 60_000;

interface Subscriber {
  notify: () => void;
  deadline: number | null;
}

let now = Date.now();
const subscribers = new Set<Subscriber>();
let timer: ReturnType<typeof setTimeout> | undefined;

function counting(): boolean {
  for (const { deadline } of subscribers) {
    if (deadline !== null && deadline > now) return true;
  }
  return false;
}

function schedule(): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
  if (subscribers.size === 0) return;
  timer = setTimeout(update, counting() ? COUNTDOWN_TICK_MS : IDLE_TICK_MS);
}

function update(): void {
  now = Date.now();
  for (const subscriber of [...subscribers]) subscriber.notify();
  schedule();
}

function addWakeListeners(): void {
  if (typeof window !== 'undefined') window.addEventListener('focus', update);
  if (typeof document !== 'undefined') document.addEventListener('visibilitychange', update);
}

function removeWakeListeners(): void {
  if (typeof window !== 'undefined') window.removeEventListener('focus', update);
  if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', update);
}

function subscribe(notify: () => void, deadline: number | null): () => void {
  const subscriber: Subscriber = { notify, deadline };
  subscribers.add(subscriber);
  if (subscribers.size === 1) addWakeListeners();
  update();
  return () => {
    if (!subscribers.delete(subscriber)) return;
    if (subscribers.size === 0) removeWakeListeners();
    schedule();
  };
}

function getNow(): number {
  return now;
}

/**
 * The page clock's current time in epoch milliseconds. A caller with a
 * deadline in the future makes the clock tick every second until it passes.
 */
export function useNow(deadline: number | null = null): number {
  const subscribeWithDeadline = useCallback((notify: () => void) => subscribe(notify, deadline), [deadline]);
  return useSyncExternalStore(subscribeWithDeadline, getNow, getNow);
}

const subscribeIdle = (notify: () => void) => subscribe(notify, null);
let todayAt = Number.NaN;
let today: DayKey = '';
function getToday(): DayKey {
  if (todayAt !== now) {
    todayAt = now;
    today = localDayKeyOfTime(now);
  }
  return today;
}

/**
 * The local day of the page clock's time. A view that shows only the day renders again when the
 * day changes, not on every tick, nor when another view starts using the clock.
 */
export function useToday(): DayKey {
  return useSyncExternalStore(subscribeIdle, getToday, getToday);
}

const twoDigits = (value: number) => String(value).padStart(2, '0');

/** The text of a countdown: "04:09", or "1:02:03" from one hour up. */
export function formatDuration(ms: number): string {
  if (typeof ms !== 'number' || !Number.isFinite(ms) || ms <= 0) return '00:00';
  const seconds = Math.floor(ms / 1000);
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = seconds % 60;
  if (hours === 0) return `${twoDigits(minutes)}:${twoDigits(rest)}`;
  return `${hours}:${twoDigits(minutes)}:${twoDigits(rest)}`;
}
