import { useSyncExternalStore } from 'react';
import { isDarkTheme, subscribeDarkTheme } from './theme';

const getSnapshot = () => isDarkTheme();
const subscribe = (onChange: () => void) => subscribeDarkTheme(onChange);

/** True while the dark theme applies; re-renders when the system or the user's choice changes it. */
export function useDarkTheme(): boolean {
  return useSyncExternalStore(subscribe, getSnapshot, () => false);
}
