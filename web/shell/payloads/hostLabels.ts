// The application menu's texts (macOS only): three fixed tables.

import { isSimplifiedChinese } from '../../i18n';

export type MenuLabelKey =
  | 'about'
  | 'settings'
  | 'services'
  | 'hide'
  | 'hideOthers'
  | 'showAll'
  | 'quit'
  | 'edit'
  | 'undo'
  | 'redo'
  | 'cut'
  | 'copy'
  | 'paste'
  | 'selectAll'
  | 'window'
  | 'minimize'
  | 'zoom'
  | 'close'
  | 'help'
  | 'helpItem'
  | 'ok'
  | 'cancel';

export type MenuLabels = Readonly<Record<MenuLabelKey, string>>;

const englishMenu: MenuLabels = {
  about: 'About Quillora',
  settings: 'Settings…',
  services: 'Services',
  hide: 'Hide Quillora',
  hideOthers: 'Hide Others',
  showAll: 'Show All',
  quit: 'Quit Quillora',
  edit: 'Edit',
  undo: 'Undo',
  redo: 'Redo',
  cut: 'Cut',
  copy: 'Copy',
  paste: 'Paste',
  selectAll: 'Select All',
  window: 'Window',
  minimize: 'Minimize',
  zoom: 'Zoom',
  close: 'Close Window',
  help: 'Help',
  helpItem: 'Quillora Help',
  ok: 'OK',
  cancel: 'Cancel',
};

const traditionalMenu: MenuLabels = {
  about: '關於 Quillora',
  // The Traditional table ends in the midline ellipsis, as the system writes it.
  settings: '設定⋯',
  services: '服務',
  hide: '隱藏 Quillora',
  hideOthers: '隱藏其他',
  showAll: '顯示全部',
  quit: '結束 Quillora',
  edit: '編輯',
  undo: '還原',
  redo: '重做',
  cut: '剪下',
  copy: '拷貝',
  paste: '貼上',
  selectAll: '全選',
  window: '視窗',
  minimize: '縮到最小',
  zoom: '縮放',
  close: '關閉視窗',
  help: '輔助說明',
  helpItem: 'Quillora 使用說明',
  ok: '好',
  cancel: '取消',
};

const simplifiedMenu: MenuLabels = {
  about: '关于 Quillora',
  settings: '设置…',
  services: '服务',
  hide: '隐藏 Quillora',
  hideOthers: '隐藏其他',
  showAll: '全部显示',
  quit: '退出 Quillora',
  edit: '编辑',
  undo: '撤销',
  redo: '重做',
  cut: '剪切',
  copy: '拷贝',
  paste: '粘贴',
  selectAll: '全选',
  window: '窗口',
  minimize: '最小化',
  zoom: '缩放',
  close: '关闭窗口',
  help: '帮助',
  helpItem: 'Quillora 使用说明',
  ok: '好',
  cancel: '取消',
};

/**
 * The application menu's texts for a locale. The app shell sends them
 * whenever the locale changes: setMenuLabels(menuLabelsFor(locale)).
 */
export function menuLabelsFor(locale: string): MenuLabels {
  if (!/^zh/i.test(locale)) return englishMenu;
  return isSimplifiedChinese(locale) ? simplifiedMenu : traditionalMenu;
}
