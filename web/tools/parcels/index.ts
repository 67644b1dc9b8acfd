// The parcel message parser: pickup codes, stations and addresses from pasted courier messages.

export { parseParcelMessage, CODES_PER_ENTRY, type ParcelEntry } from './parcelParser';
export { parcelCodeKey } from './parcelText';
export { sameParcelPlace } from './parcelPlace';
