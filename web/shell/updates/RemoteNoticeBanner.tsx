import { Info, X } from 'lucide-react';
import { useEffect, useSyncExternalStore } from 'react';
import { translate } from '../../i18n';
import { useNow } from '../store';
import { detectPlatform } from './deps';
import { noticeTextFor } from './notice';
import { useUpdateServices } from './services';

/** The maker's current notice at the top of the today page; nothing outside the desktop host. */
export function RemoteNoticeBanner({ locale }: { locale: string }) {
  const { deps, notices } = useUpdateServices();
  const state = useSyncExternalStore(notices.subscribe, notices.getState, notices.getState);
  const now = useNow();
  const desktop = deps.isDesktop();

  useEffect(() => {
    if (!desktop) return;
    notices.loadDismissed();
    const refresh = () => void notices.refreshNotice();
    refresh();
    window.addEventListener('focus', refresh);
    document.addEventListener('visibilitychange', refresh);
    return () => {
      window.removeEventListener('focus', refresh);
      document.removeEventListener('visibilitychange', refresh);
    };
  }, [desktop, notices]);

  if (!desktop) return null;
  const notice = state.notice;
  const text = noticeTextFor(notice, locale, state.dismissed, now, detectPlatform(deps) ?? 'windows');
  if (notice === null || text === null) return null;
  return (
    <aside className={`desktop-remote-notice is-${notice.level}`} role="status">
      <Info size={20} aria-hidden="true" />
      <p>
        <bdi>{text}</bdi>
      </p>
      {notice.dismissible && (
        <button
          type="button"
          aria-label={translate(locale, 'voiceUi.dismissA11y', 'Dismiss')}
          onClick={() => notices.dismiss(notice.id)}
        >
          <X size={18} aria-hidden="true" />
        </button>
      )}
    </aside>
  );
}
