import { cloudError, cloudErrorText } from '../../cloud';
import type { LongTermMemory } from '../memory';
import { copy } from './copy';
import styles from './AssistantPage.module.css';

export interface MemoryPanelProps {
  memory: LongTermMemory;
  locale: string;
  /** The stored record could not be read: nothing may be written over it from here. */
  readOnly?: boolean;
  now(): number;
  onUpdate(memory: LongTermMemory): void;
  confirm?(text: string): boolean;
}

/** The assistant's long-term memory: switch it, clear it, or delete single items. */
export function MemoryPanel({ memory, locale, readOnly = false, now, onUpdate, confirm }: MemoryPanelProps) {
  const change = (next: Partial<LongTermMemory>) =>
    onUpdate({ ...memory, ...next, updatedAt: new Date(now()).toISOString() });
  return (
    <details className={`cloud-review cloud-memory-panel ${styles.memory}`}>
      <summary>
        {copy(locale, 'memoryTitle')} ({memory.items.length})
      </summary>
      {readOnly ? <p className="cloud-error">{cloudErrorText(locale, cloudError('invalid'))}</p> : null}
      <label className="cloud-switch">
        <input
          type="checkbox"
          role="switch"
          disabled={readOnly}
          checked={memory.enabled}
          onChange={(event) => change({ enabled: event.target.checked })}
        />
        {copy(locale, 'memoryEnabled')}
      </label>
      {memory.items.length > 0 ? (
        <button
          type="button"
          disabled={readOnly}
          onClick={() => {
            if (confirm && !confirm(copy(locale, 'memoryConfirmClear'))) return;
            change({ items: [] });
          }}
        >
          {copy(locale, 'memoryClear')}
        </button>
      ) : (
        <p className="cloud-muted">{copy(locale, 'memoryEmpty')}</p>
      )}
      <ul className={styles.reviewList}>
        {memory.items.map((item) => (
          <li key={item.id}>
            <bdi>{item.text}</bdi>
            <button
              type="button"
              disabled={readOnly}
              aria-label={`${copy(locale, 'memoryDelete')} ${item.text}`}
              onClick={() => change({ items: memory.items.filter((entry) => entry.id !== item.id) })}
            >
              {copy(locale, 'memoryDelete')}
            </button>
          </li>
        ))}
      </ul>
    </details>
  );
}
