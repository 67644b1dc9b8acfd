// One parcel card: the place, the codes as copy buttons, who picked it up,
// and the pick-up (or restore) and delete buttons.

import { Check, Copy, Trash2 } from 'lucide-react';
import type { ParcelItem } from './parcelController';
import { parcelText } from './parcelTexts';

export interface ParcelCardProps {
  item: ParcelItem;
  locale: string;
  disabled: boolean;
  /** the code last copied on this card, shown as copied */
  copiedCode: string | null;
  onCopy(item: ParcelItem, code: string): void;
  onCollect(item: ParcelItem, collected: boolean): void;
  onDelete(item: ParcelItem): void;
}

export function ParcelCard({
  item,
  locale,
  disabled,
  copiedCode,
  onCopy,
  onCollect,
  onDelete,
}: ParcelCardProps) {
  const heading = item.location || item.station || item.title;
  const friend = parcelText(locale, 'friends.unknownFriend', 'Friend');
  const whose = item.shared
    ? item.own
      ? parcelText(locale, 'parcelSharing.mine', 'My parcel')
      : parcelText(locale, 'parcelSharing.owner', '{name}’s parcel', {
          name: item.shared.ownerDisplayName.trim() || friend,
        })
    : null;
  const copyLabel = parcelText(locale, 'parcel.copyCode', 'Copy pickup code');
  const collector =
    item.shared?.collected === true
      ? parcelText(locale, 'parcelSharing.collectedBy', 'Picked up by {name}', {
          name: item.shared.collectorDisplayName?.trim() || friend,
        })
      : null;
  return (
    <article className="parcel-card" aria-label={heading}>
      <div className="parcel-card-heading">
        <h2>{heading}</h2>
        {whose && <span>{whose}</span>}
      </div>
      <div className="parcel-codes">
        {item.codes.map((code) => (
          <button
            key={code}
            type="button"
            className="parcel-code"
            aria-label={`${copyLabel}: ${code}`}
            onClick={() => onCopy(item, code)}
          >
            <strong>{code}</strong>
            {copiedCode === code ? (
              <span role="status">
                <Check size={18} aria-hidden="true" /> {parcelText(locale, 'parcel.copied', 'Copied')}
              </span>
            ) : (
              <Copy size={18} aria-hidden="true" />
            )}
          </button>
        ))}
      </div>
      {item.station && item.station !== heading && <p className="cloud-muted">{item.station}</p>}
      {collector && <p className="cloud-muted">{collector}</p>}
      <div className="cloud-actions">
        {item.pendingSync ? (
          <span className="cloud-muted">{parcelText(locale, 'parcelSharing.updating', 'Syncing…')}</span>
        ) : (
          <button
            type="button"
            className={item.collected ? undefined : 'cloud-primary'}
            disabled={disabled}
            onClick={() => onCollect(item, !item.collected)}
          >
            {item.collected
              ? parcelText(locale, 'parcelSharing.restore', 'Restore to uncollected')
              : parcelText(locale, 'parcel.markPicked', 'Picked up')}
          </button>
        )}
        {item.own && (
          <button
            type="button"
            className="parcel-delete"
            aria-label={`${parcelText(locale, 'common.delete', 'Delete')} ${heading}`}
            title={parcelText(locale, 'common.delete', 'Delete')}
            disabled={disabled || item.pendingSync}
            onClick={() => onDelete(item)}
          >
            <Trash2 size={18} aria-hidden="true" />
          </button>
        )}
      </div>
    </article>
  );
}
