// The parcel ledger's count of pickup codes still waiting, for the today page's
// parcel entry: loaded on its own, without the parcels page's parser,
// controller and screens.

export { patchedPendingParcels, type PendingParcels } from '../parcelLedger';
