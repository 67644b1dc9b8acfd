// i18n-zh: inline-texts
// The update banner's and panel's texts: Traditional Chinese for every "zh"
// locale (Simplified through the phrase table), English for all others.

import { localizeZh } from '../../i18n';

function pick(locale: string, zh: string, en: string): string {
  return locale.toLowerCase().startsWith('zh') ? localizeZh(locale, zh) : en;
}

export function updateTexts(locale: string) {
  const t = (zh: string, en: string) => pick(locale, zh, en);
  return {
    requiredTitle: (version: string) => t('請更新到 Quillora ', 'Please update to Quillora ') + version,
    availableTitle: (version: string) =>
      'Quillora ' + version + t(' 已推出', ' is available'),
    unsupported: (current: string) =>
      t('目前的 ', 'Version ') + current + t(' 版已停止支援。', ' is no longer supported. '),
    downloading: t('正在下載更新…', 'Downloading update…'),
    downloadingPercent: (percent: number) =>
      t('正在下載更新（', 'Downloading update (') + percent + (locale.toLowerCase().startsWith('zh') ? '%）…' : '%)…'),
    installing: t('正在安裝更新並重新啟動…', 'Installing update and restarting…'),
    saveFailed: t(
      '資料尚未保存，已取消更新。請重試。',
      'Changes could not be saved. Update was cancelled; please retry.',
    ),
    installFailed: t(
      '自動更新未完成，請重試或手動下載安裝檔。',
      'In-app update did not finish. Retry or download the installer manually.',
    ),
    inApp: t(
      '點一下即可在應用內更新並自動重啟，任務與設定會保留。',
      'Update in-app and restart automatically. Your tasks and settings stay.',
    ),
    macInstaller: t(
      '結束 Quillora 後打開下載的 DMG，把 Quillora 拖到「應用程式」取代舊版，任務與設定會保留。',
      'Quit Quillora, open the downloaded DMG and drag Quillora to Applications to replace the old version. Your tasks and settings stay.',
    ),
    installer: t('下載後直接安裝，任務與設定會保留。', 'Run the installer to update. Your tasks and settings stay.'),
    downloadingButton: t('下載中…', 'Downloading…'),
    installingButton: t('安裝中…', 'Installing…'),
    retry: t('重試更新', 'Retry update'),
    updateNow: t('立即更新', 'Update now'),
    downloadManually: t('手動下載', 'Download manually'),
    downloadUpdate: t('下載更新', 'Download update'),
    remindTomorrow: t('明天再提醒', 'Remind me tomorrow'),
    checking: t('正在檢查更新…', 'Checking for updates…'),
    checkFailed: t('無法檢查更新，請確認網路後再試。', 'Couldn’t check for updates. Check your connection and try again.'),
    upToDate: t('已是最新版本。', 'You’re up to date.'),
    readyToInstall: (version: string) =>
      t('有新版本 ', 'Version ') + version + t(' 可直接更新。', ' is ready to install.'),
    readyToDownload: (version: string) =>
      t('有新版本 ', 'Version ') + version + t(' 可以下載。', ' is ready to download.'),
    checkForUpdates: t('檢查更新', 'Check for updates'),
  };
}

export type UpdateTexts = ReturnType<typeof updateTexts>;
