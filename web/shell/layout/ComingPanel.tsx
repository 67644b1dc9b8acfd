// i18n-zh: inline-texts
// What a page shows until its own module is part of the program.

import { MascotImage } from '../kit';
import styles from './ComingPanel.module.css';
import { pick } from './texts';

export function ComingPanel({ locale, title }: { locale: string; title: string }) {
  return (
    <section className={`cloud-panel cloud-page ${styles.coming}`} aria-labelledby="coming-heading">
      <h2 className="page-heading" id="coming-heading">
        {title}
      </h2>
      <div className="cloud-empty">
        <MascotImage mood="thinking" />
        <p>{pick(locale, '這個頁面即將推出。', 'This page is coming soon.')}</p>
      </div>
    </section>
  );
}
