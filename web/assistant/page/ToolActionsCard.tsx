import { copy } from './copy';
import styles from './AssistantPage.module.css';
import type { ToolActions } from './useToolActions';

interface ToolActionsCardProps {
  tools: ToolActions;
  locale: string;
  busy: boolean;
  /** signed in, with consent */
  allowed: boolean;
}

/** The records a reply proposes for the other pages, applied all at once or discarded. */
export function ToolActionsCard({ tools, locale, busy, allowed }: ToolActionsCardProps) {
  if (tools.actions.length === 0) return null;
  return (
    <section className="cloud-review" aria-label={`${copy(locale, 'confirmActions')} (tools)`}>
      <h3>{copy(locale, 'confirmActions')}</h3>
      <ul className={styles.reviewList}>
        {tools.actions.map((action, index) => (
          <li key={index}>
            {action.type}
            {typeof action.payload.title === 'string' && action.payload.title !== ''
              ? ` · ${action.payload.title}`
              : ''}
          </li>
        ))}
      </ul>
      <div className="cloud-actions">
        <button type="button" onClick={tools.discard}>
          {copy(locale, 'discard')}
        </button>
        <button type="button" className="cloud-primary" disabled={busy || !allowed} onClick={tools.confirm}>
          {copy(locale, 'apply')}
        </button>
      </div>
    </section>
  );
}
