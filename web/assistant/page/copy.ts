// The page's texts: the cloud texts by key, with the key itself as a last resort,
// and the few dictionary texts the page shares with the rest of the interface.

import { cloudCopy } from '../../cloud';
import { localizeZh, translate } from '../../i18n';

export const copy = (locale: string, key: string): string => cloudCopy(locale, key) ?? key;

const isZh = (locale: string) => locale.toLowerCase().startsWith('zh');

/** A dictionary text, else the inline fallback (Chinese for Chinese locales, converted for Simplified ones). */
const dictionary = (locale: string, path: string, zh: string, en: string): string =>
  translate(locale, path, isZh(locale) ? localizeZh(locale, zh) : en);

const OPS: Record<string, [string, string, string]> = {
  add: ['create', '新增任務', 'Add task'],
  edit: ['update', '修改任務', 'Edit task'],
  complete: ['complete', '完成任務', 'Mark done'],
  delete: ['delete', '刪除任務', 'Delete task'],
};

export const opName = (locale: string, type: string): string => {
  const [key, zh, en] = OPS[type] ?? OPS.edit;
  return dictionary(locale, `zorviAssistant.op.${key}`, zh, en);
};

export const undoLabel = (locale: string): string => dictionary(locale, 'undo.actionLabel', '復原', 'Undo');

export const noTasksFound = (locale: string): string =>
  isZh(locale) ? localizeZh(locale, '沒有找到可加入的任務') : 'No tasks found';

export const noPhotoTasksFound = (locale: string): string =>
  translate(locale, 'photoAnalysis.noTasksFound', 'No tasks found in the photo');

export const photoLabel = (locale: string): string =>
  translate(locale, 'chat.imagePreview', cloudCopy(locale, 'photo') ?? 'Message image');

export const removeImageLabel = (locale: string): string =>
  translate(locale, 'chatInput.removeImage', 'Remove image');

export const personaTabName = (locale: string): string =>
  dictionary(locale, 'zorviV3.tab', '人設與換裝', 'Persona & Outfits');

export const thinkingLabel = (locale: string): string =>
  isZh(locale) ? localizeZh(locale, '思考中…') : 'Thinking…';
