// i18n-zh: inline-texts
// The ten walkthrough topics, each an eight-second clip with two captioned steps.

export type TutorialPlatform = 'mac' | 'win';

export interface TutorialStep {
  at: number;
  titleZh: string;
  titleEn: string;
  captionZh: string;
  captionEn: string;
}

export interface TutorialTopic {
  id: string;
  titleZh: string;
  titleEn: string;
  /** The steps for a platform; `linux` names the desktop's own features where the Windows clip names Windows. */
  steps(platform: TutorialPlatform, linux?: boolean): TutorialStep[];
}

type StepTexts = [titleZh: string, titleEn: string, captionZh: string, captionEn: string];

function steps(first: StepTexts, second: StepTexts): TutorialStep[] {
  const make = (at: number, [titleZh, titleEn, captionZh, captionEn]: StepTexts) => ({
    at,
    titleZh,
    titleEn,
    captionZh,
    captionEn,
  });
  return [make(0, first), make(4, second)];
}

function topic(
  id: string,
  titleZh: string,
  titleEn: string,
  texts: (platform: TutorialPlatform, linux: boolean) => [StepTexts, StepTexts],
): TutorialTopic {
  return { id, titleZh, titleEn, steps: (platform, linux = false) => steps(...texts(platform, linux)) };
}

