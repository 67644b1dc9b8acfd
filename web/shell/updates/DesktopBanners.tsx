import type { WorkspaceStore } from '../store';
import { RemoteNoticeBanner } from './RemoteNoticeBanner';
import { storeUpdateActions } from './storeActions';
import { UpdateBanner } from './UpdateBanner';
import { UpdatePanel } from './UpdatePanel';

interface Props {
  locale: string;
  store: WorkspaceStore;
}

/** The notice and update banners for the top of the today page. */
export function DesktopBanners({ locale, store }: Props) {
  const actions = storeUpdateActions(store);
  return (
    <>
      <RemoteNoticeBanner locale={locale} />
      <UpdateBanner locale={locale} {...actions} />
    </>
  );
}

/** The update row for the settings page's about block. */
export function UpdateSettings({ locale, store }: Props) {
  return <UpdatePanel locale={locale} {...storeUpdateActions(store)} />;
}
