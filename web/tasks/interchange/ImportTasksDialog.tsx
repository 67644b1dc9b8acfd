import { useEffect, useId, useRef, type KeyboardEvent } from 'react';
import type { Task } from '../../model/task';
import { localizeZh, zhTemplate } from '../../i18n';
import { PressButton } from '../../shell/kit';
import styles from './ImportTasksDialog.module.css';

export interface ImportTasksDialogProps {
  tasks: readonly Task[];
  locale: string;
  onClose: () => void;
  onConfirm: () => void;
}

const MAX_LISTED = 30;

function dialogTexts(locale: string, count: number) {
  if (!locale.toLowerCase().startsWith('zh')) {
    return {
      heading: `Import ${count} tasks?`,
      text: 'New copies will be added. Existing tasks stay.',
      cancel: 'Cancel',
      confirm: 'Import tasks',
    };
  }
  return {
    heading: zhTemplate(locale)`匯入 ${count} 件任務？`,
    text: localizeZh(locale, '會新增副本，保留目前任務。'),
    cancel: localizeZh(locale, '取消'),
    confirm: localizeZh(locale, '確認匯入'),
  };
}

/** Asks before imported tasks are added: their number, the first titles, Cancel or Import. */
export function ImportTasksDialog({ tasks, locale, onClose, onConfirm }: ImportTasksDialogProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const headingId = useId();
  const textId = useId();
  const texts = dialogTexts(locale, tasks.length);

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    cancelRef.current?.focus();
    return () => {
      if (previous?.isConnected) previous.focus();
    };
  }, []);

  // Escape cancels; Tab stays inside the dialog.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key !== 'Tab' || !dialogRef.current) return;
    const focusable = [...dialogRef.current.querySelectorAll<HTMLElement>('button:not([disabled])')];
    if (focusable.length === 0) return;
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="tw-modal-backdrop">
      <div
        ref={dialogRef}
        className="tw-editor"
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
        aria-describedby={textId}
        onKeyDown={onKeyDown}
      >
        <div className="tw-confirm">
          {/* Each text takes its own script's direction (English texts in a right-to-left language). */}
          <h3 id={headingId} dir="auto">
            {texts.heading}
          </h3>
          <p id={textId} dir="auto">
            {texts.text}
          </p>
          <ul className={styles.titles}>
            {tasks.slice(0, MAX_LISTED).map((task, index) => (
              <li key={index} dir="auto">
                {task.title}
              </li>
            ))}
          </ul>
          <div>
            <PressButton ref={cancelRef} className="tw-secondary" onClick={onClose}>
              {texts.cancel}
            </PressButton>
            <PressButton className="tw-primary" onClick={onConfirm}>
              {texts.confirm}
            </PressButton>
          </div>
        </div>
      </div>
    </div>
  );
}
