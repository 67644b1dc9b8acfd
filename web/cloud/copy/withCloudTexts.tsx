import type { ComponentType, FunctionComponent } from 'react';
import { retryingLazy } from '../../lazy';
import { cloudTextsReady, loadCloudTexts } from './translations';
import { useCloudTextsLocale } from './useCloudTextsLocale';

/**
 * A lazily loaded page that shows cloud texts: its code and its locale's cloud
 * texts are fetched side by side, and the page renders with a locale only once
 * that locale's texts are present, so no text shows in English first.
 */
export function withCloudTexts<P extends { locale: string }>(
  load: () => Promise<ComponentType<P>>,
): FunctionComponent<P> {
  // A failed load is tried again when the page's error boundary retries.
  const Page = retryingLazy(load);
  function CloudTextsPage(props: P) {
    if (!cloudTextsReady(props.locale)) {
      // Start the page's code beside its texts; the module loader fetches it once, and a
      // failure reaches the error boundary through the lazy page itself.
      void load().catch(() => undefined);
      void loadCloudTexts(props.locale);
    }
    const locale = useCloudTextsLocale(props.locale);
    return <Page {...props} locale={locale} />;
  }
  return CloudTextsPage;
}
