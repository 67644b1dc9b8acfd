// i18n-zh: inline-texts
// The question wall and bug reports with their follow-up threads. Guests see
// the sign-in text instead of a wall that would fail to load.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { pick } from '../page/toolsTexts';
import type { FeedbackMembers } from './feedbackClient';
import {
  MAX_FOLLOWUP,
  MAX_TITLE,
  filterQuestionsByVersion,
  hasUnseenReply,
  normalizeFollowup,
  normalizeOwnReport,
  normalizeQuestion,
  questionVersions,
  reportFields,
  searchQuestions,
  sortQuestions,
  type BugCategory,
  type OwnBugReport,
  type QuestionWallItem,
  type ReportFollowup,
} from './feedbackModel';
import { useTabPanel } from '../../shell/kit';

export interface FeedbackPanelProps {
  locale: string;
  members: FeedbackMembers | null;
  userId: string | null;
  appVersion?: string;
  /** The sign-in text of the cloud texts, shown to guests on the wall. */
  signedOutText: string;
  userAgent?: string;
  platformText?: string;
}

const messageOf = (error: unknown) => (error instanceof Error && error.message ? error.message : '');
const present = <T,>(value: T | undefined): value is T => value !== undefined;

const REPORT_CATEGORIES: Readonly<Record<string, readonly [string, string]>> = {
  crash: ['閃退 / 異常', 'Crash / Bug'],
  feature: ['功能建議', 'Feature'],
  data: ['資料 / 同步', 'Data / Sync'],
  other: ['其他', 'Other'],
};

// The backend keeps a report's status as free text; the ones it sets have names, others show as sent.
const REPORT_STATUSES: Readonly<Record<string, readonly [string, string]>> = {
  pending: ['待處理', 'Pending'],
  open: ['待處理', 'Open'],
  in_progress: ['處理中', 'In progress'],
  investigating: ['處理中', 'Investigating'],
  resolved: ['已解決', 'Resolved'],
  fixed: ['已修正', 'Fixed'],
  closed: ['已結案', 'Closed'],
};

function labelFrom(table: Readonly<Record<string, readonly [string, string]>>, locale: string, id: string) {
  return Object.prototype.hasOwnProperty.call(table, id) ? pick(locale, ...table[id]) : id;
}

const reportCategoryLabel = (locale: string, id: string) => labelFrom(REPORT_CATEGORIES, locale, id);
const reportStatusLabel = (locale: string, id: string) => labelFrom(REPORT_STATUSES, locale, id);

