// Under a reply or a review card the permission switches held back: which
// setting allows the change, and a button that opens the settings there. Under a
// heading that already says permission is needed, only the place is named.

import { openPermissionSettings, permissionNeeded, permissionsPlace } from './copy';
import styles from './AssistantPage.module.css';

export function PermissionNotice({
  locale,
  onOpen,
  placeOnly = false,
}: {
  locale: string;
  onOpen?: () => void;
  placeOnly?: boolean;
}) {
  return (
    <p className={styles.permissionNotice}>
      <span>{placeOnly ? permissionsPlace(locale) : permissionNeeded(locale)}</span>
      {onOpen ? (
        <button type="button" onClick={onOpen}>
          {openPermissionSettings(locale)}
        </button>
      ) : null}
    </p>
  );
}
