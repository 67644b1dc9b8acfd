// Parcel pickup codes: the message parser, the parcel controller (parcel
// tasks, pickup, archiving, sharing with friends) and the parcels page.

export { parseParcelMessage, CODES_PER_ENTRY, type ParcelEntry } from './parcelParser';
export { parcelCodeKey } from './parcelText';
export { sameParcelPlace } from './parcelPlace';
export {
  createParcelController,
  type ParcelController,
  type ParcelControllerCloud,
  type ParcelControllerOptions,
  type ParcelItem,
  type ParcelSnapshot,
} from './parcelController';
export {
  parcelCodesOf,
  parcelCollectedDay,
  parcelPlaceOf,
  parcelFingerprint,
  patchedPendingParcels,
  pendingParcelCodeCount,
  type PendingParcels,
  readParcelLedger,
  type ParcelLedger,
  type ParcelLedgerEntry,
} from './parcelLedger';
export { parcelTransport, type ParcelCall, type ParcelCloud } from './parcelTransport';
export type { SharedParcel, IncomingParcelShare } from './sharedParcel';
export { ParcelsPage, type ParcelsPageProps } from './ParcelsPage';
export { ParcelsPageModule, type ParcelsPageModuleProps } from './ParcelsPageModule';
