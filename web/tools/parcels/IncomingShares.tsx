// Sharing requests from friends: accept or decline a pending one, stop an
// accepted one.

import type { IncomingParcelShare } from './sharedParcel';
import { parcelText } from './parcelTexts';

export interface IncomingSharesProps {
  locale: string;
  shares: readonly IncomingParcelShare[];
  disabled: boolean;
  onRespond(id: string, accept: boolean): void;
}

export function IncomingShares({ locale, shares, disabled, onRespond }: IncomingSharesProps) {
  const friend = parcelText(locale, 'friends.unknownFriend', 'Friend');
  return (
    <section
      className="parcel-sharing"
      aria-labelledby="parcel-incoming-heading"
      style={{ display: 'flex', flexDirection: 'column', gap: 14 }}
    >
      <h3 id="parcel-incoming-heading">
        {parcelText(locale, 'parcelSharing.incomingTitle', 'Received sharing')}
      </h3>
      {shares.map((share) => {
        const name = share.ownerDisplayName.trim() || friend;
        return share.status === 'pending' ? (
          <div key={share.id} style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
            <strong>{name}</strong>
            <p>
              {parcelText(
                locale,
                'parcelSharing.receiveConsent',
                'Accept to receive {name}’s current and future pickup codes and addresses, and mark parcels as picked up or restore them. Your own codes will not be shared with them.',
                { name },
              )}
            </p>
            <div className="cloud-actions">
              <button
                type="button"
                className="cloud-primary"
                disabled={disabled}
                onClick={() => onRespond(share.id, true)}
              >
                {parcelText(locale, 'parcelSharing.accept', 'Accept')}
              </button>
              <button type="button" disabled={disabled} onClick={() => onRespond(share.id, false)}>
                {parcelText(locale, 'parcelSharing.decline', 'Decline')}
              </button>
            </div>
          </div>
        ) : (
          <div key={share.id} className="parcel-recipient">
            <strong>{name}</strong>
            <span className="cloud-muted">
              {parcelText(locale, 'parcelSharing.sharingActive', 'Sharing active')}
            </span>
            <button type="button" disabled={disabled} onClick={() => onRespond(share.id, false)}>
              {parcelText(locale, 'parcelSharing.stopReceiving', 'Stop receiving')}
            </button>
          </div>
        );
      })}
    </section>
  );
}
