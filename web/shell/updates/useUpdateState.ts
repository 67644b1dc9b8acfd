import { useEffect, useSyncExternalStore } from 'react';
import { useUpdateServices } from './services';
import { CHECK_INTERVAL_MS, type UpdateState } from './updateStore';

/**
 * The page's update state. While a view using it is shown, updates are
 * checked when it appears, when the window gains focus, when the page's
 * visibility changes and hourly; the 6-hour and 30-minute rules of the check
 * limit the real requests.
 */
export function useUpdateState(): UpdateState {
  const { updates } = useUpdateServices();
  const state = useSyncExternalStore(updates.subscribe, updates.getState, updates.getState);
  useEffect(() => {
    let shown = true;
    let stop = () => {};
    void updates.detect().then(() => {
      if (!shown || !updates.getState().platform) return;
      updates.loadSnooze();
      const check = () => void updates.checkForUpdates();
      check();
      window.addEventListener('focus', check);
      document.addEventListener('visibilitychange', check);
      const hourly = setInterval(check, CHECK_INTERVAL_MS);
      stop = () => {
        window.removeEventListener('focus', check);
        document.removeEventListener('visibilitychange', check);
        clearInterval(hourly);
      };
    });
    return () => {
      shown = false;
      stop();
    };
  }, [updates]);
  return state;
}
