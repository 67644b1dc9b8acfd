// i18n-zh: inline-texts
// The data files the shell reads and writes for its pages: importing tasks
// (JSON, CSV or calendar ICS, shown first for confirmation), exporting them,
// and clearing this account's local data and original files.

import { useCallback, useRef } from 'react';
import { toDayKey } from '../../model/dayKey';
import { importCategoryParents, sanitizeCategoryParents } from '../../model/categories';
import { applyTaskEdit } from '../../model/mutations';
import type { TaskImportResult } from '../../tasks/interchange';
import { zhTemplate } from '../../i18n';
import { clearedDocument } from '../actions/clearData';
import { exportFileName, importKind, MAX_IMPORT_BYTES } from '../actions/files';
import {
  updateOwnerAccount,
  useGuardedAction,
  useLatestContext,
  type DataActionContext,
  type ImportPreview,
} from './dataActionSupport';
import { isChineseLocale } from './texts';

// The calendar and list readers are large; they load when a file is first imported or exported.
const interchange = () => import('../../tasks/interchange');

export function useDataFiles(
  context: Pick<
    DataActionContext,
    | 'store'
    | 'attachments'
    | 'locale'
    | 'confirm'
    | 'showNotice'
    | 'setUndo'
    | 'setImportPreview'
    | 'setClearing'
    | 'now'
  >,
) {
  const { ref, text, doc } = useLatestContext(context);
  const guardedAction = useGuardedAction(ref);
  const clearingRef = useRef(false);

  const importFromFile = useCallback(
    async (input: HTMLInputElement) => {
      const file = input.files?.[0];
      input.value = '';
      if (!file) return;
      const { showNotice, setImportPreview, now } = ref.current;
      // An earlier import's message must not stand beside this file's result.
      showNotice('');
      const owner = doc().owner;
      const general = () =>
        text(
          '無法匯入，請選擇有效的 Quillora JSON／CSV 或日曆 ICS。',
          'Choose a valid Quillora JSON/CSV or calendar ICS file.',
        );
      let isCalendarImportError: (error: unknown) => boolean = () => false;
      try {
        if (file.size > MAX_IMPORT_BYTES) throw new Error('import-too-large');
        const { importCalendarIcs, importTasks, ...readers } = await interchange();
        isCalendarImportError = readers.isCalendarImportError;
        const content = await file.text();
        const kind = importKind(file.name);
        let result: TaskImportResult;
        let summary = '';
        if (kind === 'calendar') {
          const calendar = importCalendarIcs(content, { now: now() });
          result = { tasks: calendar.tasks };
          if (calendar.skipped.length > 0 || calendar.adjusted.length > 0) {
            const count = calendar.tasks.length;
            const skipped = calendar.skipped.length;
            const adjusted = calendar.adjusted.length;
            const { locale } = ref.current;
            const chinese = isChineseLocale(locale);
            const zh = zhTemplate(locale);
            summary = chinese
              ? zh`可匯入 ${count} 項，略過 ${skipped} 項（不支援的時區、重複規則或日期）。`
              : `${count} events can be imported; ${skipped} skipped (unsupported time zone, recurrence or date).`;
            if (adjusted > 0) {
              summary += chinese
                ? zh`另有 ${adjusted} 項的部分提醒無法匯入。`
                : ` Some reminders of ${adjusted} events could not be imported.`;
            }
          }
        } else {
          result = importTasks(content, kind, now());
        }
        if (doc().owner !== owner) return;
        setImportPreview({ owner, result });
        if (summary) showNotice(summary, true);
      } catch (error) {
        if (isCalendarImportError(error)) {
          showNotice(
            text(
              '這份日曆包含無法匯入的時區、夏令時間不存在的時刻或重複規則，尚未新增任務。請調整事件時間，或將重複事件匯出為個別事件後重試。',
              'This calendar contains unsupported time zones, nonexistent daylight-saving times or recurrence rules. No tasks were added. Adjust the event times or export recurring events as individual events, then retry.',
            ),
            true,
          );
        } else {
          showNotice(general(), true);
        }
      }
    },
    [doc, ref, text],
  );

  const confirmImport = useCallback(
    (preview: ImportPreview) => {
      ref.current.setImportPreview(null);
      guardedAction(() => {
        const { store, now } = ref.current;
        const at = now();
        updateOwnerAccount(store, preview.owner, (account) => {
          let next = importCategoryParents(account, preview.result.categoryParents, at);
          for (const task of preview.result.tasks) {
            next = applyTaskEdit(next, task, at, 'all', undefined, { initialProgress: false });
          }
          return next;
        });
      });
    },
    [guardedAction, ref],
  );

  const download = useCallback(
    (content: string, type: string, name: string) =>
      ref.current.attachments.downloadBlob(new Blob([content], { type }), name),
    [ref],
  );

  const exportData = useCallback(
    async (format: 'json' | 'csv' | 'ics') => {
      const { exportCalendarIcs, exportTasks } = await interchange();
      const { now } = ref.current;
      const at = now();
      const account = doc().accounts[doc().owner];
      const today = toDayKey(new Date(at));
      if (format === 'ics') {
        download(
          exportCalendarIcs(account.tasks, at),
          'text/calendar;charset=utf-8',
          exportFileName(today, 'ics'),
        );
        return;
      }
      const parents = sanitizeCategoryParents(account.categoryParents);
      const content = exportTasks(account.tasks, format, at, parents);
      download(
        content,
        format === 'json' ? 'application/json' : 'text/csv;charset=utf-8',
        exportFileName(today, format),
      );
    },
    [doc, download, ref],
  );

  const clearLocalData = useCallback(async () => {
    const { confirm, store, attachments, setClearing, setUndo, showNotice } = ref.current;
    if (clearingRef.current) return;
    const question = text(
      '清除目前帳號的電腦資料與照片／錄音原檔？雲端資料會保留，訪客資料無法還原。',
      'Clear this account’s local data and original photos/audio? Cloud data stays. Guest data cannot be recovered.',
    );
    if (!confirm(question)) return;
    const owner = doc().owner;
    clearingRef.current = true;
    setClearing(true);
    try {
      await attachments.purgeLocalAttachmentOwner(owner);
      store.update((document) => clearedDocument(document, owner));
      if (!(await store.flush())) throw new Error('flush-failed');
      setUndo(null);
      showNotice(text('本機資料已清除。', 'Local data cleared.'), true);
    } catch {
      showNotice(
        text('本機資料未能完整清除，請重試。', 'Local data could not be completely cleared. Please retry.'),
        true,
      );
    } finally {
      clearingRef.current = false;
      setClearing(false);
    }
  }, [doc, ref, text]);

  return { importFromFile, confirmImport, exportData, clearLocalData };
}
