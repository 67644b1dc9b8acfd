// The page's texts: the cloud texts by key, with the key itself as a last resort,
// and the few dictionary texts the page shares with the rest of the interface.

import { cloudCopy } from '../../cloud';
import { fillPlaceholders, isolateInSentence, localizeZh, translate } from '../../i18n';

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

/** Where the switches that let the assistant change tasks are: the settings page's section. */
export const permissionsPlace = (locale: string): string =>
  `${dictionary(locale, 'tabs.settings', '設定', 'Settings')} › ${dictionary(
    locale,
    'settings.sectionAssistantPermissions',
    '圓圓助手的任務權限',
    'Assistant task permissions',
  )}`;

/** The line under a reply the permission switches held back, naming where they are. */
export const permissionNeeded = (locale: string): string =>
  fillPlaceholders(
    dictionary(
      locale,
      'zorviAssistant.permissionNeeded',
      '這項操作需要你的允許：請到「{place}」開啟。',
      'This needs your permission: turn it on in {place}.',
    ),
    { place: isolateInSentence(locale, permissionsPlace(locale)) },
  );

export const openPermissionSettings = (locale: string): string =>
  dictionary(locale, 'zorviAssistant.openSettings', '前往設定', 'Open settings');
