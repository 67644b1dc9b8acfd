// Choosing the friends who always receive the user's open parcels.

import type { ParcelFriend } from './parcelFriends';
import { parcelText } from './parcelTexts';

export interface ParcelSharingFormProps {
  locale: string;
  friends: readonly ParcelFriend[];
  selected: ReadonlySet<string>;
  recipientIds: readonly string[];
  pendingRecipientIds: readonly string[];
  loaded: boolean;
  disabled: boolean;
  onToggle(id: string): void;
  onCancel(): void;
  onSave(): void;
}

export function ParcelSharingForm(props: ParcelSharingFormProps) {
  const { locale, friends, selected, recipientIds, pendingRecipientIds, loaded, disabled } = props;
  const title = parcelText(locale, 'parcelSharing.title', 'Always share with friends');
  const friendName = parcelText(locale, 'friends.unknownFriend', 'Friend');
  return (
    <form
      className="parcel-sharing"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSave();
      }}
    >
      <fieldset>
        <legend>{title}</legend>
        <p className="cloud-muted">
          {parcelText(
            locale,
            'parcelSharing.hint',
            'Friends you choose can see your pickup codes and addresses and mark parcels as picked up.',
          )}
        </p>
        {friends.length === 0 ? (
          <p>{parcelText(locale, 'parcelSharing.noFriends', 'Add a friend to pick up parcels together.')}</p>
        ) : (
          friends.map((friend) => {
            const state = recipientIds.includes(friend.id)
              ? parcelText(locale, 'parcelSharing.sharingActive', 'Sharing active')
              : pendingRecipientIds.includes(friend.id)
                ? parcelText(locale, 'parcelSharing.waitingConsent', 'Waiting for approval')
                : null;
            return (
              <label key={friend.id} className="parcel-recipient">
                <input
                  type="checkbox"
                  checked={selected.has(friend.id)}
                  disabled={disabled}
                  onChange={() => props.onToggle(friend.id)}
                />
                <span style={{ color: 'var(--ink)', fontWeight: 500 }}>
                  {friend.name || friendName}
                  {state && (
                    <span className="cloud-muted" style={{ fontWeight: 400 }}>
                      {' '}
                      · {state}
                    </span>
                  )}
                </span>
              </label>
            );
          })
        )}
      </fieldset>
      <div className="cloud-actions">
        <button type="button" onClick={props.onCancel}>
          {parcelText(locale, 'common.cancel', 'Cancel')}
        </button>
        <button type="submit" className="cloud-primary" disabled={disabled || !loaded}>
          {parcelText(locale, 'parcelSharing.save', 'Save sharing')}
        </button>
      </div>
    </form>
  );
}
