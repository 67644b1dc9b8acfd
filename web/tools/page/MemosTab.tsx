// i18n-zh: inline-texts
import { useState } from 'react';
import type { Task } from '../../model/task';
import { pick } from './toolsTexts';

export interface MemosTabProps {
  locale: string;
  memos: Task[];
  onAdd(title: string): void;
  onToggle(id: string): void;
  onDelete(id: string): void;
}

export function MemosTab({ locale, memos, onAdd, onToggle, onDelete }: MemosTabProps) {
  const [title, setTitle] = useState('');
  const add = () => {
    const trimmed = title.trim();
    if (!trimmed) return;
    onAdd(trimmed);
    setTitle('');
  };
  return (
    <section className="cloud-panel tools-panel">
      <div className="cloud-actions">
        <input
          aria-label={pick(locale, '新增備忘錄', 'New memo')}
          placeholder={pick(locale, '新增備忘錄', 'New memo')}
          value={title}
          onChange={(event) => setTitle(event.target.value)}
          onKeyDown={(event) => {
            // An Enter that confirms an input method's candidate belongs to the input method.
            if (event.key === 'Enter' && !event.nativeEvent.isComposing) add();
          }}
        />
        <button type="button" onClick={add}>
          {pick(locale, '新增', 'Add')}
        </button>
      </div>
      <ul className="habits-list">
        {memos.map((memo) => (
          <li key={memo.id} className="expense-row" data-row={`${memo.id}|`}>
            <label>
              <input type="checkbox" checked={memo.isCompleted === true} onChange={() => onToggle(memo.id)} />
              <bdi>{memo.title}</bdi>
            </label>
            <button
              type="button"
              aria-label={`${pick(locale, '刪除', 'Delete')} ${memo.title}`}
              onClick={() => onDelete(memo.id)}
            >
              ×
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
