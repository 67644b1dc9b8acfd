// Under a reply or a review card the permission switches held back: which
// setting allows the change, and a button that opens the settings there.

import { openPermissionSettings, permissionNeeded } from './copy';
import styles from './AssistantPage.module.css';

export function PermissionNotice({ locale, onOpen }: { locale: string; onOpen?: () => void }) {
  return (
    <p className={styles.permissionNotice}>
      <span>{permissionNeeded(locale)}</span>
      {onOpen ? (
        <button type="button" onClick={onOpen}>
          {openPermissionSettings(locale)}
        </button>
      ) : null}
    </p>
  );
}
