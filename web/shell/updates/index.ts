// Notices and updates from the maker's download site: the notice banner, the
// update banner and the settings panel, the checks behind them and the host's
// in-app install.
//
// The app shell shows them with
//   <DesktopBanners locale={locale} store={store} />     at the top of the today page
//   <UpdateSettings locale={locale} store={store} />     in the settings page's about block

export { DesktopBanners, UpdateSettings } from './DesktopBanners';
export { RemoteNoticeBanner } from './RemoteNoticeBanner';
export { UpdateBanner, type UpdateViewProps } from './UpdateBanner';
export { UpdatePanel } from './UpdatePanel';
export { useUpdateState } from './useUpdateState';
export { storeUpdateActions } from './storeActions';
export { createUpdateServices, UpdateServicesContext, type UpdateServices } from './services';
export type { UpdateState } from './updateStore';
