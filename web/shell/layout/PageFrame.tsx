// i18n-zh: inline-texts
// Where a page module shows inside the main area. Its code loads on first
// use, so the frame says so while it loads, and a load that fails (a chunk
// the web view could not fetch or run) shows as a message with a retry in the
// page's place instead of taking the whole window down.

import { Component, Suspense, type ErrorInfo, type ReactNode } from 'react';
import { translate } from '../../i18n';
import { PageAttempt } from '../../lazy';
import styles from './PageFrame.module.css';
import { pick } from './texts';

/** Shown while a page's code loads; it fades in late, so a quick load shows nothing. */
export function PageLoading({ locale }: { locale: string }) {
  return (
    <div className={styles.loading} role="status">
      {pick(locale, '正在載入…', 'Loading…')}
    </div>
  );
}

interface FrameProps {
  /** the page shown; another page starts without the last one's failure */
  page: string;
  locale: string;
  children?: ReactNode;
}

interface BoundaryState {
  failed: boolean;
  page: string;
  /** grows with each retry and each change of page, so a failed load is tried again */
  attempt: number;
}

/** Catches a page that failed to load or render and offers to load it again. */
class PageBoundary extends Component<FrameProps, BoundaryState> {
  override state: BoundaryState = { failed: false, page: this.props.page, attempt: 0 };

  static getDerivedStateFromError(): Partial<BoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: FrameProps, state: BoundaryState): Partial<BoundaryState> | null {
    return props.page === state.page ? null : { failed: false, page: props.page, attempt: state.attempt + 1 };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Quillora page error', error, info.componentStack);
  }

  override render(): ReactNode {
    if (!this.state.failed)
      return <PageAttempt value={this.state.attempt}>{this.props.children}</PageAttempt>;
    const { locale } = this.props;
    return (
      <div className={`workspace-notice workspace-error ${styles.failed}`} role="alert">
        <span dir="auto">
          {pick(
            locale,
            '這一頁未能載入。請重試；若仍失敗，請重新啟動 Quillora。',
            'This page could not be loaded. Retry; if it still fails, restart Quillora.',
          )}
        </span>
        <button
          type="button"
          onClick={() => this.setState((state) => ({ failed: false, attempt: state.attempt + 1 }))}
        >
          {translate(locale, 'common.retry', 'Retry')}
        </button>
      </div>
    );
  }
}

/** A page module with its loading state and its failure message. */
export function PageFrame({ page, locale, children }: FrameProps) {
  return (
    <PageBoundary page={page} locale={locale}>
      <Suspense fallback={<PageLoading locale={locale} />}>{children}</Suspense>
    </PageBoundary>
  );
}