export function FeedbackPanel({
  locale,
  members,
  userId,
  appVersion = '1.0.3',
  signedOutText,
  ...env
}: FeedbackPanelProps) {
  const signedIn = members !== null && userId !== null;
  const [tab, setTab] = useState<'wall' | 'report'>('wall');
  // The shown tab's panel (or its sign-in line) is named by its tab.
  const { tabProps, panel } = useTabPanel(tab);
  const [busy, setBusy] = useState(false);
  const [wall, setWall] = useState<QuestionWallItem[]>([]);
  const [reports, setReports] = useState<OwnBugReport[]>([]);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [query, setQuery] = useState('');
  const [version, setVersion] = useState<string | null>(null);
  const [category, setCategory] = useState<BugCategory>('crash');
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [thread, setThread] = useState<{ id: string; items: ReportFollowup[] } | null>(null);
  const [followup, setFollowup] = useState('');

  const load = useCallback(async () => {
    if (!signedIn) return;
    setBusy(true);
    setError('');
    try {
      const [wallRows, reportRows] = await Promise.all([
        members.listQuestionWall(),
        members.listOwnBugReports(),
      ]);
      setWall(sortQuestions(wallRows.map(normalizeQuestion).filter(present)));
      setReports(reportRows.map(normalizeOwnReport).filter(present));
    } catch (failure) {
      setError(messageOf(failure) || pick(locale, '載入失敗', 'Failed to load'));
    } finally {
      setBusy(false);
    }
  }, [signedIn, members, locale]);

  useEffect(() => {
    // Loading once when the panel is shown is the point of this effect.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void load();
  }, [load]);

  const shown = useMemo(
    () => searchQuestions(filterQuestionsByVersion(wall, version), query),
    [wall, version, query],
  );
  const versions = questionVersions(wall);

  const submit = async () => {
    const fields = reportFields(
      { category, title, description },
      appVersion,
      env.userAgent ?? navigator.userAgent,
      env.platformText ?? navigator.platform,
    );
    if (!members || !fields) return;
    setBusy(true);
    setError('');
    setNotice('');
    try {
      await members.submitBugReport(fields);
      setTitle('');
      setDescription('');
      setNotice(pick(locale, '已送出回報', 'Report submitted'));
    } catch (failure) {
      setError(messageOf(failure) || pick(locale, '送出失敗', 'Submit failed'));
      setBusy(false);
      return;
    }
    setBusy(false);
    await load();
  };

  const openThread = async (id: string) => {
    if (!members) return;
    let items: ReportFollowup[] = [];
    try {
      items = (await members.fetchReportFollowups(id)).map(normalizeFollowup).filter(present);
    } catch {
      items = [];
    }
    setThread({ id, items });
  };

  const send = async () => {
    if (!members || !thread || !followup.trim()) return;
    setBusy(true);
    setError('');
    try {
      await members.submitReportFollowup(thread.id, followup);
      setFollowup('');
      await openThread(thread.id);
    } catch (failure) {
      setError(messageOf(failure) || pick(locale, '傳送失敗', 'Send failed'));
    } finally {
      setBusy(false);
    }
  };

  const markSeen = async (id: string) => {
    if (!members) return;
    try {
      await members.markQuestionReplySeen(id);
      setWall((items) => items.map((item) => (item.id === id ? { ...item, replySeen: true } : item)));
    } catch {
      // A failed mark leaves the item unseen; the next load shows it again.
    }
  };

  return (
    <section className="feedback-panel" aria-label={pick(locale, '問題牆與回報', 'Question Wall & Feedback')}>
      <h2>{pick(locale, '問題牆與回報', 'Question Wall & Feedback')}</h2>
      <div className="section-row-head">
        <div role="tablist" className="space-selector">
          <button
            type="button"
            {...tabProps('wall')}
            className={tab === 'wall' ? 'is-active' : undefined}
            onClick={() => setTab('wall')}
          >
            {pick(locale, '問題牆', 'Question Wall')}
            {hasUnseenReply(wall) && (
              <span className="unread-dot" aria-label="unread">
                ●
              </span>
            )}
          </button>
          <button
            type="button"
            {...tabProps('report')}
            className={tab === 'report' ? 'is-active' : undefined}
            onClick={() => setTab('report')}
          >
            {pick(locale, '回報問題', 'Bug Report')}
          </button>
        </div>
        <button type="button" disabled={busy || !signedIn} onClick={() => void load()}>
          Refresh
        </button>
      </div>
      {tab === 'wall' &&
        (!signedIn ? (
          <p className="cloud-muted" {...panel}>
            {signedOutText}
          </p>
        ) : (
          <div {...panel}>
            <div className="cloud-actions">
              <input
                type="search"
                aria-label={pick(locale, '搜尋問題或回覆', 'Search questions or replies')}
                placeholder={pick(locale, '搜尋問題或回覆', 'Search questions or replies')}
                value={query}
                onChange={(event) => setQuery(event.target.value)}
              />
              {versions.length > 0 && (
                <select
                  aria-label={pick(locale, '版本', 'Version')}
                  value={version ?? ''}
                  onChange={(event) => setVersion(event.target.value || null)}
                >
                  <option value="">{pick(locale, '全部版本', 'All versions')}</option>
                  {versions.map((entry) => (
                    <option key={entry} value={entry}>
                      {entry}
                    </option>
                  ))}
                </select>
              )}
            </div>
            <ul className="habits-list">
              {shown.map((item) => (
                <li key={item.id} className="question-wall-card">
                  <span className="tools-label">{item.category}</span>
                  {item.repliedVersion && <span className="tools-label">{item.repliedVersion}</span>}
                  {item.isMine && item.reply !== '' && !item.replySeen && (
                    <button type="button" onClick={() => void markSeen(item.id)}>
                      {pick(locale, '標記已讀', 'Mark seen')}
                    </button>
                  )}
                  {item.title && (
                    <strong>
                      <bdi>{item.title}</bdi>
                    </strong>
                  )}
                  <p dir="auto">{item.description}</p>
                  {item.reply && (
                    <p className="qw-reply" dir="auto">
                      {item.reply}
                    </p>
                  )}
                </li>
              ))}
            </ul>
          </div>
        ))}
      {tab === 'report' &&
        (!signedIn ? (
          <p className="cloud-muted" {...panel}>
            {pick(locale, '請登入後回報問題', 'Sign in required to submit reports')}
          </p>
        ) : (
          <div {...panel}>
            <div className="cloud-actions">
              <select
                aria-label={pick(locale, '分類', 'Category')}
                value={category}
                onChange={(event) => setCategory(event.target.value as BugCategory)}
              >
                <option value="crash">{pick(locale, '閃退 / 異常', 'Crash / Bug')}</option>
                <option value="feature">{pick(locale, '功能建議', 'Feature')}</option>
                <option value="data">{pick(locale, '資料 / 同步', 'Data / Sync')}</option>
                <option value="other">{pick(locale, '其他', 'Other')}</option>
              </select>
              <input
                aria-label={pick(locale, '問題標題（選填）', 'Summary title (optional)')}
                placeholder={pick(locale, '問題標題（選填）', 'Summary title (optional)')}
                maxLength={MAX_TITLE}
                value={title}
                onChange={(event) => setTitle(event.target.value)}
              />
              <textarea
                rows={3}
                aria-label={pick(locale, '描述遇到的狀況與重現步驟', 'Describe the issue and steps')}
                placeholder={pick(locale, '描述遇到的狀況與重現步驟', 'Describe the issue and steps')}
                dir="auto"
                value={description}
                onChange={(event) => setDescription(event.target.value)}
              />
              <button type="button" disabled={busy || !description.trim()} onClick={() => void submit()}>
                {pick(locale, '送出回報', 'Submit')}
              </button>
            </div>
            <ul className="my-reports-list">
              {reports.map((report) => (
                <li key={report.id} className="report-card">
                  <header>
                    <span>
                      <span className="tools-label">{reportCategoryLabel(locale, report.category)}</span>{' '}
                      <span className="tools-label is-status">
                        {reportStatusLabel(locale, report.status)}
                      </span>
                    </span>
                    <button type="button" onClick={() => void openThread(report.id)}>
                      {pick(locale, '追蹤', 'Thread')}
                    </button>
                  </header>
                  <p dir="auto">{report.description}</p>
                  {report.reply && (
                    <p className="qw-reply" dir="auto">
                      {report.reply}
                    </p>
                  )}
                  {thread?.id === report.id && (
                    <div className="feedback-thread">
                      <ul>
                        {thread.items.map((item, index) => (
                          <li key={item.id || index}>
                            {item.senderRole}: <bdi>{item.message}</bdi>
                          </li>
                        ))}
                      </ul>
                      <input
                        aria-label={pick(locale, '補充說明', 'Add follow-up')}
                        placeholder={pick(locale, '補充說明', 'Add follow-up')}
                        maxLength={MAX_FOLLOWUP}
                        value={followup}
                        onChange={(event) => setFollowup(event.target.value)}
                      />
                      <button type="button" disabled={busy || !followup.trim()} onClick={() => void send()}>
                        {pick(locale, '送出', 'Send')}
                      </button>
                    </div>
                  )}
                </li>
              ))}
            </ul>
          </div>
        ))}
      <p className="live-idle" role="status" dir="auto">
        {notice}
      </p>
      {error && (
        <p className="cloud-error" role="alert" dir="auto">
          {error}
        </p>
      )}
    </section>
  );
}
