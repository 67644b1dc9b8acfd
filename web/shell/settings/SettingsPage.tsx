// i18n-zh: inline-texts
// The settings page: appearance, desktop and reminders, the assistant's task
// permissions, data and privacy, walkthroughs and the about section.

import { ChevronDown, Download, FileUp, LifeBuoy, LogOut, Shield, Trash2 } from 'lucide-react';
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import type { AssistantPermissions, Theme, WorkspaceDocument } from '../../model/workspace';
import { localeDisplayName, supportedLocales, translate } from '../../i18n';
import { isLinuxPlatform } from '../../bridge';
import { pick } from '../layout/texts';
import { prefersReducedMotion } from '../kit/useReducedMotion';
import { WalkthroughsPanel } from '../walkthroughs/WalkthroughsPanel';
import { effectiveReminderPrefs } from './reminderPrefs';
import styles from './SettingsPage.module.css';

import { APP_VERSION } from './appVersion';

export { APP_VERSION };
const SITE = 'https://quillora.example';

export type AutostartState = null | boolean | 'unavailable';

/** A section of the page another page can send the user to. */
export type SettingsSection = 'permissions';
/** A request to bring a section into view with its heading focused; each new request counts one higher. */
export interface SettingsFocus {
  section: SettingsSection;
  request: number;
}

export interface SettingsActions {
  setLocale(locale: string): void;
  setTheme(theme: Theme): void;
  setLunarDates(on: boolean): void;
  setNotifications(on: boolean): void;
  setAccountFlag(key: 'desktopMorningBriefEnabled' | 'desktopMoodReminderEnabled', on: boolean): void;
  setReminderPref(key: string, value: string | boolean): void;
  setAutostart(on: boolean): void;
  setWidget(on: boolean): void;
  setPermission(key: keyof AssistantPermissions, on: boolean): void;
  exportData?(format: 'json' | 'csv'): void;
  importFile?(input: HTMLInputElement): void;
  clearLocalData(): void;
  openLink(url: string): void;
  quit(): void;
}

interface SettingsPageProps {
  locale: string;
  document: WorkspaceDocument;
  desktop: boolean;
  widgetOffered: boolean;
  autostart: AutostartState;
  widget: boolean | null;
  clearing: boolean;
  actions: SettingsActions;
  /** sections other parts of the program put on the page (account panel, update panel…) */
  slots?: { account?: ReactNode; categories?: ReactNode; about?: ReactNode; feedback?: ReactNode };
  /** the section to open at, when another page sent the user here */
  focus?: SettingsFocus | null;
}

function Switch({
  label,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange(on: boolean): void;
}) {
  return (
    <label className="cloud-switch">
      {/* Drawn as an on/off switch, so said as one. */}
      <input
        type="checkbox"
        role="switch"
        className="workspace-toggle"
        checked={checked}
        aria-checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
      {label}
    </label>
  );
}

