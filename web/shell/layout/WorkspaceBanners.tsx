// i18n-zh: inline-texts
// The lines above the page: a save that failed (with Retry), the cloud
// attachment quota found full, the notice line with its Undo, the desktop
// banners of the today page and its entry to the parcels still waiting.

import { ChevronRight, Package } from 'lucide-react';
import { lazy, Suspense } from 'react';
import type { WorkspaceSnapshot } from '../../model/workspaceStore';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { translate } from '../../i18n';
import type { ShellPage } from './navigation';
import { NoticeLine } from './NoticeLine';
import { pick } from './texts';
import type { NoticeLineState } from './useNoticeLine';
import styles from './AppShell.module.css';

/** The today page's update and notice banners: loaded after the shell's first render. */
const DesktopBanners = lazy(() =>
  import('../updates').then((module) => ({ default: module.DesktopBanners })),
);

interface WorkspaceBannersProps {
  locale: string;
  store: WorkspaceStore;
  page: ShellPage;
  save: Pick<WorkspaceSnapshot, 'status' | 'lastError'>;
  showQuotaNotice: boolean;
  notice: NoticeLineState;
  onUndo(): Promise<string[] | null>;
  onCloseNotice(): void;
  pendingParcels: number;
  onNavigate(page: ShellPage): void;
}

export function WorkspaceBanners({
  locale,
  store,
  page,
  save,
  showQuotaNotice,
  notice,
  onUndo,
  onCloseNotice,
  pendingParcels,
  onNavigate,
}: WorkspaceBannersProps) {
  return (
    <>
      {save.status === 'error' && (
        <div className="workspace-notice workspace-error" role="alert">
          <span dir="auto">
            {pick(locale, '資料尚未保存，請重試後再離開。', 'Changes are not saved. Retry before leaving.')}
            {save.lastError && <small className={styles.hostSentence}>{save.lastError}</small>}
          </span>
          <button type="button" onClick={() => void store.flush()}>
            {translate(locale, 'common.retry', 'Retry')}
          </button>
        </div>
      )}
      {/* Kept in the page while quiet, so a quota found full mid-session is announced. */}
      <div className="workspace-notice live-idle" role="status">
        {showQuotaNotice && (
          <>
            <span dir="auto">
              {pick(
                locale,
                '雲端附件空間已滿（500 MB），新附件暫停上傳；本機原檔保留，文字資料繼續同步。',
                'Cloud attachment storage is full (500 MB). New uploads are paused; local originals stay safe and text sync continues.',
              )}
            </span>
            <button type="button" onClick={() => onNavigate('settings')}>
              {pick(locale, '前往清理', 'Manage')}
            </button>
          </>
        )}
      </div>
      <NoticeLine locale={locale} {...notice} onUndo={onUndo} onClose={onCloseNotice} />
      {page === 'today' && (
        <Suspense fallback={null}>
          <DesktopBanners locale={locale} store={store} />
        </Suspense>
      )}
      {page === 'today' && pendingParcels > 0 && (
        <button type="button" className="workspace-parcel-entry" onClick={() => onNavigate('parcels')}>
          <Package size={18} aria-hidden="true" />
          <span>
            {translate(locale, 'parcel.sectionTitle', pick(locale, '待取件', 'Parcels to pick up'))}
          </span>{' '}
          <span>
            <strong>{pendingParcels}</strong>
            <ChevronRight size={16} className="rtl-mirror" aria-hidden="true" />
          </span>
        </button>
      )}
    </>
  );
}
