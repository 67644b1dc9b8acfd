// i18n-zh: inline-texts
// The sidebar: search-and-commands, greeting with today's count, the page
// list, and at the bottom the sync and account entries.

import { ChevronRight, Leaf, Search, Smartphone } from 'lucide-react';
import { useState } from 'react';
import { shortcutLabel } from '../bridge';
import { translate, zhTemplate } from '../i18n';
import { MascotImage } from '../kit';
import type { SaveStatus } from '../store';
import { avatarInitials, cloudText, greetingKey, secureAvatarUrl } from './account';
import type { NavigationEntry, ShellPage } from './navigation';
import { isChineseLocale, pick } from './texts';

interface SidebarProps {
  locale: string;
  page: ShellPage;
  entries: readonly NavigationEntry[];
  left: number;
  done: number;
  hour: number;
  syncStatus: string;
  syncError: boolean;
  syncEnabled: boolean;
  userName: string;
  signedIn: boolean;
  avatarUrl: string | null;
  saveStatus: SaveStatus;
  onNavigate(page: ShellPage): void;
  onOpenPalette(): void;
  onOpenAccount(): void;
}

export function Sidebar(props: SidebarProps) {
  const { locale, page, entries, left, done } = props;
  const [failedAvatar, setFailedAvatar] = useState<string | null>(null);
  const greeting = greetingKey(props.hour);
  const mood = left === 0 && done > 0 ? 'happy' : 'idle';
  // The count goes between converted pieces: a whole text with a number in it has no phrase row.
  const chinese = isChineseLocale(locale);
  const zh = zhTemplate(locale);
  const summary =
    left > 0
      ? chinese
        ? zh`今天還有 ${left} 件事`
        : `${left} left`
      : done > 0
        ? pick(locale, '今天都完成了', 'All done')
        : '';
  const picture = secureAvatarUrl(props.avatarUrl);
  const showPicture = picture !== null && picture !== failedAvatar;
  const statusLine =
    props.saveStatus === 'saving'
      ? pick(locale, '保存中…', 'Saving…')
      : props.saveStatus === 'error'
        ? pick(locale, '尚未保存', 'Not saved')
        : pick(locale, '本機資料已保存', 'Saved on this computer');
  const syncLabel = `${cloudText(locale, 'cloudSync')} · ${props.syncStatus}`;
  return (
    <aside className="workspace-sidebar">
      {/* Named by what it shows, the word and the shortcut, so a voice user can say what they see. */}
      <button type="button" className="workspace-command-trigger" onClick={props.onOpenPalette}>
        <Search size={16} aria-hidden="true" />
        <span>{pick(locale, '快速指令', 'Search')}</span> <kbd>{shortcutLabel('k')}</kbd>
      </button>
      <div className="workspace-sidebar-intro">
        <MascotImage mood={mood} />
        <div>
          <strong>{translate(locale, greeting.key, pick(locale, greeting.zh, greeting.en))}</strong>
          {/* Isolated so an English count ("6 left") keeps its number first on a right-to-left page. */}
          {summary && <bdi>{summary}</bdi>}
        </div>
      </div>
      <nav aria-label={pick(locale, '主要導覽', 'Main navigation')}>
        {entries.map((entry, index) => {
          const Icon = entry.icon;
          const selected = entry.page === page;
          const classes = [selected ? 'selected' : '', index === 5 ? 'nav-group-start' : '']
            .filter(Boolean)
            .join(' ');
          return (
            <button
              key={entry.page}
              type="button"
              className={classes || undefined}
              aria-current={selected ? 'page' : undefined}
              title={entry.digit ? `${entry.label} (${shortcutLabel(String(entry.digit))})` : entry.label}
              onClick={() => props.onNavigate(entry.page)}
            >
              <Icon size={18} aria-hidden="true" />
              <span className="workspace-nav-label">{entry.label}</span>
              {entry.page === 'today' && left > 0 && (
                <>
                  <span className="workspace-nav-badge" aria-hidden="true">
                    {left > 99 ? '99+' : left}
                  </span>
                  <span className="sr-only">{chinese ? zh`，${left}件待辦` : `, ${left} to do`}</span>
                </>
              )}
            </button>
          );
        })}
      </nav>
      <div className="workspace-sidebar-bottom">
        <button
          type="button"
          className={`workspace-sync-link${props.syncError ? ' is-error' : props.syncEnabled ? ' is-enabled' : ''}`}
          aria-label={syncLabel}
          title={syncLabel}
          onClick={props.onOpenAccount}
        >
          <Smartphone size={16} aria-hidden="true" />
          <span>
            <bdi>{syncLabel}</bdi>
          </span>
          <ChevronRight size={14} className="rtl-mirror" aria-hidden="true" />
        </button>
        <button type="button" className="workspace-account-label" onClick={props.onOpenAccount}>
          <span
            className={`workspace-avatar${props.signedIn ? ' is-signed-in' : ''}${showPicture ? ' has-image' : ''}`}
          >
            {showPicture ? (
              <img src={picture} alt="" onError={() => setFailedAvatar(picture)} />
            ) : props.signedIn ? (
              avatarInitials(props.userName)
            ) : (
              <Leaf size={16} aria-hidden="true" />
            )}
          </span>
          <span className="workspace-account-text">
            <bdi>{props.userName}</bdi>
            <small>
              <bdi>{statusLine}</bdi>
            </small>
          </span>
        </button>
      </div>
    </aside>
  );
}