/** A section that opens under its heading's button; what it holds is made only while it is open. */
function FoldingSection({ title, children }: { title: ReactNode; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const id = useId();
  return (
    <section className="cloud-panel feedback-accordion">
      <h2 className={styles.accordionHeading}>
        <button
          type="button"
          className="feedback-accordion-trigger"
          aria-expanded={open}
          aria-controls={id}
          onClick={() => setOpen((was) => !was)}
        >
          {title}
          <ChevronDown size={16} aria-hidden="true" />
        </button>
      </h2>
      {open && <div id={id}>{children}</div>}
    </section>
  );
}

export function SettingsPage({
  locale,
  document,
  desktop,
  widgetOffered,
  autostart,
  widget,
  clearing,
  actions,
  slots,
  focus,
}: SettingsPageProps) {
  const t = (zh: string, en: string) => pick(locale, zh, en);
  const linux = isLinuxPlatform();
  const settings = document.settings;
  const account = document.accounts[document.owner];
  const prefs = effectiveReminderPrefs(account);
  const notificationsOn = settings.notifications;
  const morningOn = account.desktopMorningBriefEnabled === true;
  const moodOn = account.desktopMoodReminderEnabled === true;
  const permissions = settings.assistantPermissions;
  const permissionRows: Array<[keyof AssistantPermissions, string, string]> = [
    ['add', '允許新增任務', 'Allow adding tasks'],
    ['edit', '允許修改任務', 'Allow editing tasks'],
    ['complete', '允許完成任務', 'Allow completing tasks'],
    ['delete', '允許刪除任務', 'Allow deleting tasks'],
  ];
  const lunarLabel = translate(locale, 'anniversary.lunar', '');
  const permissionsHeading = useRef<HTMLHeadingElement | null>(null);
  useEffect(() => {
    if (focus?.section !== 'permissions') return;
    const heading = permissionsHeading.current;
    heading?.focus({ preventScroll: true });
    // The whole card, not its heading, goes to the top: the heading sits inside the card's padding, so
    // lining the heading up with the top would cut the card's upper edge off in a short window.
    const card = heading?.closest('section') ?? heading;
    card?.scrollIntoView?.({ block: 'start', behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
  }, [focus]);

  return (
    <div className={`workspace-settings ${styles.page}`}>
      <h1 className="page-heading">{translate(locale, 'tabs.settings', t('設定', 'Settings'))}</h1>
      {slots?.account}
      {slots?.categories}

      <section className="cloud-panel" aria-labelledby="settings-appearance">
        <h2 id="settings-appearance" className={styles.heading}>
          {translate(locale, 'settings.sectionAppearance', t('外觀', 'Appearance'))}
        </h2>
        <label className={styles.field}>
          {translate(locale, 'settings.rows.language', t('介面語言', 'Language'))}
          <select value={settings.locale} onChange={(event) => actions.setLocale(event.target.value)}>
            {supportedLocales.map((code) => (
              <option key={code} value={code}>
                {localeDisplayName(code)}
              </option>
            ))}
          </select>
        </label>
        <label className={styles.field}>
          {translate(locale, 'settings.theme.title', t('主題', 'Theme'))}
          <select value={settings.theme} onChange={(event) => actions.setTheme(event.target.value as Theme)}>
            <option value="system">{t('跟隨系統', 'System')}</option>
            <option value="light">{t('淺色', 'Light')}</option>
            <option value="dark">{t('深色', 'Dark')}</option>
          </select>
        </label>
        <Switch
          label={lunarLabel}
          checked={account.calendarLunarDates === true}
          onChange={actions.setLunarDates}
        />
      </section>

      <section className="cloud-panel" aria-labelledby="settings-desktop">
        <h2 id="settings-desktop" className={styles.heading}>
          {t('桌面與提醒', 'Desktop and reminders')}
        </h2>
        <Switch
          label={
            linux
              ? t('任務與倒數通知', 'Task and timer notifications')
              : t('Windows 任務與倒數通知', 'Windows task and timer notifications')
          }
          checked={notificationsOn}
          onChange={actions.setNotifications}
        />
        <div className="workspace-reminder-row">
          <Switch
            label={t('每日晨間簡報', 'Daily morning brief')}
            checked={morningOn}
            disabled={!notificationsOn}
            onChange={(on) => actions.setAccountFlag('desktopMorningBriefEnabled', on)}
          />
          <input
            type="time"
            className={styles.time}
            aria-label={t('晨間簡報時間', 'Morning brief time')}
            value={prefs.morningBriefTime}
            disabled={!notificationsOn || !morningOn}
            onChange={(event) => actions.setReminderPref('morningBriefTime', event.target.value)}
          />
        </div>
        <div className="workspace-reminder-row">
          <Switch
            label={t('每日心情提醒', 'Daily mood reminder')}
            checked={moodOn}
            disabled={!notificationsOn}
            onChange={(on) => actions.setAccountFlag('desktopMoodReminderEnabled', on)}
          />
          <input
            type="time"
            className={styles.time}
            aria-label={t('心情提醒時間', 'Mood reminder time')}
            value={prefs.moodReminderTime}
            disabled={!notificationsOn || !moodOn}
            onChange={(event) => actions.setReminderPref('moodReminderTime', event.target.value)}
          />
        </div>
        <Switch
          label={t('圓圓主動提醒', 'ZorVi nudges')}
          checked={prefs.zorviNudgesEnabled}
          disabled={!notificationsOn}
          onChange={(on) => actions.setReminderPref('zorviNudgesEnabled', on)}
        />
        <Switch
          label={t('連續紀錄提醒', 'Streak reminders')}
          checked={prefs.streakReminderEnabled}
          disabled={!notificationsOn}
          onChange={(on) => actions.setReminderPref('streakReminderEnabled', on)}
        />
        {desktop && (
          <>
            <Switch
              label={
                linux
                  ? t('登入 Linux 時開啟 Quillora', 'Open Quillora when signing in to Linux')
                  : t('登入 Windows 時開啟 Quillora', 'Open Quillora when signing in to Windows')
              }
              checked={autostart === true}
              disabled={autostart === null || autostart === 'unavailable'}
              onChange={actions.setAutostart}
            />
            {autostart === 'unavailable' && (
              <p className="cloud-muted">
                {linux
                  ? t(
                      '無法讀取開機啟動設定。Quillora 以 ~/.config/autostart 裡的啟動項目在登入時開啟，請重新開啟 Quillora 後再試。',
                      'Couldn’t read the startup setting. Quillora starts at sign-in through its entry in ~/.config/autostart; reopen Quillora and try again.',
                    )
                  : t(
                      '無法讀取開機啟動設定。可在 Windows「設定 › 應用程式 › 啟動」管理 Quillora，或重新開啟 Quillora 後再試。',
                      'Couldn’t read the startup setting. Manage Quillora in Windows Settings › Apps › Startup, or reopen Quillora and try again.',
                    )}
              </p>
            )}
          </>
        )}
        {widgetOffered && (
          <Switch
            label={t('在桌面顯示今天的任務', 'Show today’s tasks on the desktop')}
            checked={widget === true}
            disabled={widget === null}
            onChange={actions.setWidget}
          />
        )}
      </section>

      <section className="cloud-panel" aria-labelledby="settings-permissions">
        <h2 id="settings-permissions" ref={permissionsHeading} tabIndex={-1} className={styles.heading}>
          {translate(
            locale,
            'settings.sectionAssistantPermissions',
            t('圓圓助手的任務權限', 'Assistant task permissions'),
          )}
        </h2>
        {permissionRows.map(([key, zh, en]) => (
          <label className="cloud-switch" key={key}>
            <input
              type="checkbox"
              checked={permissions[key]}
              onChange={(event) => actions.setPermission(key, event.target.checked)}
            />
            {t(zh, en)}
          </label>
        ))}
      </section>

      <section className="cloud-panel" aria-labelledby="settings-data">
        <h2 id="settings-data" className={styles.heading}>
          {translate(locale, 'settings.sectionDataPrivacy', t('資料與隱私', 'Data and privacy'))}
        </h2>
        <div className="cloud-actions">
          {actions.exportData && (
            <>
              <button type="button" onClick={() => actions.exportData?.('json')}>
                <Download size={15} aria-hidden="true" />
                JSON
              </button>
              <button type="button" onClick={() => actions.exportData?.('csv')}>
                <Download size={15} aria-hidden="true" />
                CSV
              </button>
            </>
          )}
          {actions.importFile && (
            <label className={`import-file-btn ${styles.importLabel}`}>
              <FileUp size={15} aria-hidden="true" />
              {t('匯入任務／日曆', 'Import tasks/calendar')}
              <input
                type="file"
                className={styles.fileInput}
                accept=".json,.csv,.ics"
                onChange={(event) => actions.importFile?.(event.currentTarget)}
              />
            </label>
          )}
          <button type="button" className="cloud-danger" disabled={clearing} onClick={actions.clearLocalData}>
            <Trash2 size={15} aria-hidden="true" />
            {clearing ? t('清除中…', 'Clearing…') : t('清除本機資料', 'Clear local data')}
          </button>
        </div>
      </section>

      <FoldingSection
        title={
          linux
            ? t('功能教學（Linux 模擬畫面）', 'Interactive Walkthroughs (Linux)')
            : t('功能教學（Windows 模擬畫面）', 'Interactive Walkthroughs (Windows)')
        }
      >
        <WalkthroughsPanel locale={locale} />
      </FoldingSection>

      {slots?.feedback && (
        <FoldingSection title={t('問題牆與建議', 'Feedback & Roadmap')}>{slots.feedback}</FoldingSection>
      )}

      <section className="cloud-panel" aria-labelledby="settings-about">
        <h2 id="settings-about" className={styles.heading}>
          Quillora {APP_VERSION}
        </h2>
        {slots?.about}
        <div className="cloud-actions">
          <button type="button" onClick={() => actions.openLink(`${SITE}/support`)}>
            <LifeBuoy size={15} aria-hidden="true" />
            {t('使用說明與支援', 'Help and support')}
          </button>
          <button type="button" onClick={() => actions.openLink(`${SITE}/privacy`)}>
            <Shield size={15} aria-hidden="true" />
            {t('隱私政策', 'Privacy policy')}
          </button>
          {desktop && (
            <button type="button" className="cloud-danger" onClick={actions.quit}>
              <LogOut size={15} className="rtl-mirror" aria-hidden="true" />
              {t('完全退出 Quillora', 'Quit Quillora')}
            </button>
          )}
        </div>
      </section>
    </div>
  );
}
