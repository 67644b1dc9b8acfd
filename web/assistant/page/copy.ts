// The page's texts: the cloud texts by key, with the key itself as a last resort.

import { cloudCopy } from '../../cloud';

export const copy = (locale: string, key: string): string => cloudCopy(locale, key) ?? key;

const OPS: Record<string, [string, string]> = {
  add: ['新增任務', 'Add task'],
  edit: ['修改任務', 'Edit task'],
  complete: ['完成任務', 'Mark done'],
  delete: ['刪除任務', 'Delete task'],
};

export const opName = (locale: string, type: string): string =>
  (OPS[type] ?? OPS.edit)[locale.toLowerCase().startsWith('zh') ? 0 : 1];

export const undoLabel = (locale: string): string =>
  locale.toLowerCase().startsWith('zh') ? '復原' : 'Undo';

export const noTasksFound = (locale: string): string =>
  locale.toLowerCase().startsWith('zh') ? '沒有找到可加入的任務' : 'No tasks found';

export const thinkingLabel = (locale: string): string =>
  locale.toLowerCase().startsWith('zh') ? '思考中…' : 'Thinking…';
