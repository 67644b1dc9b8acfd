// i18n-zh: inline-texts
// The category card's own texts, in Traditional Chinese ("zh" locales,
// Simplified through the phrase table) and English.

import { localizeZh, translate } from '../../i18n';

const pick = (locale: string, zh: string, en: string) =>
  locale.toLowerCase().startsWith('zh') ? localizeZh(locale, zh) : en;

export const categoryTexts = (locale: string) => ({
  heading: pick(locale, '分類與子分類', 'Categories and subcategories'),
  newCategory: pick(locale, '新增分類', 'New category'),
  edit: translate(locale, 'common.edit', 'Edit'),
  delete: translate(locale, 'common.delete', 'Delete'),
  parent: pick(locale, '所屬分類', 'Parent category'),
  main: pick(locale, '主分類', 'Main category'),
  add: translate(locale, 'common.add', pick(locale, '新增', 'Add')),
  save: translate(locale, 'common.save', 'Save'),
  cancel: translate(locale, 'common.cancel', 'Cancel'),
  unique: pick(
    locale,
    '請使用不同的分類名稱，並選擇主分類作為所屬分類。',
    'Use a unique category name and choose a main category as its parent.',
  ),
  confirmDelete: (name: string) =>
    pick(
      locale,
      '刪除「{name}」分類？其中任務會移到未分類，子分類會保留為主分類。',
      'Delete “{name}”? Its tasks will become uncategorized. Subcategories will remain as main categories.',
    ).replace('{name}', () => name),
  deleteFailed: pick(locale, '無法修改分類，請重試。', 'Could not update categories. Please retry.'),
});
