// The attachment storage card's texts: English, Traditional and Simplified Chinese.

type Text = string | ((...values: (string | number)[]) => string);
type Row = [Text, Text, Text];

const rows = {
  title: ['Cloud Attachment Storage', '雲端附件空間', '云端附件空间'],
  fullBadge: ['Storage Full', '空間已滿', '空间已满'],
  fullNotice: [
    'Your 500 MB cloud attachment quota is full. New attachment uploads are paused; local originals stay safe and text sync continues.',
    '雲端附件空間已達 500 MB 上限，新附件暫停上傳；本機原檔會完整保留，文字資料繼續同步。',
    '云端附件空间已达 500 MB 上限，新附件暂停上传；本地原文件会完整保留，文字数据继续同步。',
  ],
  keepLocalNote: [
    'Removing cloud backups frees cloud space while keeping local originals on this device. Text data keeps syncing.',
    '刪除雲端備份只會釋放雲端空間，這台裝置上的本機原檔會保留，文字資料繼續同步。',
    '删除云端备份只会释放云端空间，此设备上的本地原文件会保留，文字数据继续同步。',
  ],
  windowTitle: ['Attachment Auto-Sync Window', '附件自動同步範圍', '附件自动同步范围'],
  windowHint: [
    'Attachments older than this window stay local-only. Text data always syncs completely.',
    '僅限制較舊附件原檔不再自動上傳，文字資料永遠全部同步。',
    '仅限制较旧附件原文件不再自动上传，文字数据永远全部同步。',
  ],
  windowAll: ['All', '全部同步', '全部同步'],
  window90d: ['Last 3 mo', '最近 3 個月', '最近 3 个月'],
  window180d: ['Last 6 mo', '最近 6 個月', '最近 6 个月'],
  window365d: ['Last 1 yr', '最近 1 年', '最近 1 年'],
  window730d: ['Last 2 yr', '最近 2 年', '最近 2 年'],
  manage: ['Manage Cloud Backups', '管理雲端備份', '管理云端备份'],
  hide: ['Hide', '收合', '收起'],
  refresh: ['Refresh', '重新整理', '刷新'],
  loading: ['Loading cloud attachment list…', '正在讀取雲端附件清單…', '正在读取云端附件清单…'],
  loadFailed: [
    'Could not load cloud attachment list right now.',
    '暫時無法讀取雲端附件清單，請稍後重試。',
    '暂时无法读取云端附件清单，请稍后重试。',
  ],
  empty: [
    'No matching cloud attachment backups.',
    '雲端目前沒有符合條件的備份附件。',
    '云端目前没有符合条件的备份附件。',
  ],
  orphansTitle: [
    (n, size) => `${n} leftover cloud file(s) with no matching task (${size})`,
    (n, size) => `發現 ${n} 個已無對應任務的雲端殘留檔（${size}）`,
    (n, size) => `发现 ${n} 个已无对应任务的云端残留文件（${size}）`,
  ],
  cleanOrphans: ['Clean Leftover Files', '一鍵清理殘留檔', '一键清理残留文件'],
  expiredTitle: [
    (n, size) => `${n} cloud backup(s) older than window (${size}, local copies kept)`,
    (n, size) => `${n} 項超過同步期限的雲端備份（${size}，本機皆有原檔）`,
    (n, size) => `${n} 项超过同步期限的云端备份（${size}，本地皆有原文件）`,
  ],
  cleanExpired: ['Clean Older Backups', '一鍵清理超期備份', '一键清理超期备份'],
  filterAll: ['All', '全部', '全部'],
  filterCompleted: ['Completed', '已完成', '已完成'],
  filterLarge: ['Large (>5MB)', '大檔 (>5MB)', '大文件 (>5MB)'],
  filterCloudOnly: ['Cloud only', '僅存雲端', '仅存云端'],
  safeSelectAll: ['Safe Select (local kept)', '安全快選（僅本機有原檔）', '安全快选（仅本机有原文件）'],
  unselectAll: ['Unselect all', '取消全選', '取消全选'],
  completedTag: ['Done', '已完成', '已完成'],
  sortSize: ['Largest', '依大小', '按大小'],
  sortDate: ['Newest', '依時間', '按时间'],
  localKept: ['Local original kept', '本機有原檔（刪雲端後保留本機）', '本地有原文件（删云端后保留本地）'],
  cloudOnly: [
    'Cloud only (not on this device)',
    '僅存於雲端（此裝置無原檔）',
    '仅存于云端（此设备无原文件）',
  ],
  orphanLabel: ['Leftover cloud backup', '已刪除任務的雲端殘留', '已删除任务的云端残留'],
  kindOrphan: ['Leftover', '殘留檔', '残留文件'],
  kindWishlist: ['Wishlist photo', '願望清單照片', '愿望清单照片'],
  kindVoice: ['Voice memo', '語音備忘', '语音备忘'],
  kindPhoto: ['Task photo', '任務照片', '任务照片'],
  deleteSelected: [
    (n, size) => `Remove ${n} cloud backup(s) (${size})`,
    (n, size) => `刪除所選 ${n} 項雲端備份（釋放 ${size}）`,
    (n, size) => `删除所选 ${n} 项云端备份（释放 ${size}）`,
  ],
  deleting: ['Removing…', '正在刪除…', '正在删除…'],
  confirmBody: [
    (n, size) =>
      `Remove ${n} cloud backup(s) and free ${size}? Local originals on this device stay untouched and text sync continues.`,
    (n, size) => `將刪除 ${n} 項雲端備份（釋放 ${size}）。這台裝置上的本機原檔會完整保留，文字資料繼續同步。`,
    (n, size) => `将删除 ${n} 项云端备份（释放 ${size}）。此设备上的本地原文件会完整保留，文字数据继续同步。`,
  ],
  confirmCloudOnly: [
    (n, size, m) =>
      `Remove ${n} cloud backup(s) (${size})? Warning: ${m} item(s) have no local original on this device and cannot be recovered once deleted.`,
    (n, size, m) =>
      `將刪除 ${n} 項雲端備份（釋放 ${size}）。注意：其中 ${m} 項在此裝置沒有本機原檔，刪除雲端後將無法恢復。確定要繼續嗎？`,
    (n, size, m) =>
      `将删除 ${n} 项云端备份（释放 ${size}）。注意：其中 ${m} 项在此设备没有本地原文件，删除云端后将无法恢复。确定继续吗？`,
  ],
  deletedResult: [
    (n, size) => `Removed ${n} cloud backup(s), freeing ${size}.`,
    (n, size) => `已刪除 ${n} 項雲端備份，釋放 ${size}。`,
    (n, size) => `已删除 ${n} 项云端备份，释放 ${size}。`,
  ],
} satisfies Record<string, Row>;

export type CardCopyKey = keyof typeof rows;

/** 0 English, 1 Traditional Chinese, 2 Simplified Chinese. */
export function cardLanguage(locale: string): 0 | 1 | 2 {
  const lower = locale.toLowerCase().replace(/_/g, '-');
  if (!lower.startsWith('zh')) return 0;
  if (lower.startsWith('zh-hans') || lower === 'zh-cn' || lower === 'zh-sg') return 2;
  return 1;
}

export function cardText(locale: string, key: CardCopyKey, ...values: (string | number)[]): string {
  const text = (rows[key] as Row)[cardLanguage(locale)];
  return typeof text === 'function' ? text(...values) : text;
}
