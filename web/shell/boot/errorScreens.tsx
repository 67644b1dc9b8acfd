// i18n-zh: inline-texts
// The two full-window screens of boot: the read-error screen when the saved
// data cannot be read, and the boundary that replaces the window when a page
// fails to render. Both still let the user quit.

import { Component, useEffect, type ErrorInfo, type ReactNode } from 'react';
import { quitDesktop } from '../../bridge';
import { PressButton } from '../kit';
import { localeDirection } from '../../i18n';
import { pick } from '../layout/texts';
import { legacyCompanionText } from './legacyCompanionText';
import styles from './errorScreens.module.css';

function quit(): void {
  quitDesktop().catch(() => {
    // the close guard keeps the window open when the save fails; nothing to add here
  });
}

/**
 * The full-window alert both screens share; the document takes the screen's language and its
 * direction (the start-up frame may have left the last run's right-to-left direction on it).
 */
function ErrorRegion({ locale, children }: { locale: string; children: ReactNode }) {
  useEffect(() => {
    document.documentElement.lang = locale;
    document.documentElement.dir = localeDirection(locale);
  }, [locale]);
  return (
    <div className={`boot-error ${styles.screen}`} role="alert">
      <div className={styles.card}>{children}</div>
    </div>
  );
}

function QuitButton({ locale }: { locale: string }) {
  return <PressButton onClick={quit}>{pick(locale, '退出 Quillora', 'Quit Quillora')}</PressButton>;
}

/** The alert shown when stored data cannot be read; it tells the user the data was kept. */
export function ReadErrorScreen({ locale, onReload }: { locale: string; onReload?: () => void }) {
  const text = legacyCompanionText(locale);
  return (
    <ErrorRegion locale={locale}>
      <h1 dir="auto">{text('readError')}</h1>
      <p dir="auto">{text('readErrorBody')}</p>
      <div className={styles.actions}>
        <PressButton className={styles.primary} onClick={onReload ?? (() => window.location.reload())}>
          {text('reload')}
        </PressButton>
        <QuitButton locale={locale} />
      </div>
    </ErrorRegion>
  );
}

interface BoundaryProps {
  locale: string;
  onReload: () => void;
  children?: ReactNode;
}

/** Catches rendering failures of everything inside it and shows the render-error screen until reload. */
export class RenderErrorBoundary extends Component<BoundaryProps, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Quillora render error', error, info.componentStack);
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const { locale, onReload } = this.props;
    return (
      <ErrorRegion locale={locale}>
        <h1 dir="auto">{pick(locale, '畫面發生錯誤', 'Something went wrong')}</h1>
        <p dir="auto">
          {pick(
            locale,
            '重新載入畫面即可繼續使用，已保存的任務不受影響。',
            'Reload to continue. Saved tasks are not affected.',
          )}
        </p>
        <div className={styles.actions}>
          <PressButton className={styles.primary} onClick={onReload}>
            {pick(locale, '重新載入', 'Reload')}
          </PressButton>
          <QuitButton locale={locale} />
        </div>
      </ErrorRegion>
    );
  }
}
