import { use, useEffect, useState, useSyncExternalStore } from 'react';
import { cloudTextsReady, cloudTextsVersion, loadCloudTexts, subscribeCloudTexts } from './translations';

/**
 * The locale a page that shows cloud texts renders with. While the requested
 * locale's texts load it keeps the locale it rendered before, as the shell
 * does for its dictionaries; a page that has rendered nothing yet suspends,
 * so its Suspense boundary shows what it shows while the page's code loads.
 */
export function useCloudTextsLocale(requested: string): string {
  useSyncExternalStore(subscribeCloudTexts, cloudTextsVersion, cloudTextsVersion);
  const ready = cloudTextsReady(requested);
  const [shown, setShown] = useState<string | null>(ready ? requested : null);
  if (ready && shown !== requested) setShown(requested);
  useEffect(() => {
    if (!ready) void loadCloudTexts(requested);
  }, [requested, ready]);
  if (ready) return requested;
  if (shown === null) use(loadCloudTexts(requested));
  return shown ?? requested;
}