export const tutorialTopics: readonly TutorialTopic[] = [
  topic('tasks', '任務與快速指令', 'Tasks & Command Palette', (platform) => [
    [
      '在「今天」快速新增任務',
      'Add tasks from Today',
      '點「＋ 新增任務」或直接按 N 建立新任務，所有本機改動即時保存。',
      'Click "+ New task" or press N to create a task; local changes save immediately.',
    ],
    platform === 'mac'
      ? [
          '用 ⌘K 開啟快速指令',
          'Open Command Palette with ⌘K',
          '按 ⌘K 隨時搜尋任務、切換頁面（⌘1–9）或執行常用動作。',
          'Press ⌘K to jump to any task, switch pages (⌘1–9), or run quick actions.',
        ]
      : [
          '用 Ctrl+K 開啟快速指令',
          'Open Command Palette with Ctrl+K',
          '按 Ctrl+K 隨時搜尋任務、切換頁面（Ctrl+1–9）或執行常用動作。',
          'Press Ctrl+K to jump to any task, switch pages (Ctrl+1–9), or run quick actions.',
        ],
  ]),
  topic('parcel', '待取件追蹤', 'Parcel Pickup Tracking', () => [
    [
      '從側欄打開「待取件」',
      'Open Parcels from the sidebar',
      '點左側「待取件」檢視所有未取包裹、取件碼與超商門市資訊。',
      'Open Parcels from the sidebar to review pending pickup codes and store details.',
    ],
    [
      '貼上簡訊或跨裝置同步包裹',
      'Paste SMS or sync from phone',
      '可直接貼上取件簡訊自動解析，手機自動擷取的包裹開啟雲端同步後也會出現在電腦上。',
      'Paste pickup SMS to parse automatically, or sync parcels captured automatically on your phone.',
    ],
  ]),
  topic('expenses', '記帳與帳本', 'Expenses & Ledger', () => [
    [
      '切換至「記帳」帳本',
      'Switch to Expenses',
      '從側欄進入「記帳」查看本月收支統計、預算與每日收據明細。',
      'Open Expenses from the sidebar for monthly totals, budgets, and daily receipts.',
    ],
    [
      '記錄收支或同步手機自動記帳',
      'Log entries or sync phone auto-tracking',
      '電腦端可直接記帳與匯出 CSV，手機端自動記帳的消費開啟同步後會即時彙整至此。',
      'Record entries or export CSV on desktop; automatic mobile payment entries sync right in.',
    ],
  ]),
  topic('calendar', '日曆與排程', 'Calendar & Scheduling', () => [
    [
      '從側欄進入「日曆」',
      'Open Calendar from the sidebar',
      '檢視完整月曆、農曆日期與每日時間軸排程。',
      'View the full monthly calendar, optional lunar dates, and daily timeline.',
    ],
    [
      '點選日期檢視或新增行程',
      'Select a day to schedule',
      '點任意日期即可檢視當日任務，並可從設定匯入或匯出 .ics 行事曆。',
      'Pick any date to inspect tasks or import/export .ics calendars from Settings.',
    ],
  ]),
  topic('goals', '目標與習慣', 'Goals & Habits', () => [
    [
      '開啟「目標」面板',
      'Open Goals',
      '集中管理長期目標、里程碑進度與每日習慣打卡。',
      'Track long-term goals, milestones, and daily habit check-ins in one view.',
    ],
    [
      '更新進度與打卡',
      'Update progress and check in',
      '點開目標即可調整完成度或記錄今日打卡，連續天數自動同步至手機。',
      'Open any goal to update progress or check in; streaks stay in sync with mobile.',
    ],
  ]),
  topic('zorvi', '圓圓 AI 助手', 'ZorVi AI Assistant', () => [
    [
      '進入「圓圓」對話',
      'Open ZorVi',
      '從側欄開啟圓圓助手，直接用自然語言交代待辦、行程、記帳或查詢包裹。',
      'Open ZorVi from the sidebar to manage tasks, schedules, expenses, or parcels naturally.',
    ],
    [
      '輸入或語音下達指令',
      'Type or dictate requests',
      '在底部輸入框送出訊息，圓圓會依你的助手權限執行操作並保留確認步驟。',
      'Send a message at the bottom; ZorVi respects your assistant permissions and asks before deleting.',
    ],
  ]),
  topic('mood', '心情與日記回顧', 'Mood & Diary Review', () => [
    [
      '打開「心情與回顧」',
      'Open Mood & Review',
      '在月曆熱圖上瀏覽每日心情趨勢，並可切換日記與週報畫像。',
      'Browse your monthly mood heatmap and switch between Mood, Diary, and Weekly Portrait.',
    ],
    [
      '選擇今日心情並寫下備註',
      'Pick today’s mood and note',
      '點選表情即可記錄心情並補寫備註，所有紀錄都會保存於本機與同步雲端。',
      'Tap a mood icon and optional note; entries save locally and sync when enabled.',
    ],
  ]),
  topic('friends', '好友與共享空間', 'Friends & Shared Spaces', () => [
    [
      '進入「好友」面板',
      'Open Friends',
      '檢視好友進度、情侶空間與多人共享空間。',
      'View friends, Couple Space, and shared group spaces.',
    ],
    [
      '建立或加入共享空間',
      'Create or join a space',
      '登入帳號後即可分享邀請碼，與夥伴同步協作任務與值日。',
      'Sign in to share invite codes and collaborate on tasks and chores.',
    ],
  ]),
  topic('sync', '多裝置雲端同步', 'Multi-Device Cloud Sync', () => [
    [
      '從側欄進入「設定」',
      'Open Settings',
      '點左側「同步到手機」或「設定」開啟帳號與雲端同步面板。',
      'Click "Sync to phone" or Settings in the sidebar to manage account sync.',
    ],
    [
      '登入並開啟雲端同步',
      'Sign in and enable Cloud Sync',
      '登入同一個 Quillora 帳號並開啟雲端同步，手機、平板與電腦資料即時保持一致。',
      'Sign in with the same Quillora account to keep phone, tablet, and desktop in sync.',
    ],
  ]),
  topic('shortcuts', '桌面專屬功能與快捷鍵', 'Desktop Shortcuts & Widgets', (platform, linux) =>
    platform === 'win' && linux
      ? [
          [
            '快捷鍵與系統匣',
            'Shortcuts & System Tray',
            '使用 Ctrl+K 開快速指令、Ctrl+1–9 切換頁面，並可將視窗釘選置頂或縮至系統匣。',
            'Use Ctrl+K for commands, Ctrl+1–9 for tabs, and pin the window or minimize to the system tray.',
          ],
          [
            '桌面小組件與開機啟動',
            'Desktop Widget & Startup',
            '在設定中開啟「在桌面顯示今天的任務」桌面小組件與開機啟動，不開視窗也能看待辦。',
            'Enable the desktop widget and launch at sign-in from Settings.',
          ],
        ]
      : platform === 'mac'
        ? [
            [
              'macOS 快捷鍵與伴隨模式',
              'macOS Shortcuts & Companion Mode',
              '使用 ⌘K 開快速指令、⌘1–9 切換頁面，並可切換精簡伴隨視窗浮動於桌面角落。',
              'Use ⌘K for commands, ⌘1–9 for tabs, and toggle Companion Mode to float beside your work.',
            ],
            [
              '登入自動啟動與 macOS 通知',
              'Login Startup & macOS Notifications',
              '在設定中開啟「登入 Mac 時開啟 Quillora」與晨間簡報通知，開機即掌握今日安排。',
              'Enable launch at login and morning brief notifications in Settings.',
            ],
          ]
        : [
            [
              'Windows 快捷鍵與系統匣',
              'Windows Shortcuts & System Tray',
              '使用 Ctrl+K 開快速指令、Ctrl+1–9 切換頁面，並可將視窗釘選置頂或縮至系統匣。',
              'Use Ctrl+K for commands, Ctrl+1–9 for tabs, and pin the window or minimize to the system tray.',
            ],
            [
              'Windows 桌面小組件與開機啟動',
              'Windows Desktop Widget & Startup',
              '在設定中開啟「在桌面顯示今天的任務」桌面小組件與開機啟動，不開視窗也能看待辦。',
              'Enable the Windows Desktop Widget and launch at sign-in from Settings.',
            ],
          ],
  ),
];

export function tutorialVideoPath(platform: TutorialPlatform, topicId: string): string {
  return `/tutorials/desktop-${platform}-${topicId}.mp4`;
}

/** The step shown at a position of the video: the last whose start is not after it. */
export function stepAt(list: readonly TutorialStep[], seconds: number): number {
  let index = 0;
  list.forEach((step, i) => {
    if (step.at <= seconds) index = i;
  });
  return index;
}
