// i18n-zh: inline-texts
// The mood tab: the month's statistics, a month calendar, the card that sets
// the selected day's mood and note, and the recent days.

import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { localDayKeyOfTime, shiftDayKey } from '../../model/dayKey';
import type { Account } from '../../model/workspace';
import { fillPlaceholders, translate } from '../../shell/i18n';
import { MascotImage } from '../../shell/kit';
import {
  MOOD_NOTE_MAX,
  isMoodKind,
  isRealDayKey,
  localMoodState,
  monthMoodStats,
  moodKinds,
  recentMoods,
  type MoodKind,
} from './moodModel';
import {
  dateOfDay,
  isZh,
  longDate,
  monthName,
  monthTitle,
  moodName,
  pick,
  recentDate,
  weekdayInitial,
} from './moodTexts';
import styles from './MoodPage.module.css';
import { numberFormat } from '../../model/intl';

export interface MoodTabProps {
  locale: string;
  account: Account | undefined;
  now: number;
  weekStart: 'monday' | 'sunday';
  /** Completed tasks and all tasks, goals and parcels left out. */
  taskCounts: { done: number; total: number };
  onSetMood(day: string, mood: MoodKind, note: string): void;
  onClear(day: string): void;
  confirm(question: string): boolean;
}

function Picture({ mood }: { mood: string }) {
  return (
    <span className={styles.picture}>
      <MascotImage mood={mood} />
    </span>
  );
}

const formatNumber = (locale: string, value: number) => {
  try {
    return numberFormat(locale).format(value);
  } catch {
    return String(value);
  }
};

export function MoodTab({
  locale,
  account,
  now,
  weekStart,
  taskCounts,
  onSetMood,
  onClear,
  confirm,
}: MoodTabProps) {
  const today = localDayKeyOfTime(now);
  const [day, setDay] = useState(today);
  const [month, setMonth] = useState(today.slice(0, 7));
  const [draft, setDraft] = useState<{ day: string; note: string } | null>(null);

  const entries = Array.isArray(account?.moodEntries) ? account.moodEntries : [];
  const state = localMoodState(account);
  const recorded = Object.prototype.hasOwnProperty.call(state.entries, day) ? state.entries[day] : undefined;
  const savedEntry = entries.find((entry) => entry.day === day && isMoodKind(entry.mood));
  const savedNote = recorded && savedEntry ? savedEntry.note : '';
  const note = draft && draft.day === day ? draft.note : savedNote;
  const stats = monthMoodStats(entries, month);
  const recent = recentMoods(entries);

  const select = (next: string) => {
    if (!isRealDayKey(next) || next > today) return;
    setDay(next);
    setMonth(next.slice(0, 7));
  };
  const choose = (mood: MoodKind) => {
    onSetMood(day, mood, note);
    setDraft(null);
  };
  const clear = () => {
    if (!confirm(pick(locale, '清除這一天的心情紀錄？', 'Clear this day’s mood entry?'))) return;
    onClear(day);
    setDraft(null);
  };

  // The calendar of the shown month.
  const first = `${month}-01`;
  const weekdayOfFirst = dateOfDay(first).getDay();
  const blanks = weekStart === 'monday' ? (weekdayOfFirst + 6) % 7 : weekdayOfFirst;
  const days: string[] = [];
  for (let d = first; d.startsWith(month); d = shiftDayKey(d, 1)) days.push(d);
  const weekdays = Array.from({ length: 7 }, (_, i) =>
    weekdayInitial(locale, dateOfDay(shiftDayKey('2024-01-01', (weekStart === 'monday' ? 0 : -1) + i))),
  );
  const shiftMonth = (n: number) => {
    const date = dateOfDay(first);
    date.setMonth(date.getMonth() + n);
    setMonth(localDayKeyOfTime(date.getTime()).slice(0, 7));
  };
  const currentYear = new Date(now).getFullYear();
  const title =
    day === today
      ? translate(locale, 'mood.titleToday', '今天心情如何？')
      : fillPlaceholders(translate(locale, 'mood.titleOther', '{date}的心情'), {
          date: longDate(locale, day),
        });

  return (
    <div className={styles.page}>
      <div className="tool-metrics">
        <span className={styles.metric}>
          <strong>{formatNumber(locale, stats.daysLogged)}</strong>
          {pick(locale, '天有心情紀錄', 'days logged')} · {monthName(locale, month)}
        </span>
        <span className={styles.metric}>
          {stats.top ? (
            <>
              <Picture mood={stats.top} />
              <strong>{moodName(locale, stats.top)}</strong>
              {pick(locale, '這個月最常出現', 'Most often this month')}
            </>
          ) : (
            <>
              <strong>—</strong>
              {pick(locale, '這個月還沒有紀錄', 'Nothing logged this month')}
            </>
          )}
        </span>
        <span className={styles.metric}>
          <strong>{formatNumber(locale, taskCounts.done)}</strong>
          {pick(locale, '件任務已完成', 'tasks completed')}{' '}
          {isZh(locale)
            ? `${pick(locale, '共 ', '')}${formatNumber(locale, taskCounts.total)}${pick(locale, ' 件', '')}`
            : `${formatNumber(locale, taskCounts.total)} in total`}
        </span>
      </div>

      <section className="cloud-panel" aria-label={monthTitle(locale, month)}>
        <div className={styles.calendarHead}>
          <button
            type="button"
            aria-label={pick(locale, '上個月', 'Previous month')}
            onClick={() => shiftMonth(-1)}
          >
            <ChevronLeft size={16} className="rtl-mirror" aria-hidden="true" />
          </button>
          <h3>{monthTitle(locale, month)}</h3>
          <button
            type="button"
            aria-label={pick(locale, '下個月', 'Next month')}
            disabled={month >= today.slice(0, 7)}
            onClick={() => shiftMonth(1)}
          >
            <ChevronRight size={16} className="rtl-mirror" aria-hidden="true" />
          </button>
        </div>
        <div className={styles.grid}>
          {weekdays.map((initial, i) => (
            <span key={`w${i}`} className={styles.weekday} aria-hidden="true">
              {initial}
            </span>
          ))}
          {Array.from({ length: blanks }, (_, i) => (
            <span key={`b${i}`} aria-hidden="true" />
          ))}
          {days.map((d) => {
            const mood = Object.prototype.hasOwnProperty.call(state.entries, d)
              ? state.entries[d].mood
              : undefined;
            const classes = [
              d === today ? styles.today : '',
              mood ? styles.recorded : '',
              d === day ? styles.selected : '',
            ]
              .filter(Boolean)
              .join(' ');
            return (
              <button
                key={d}
                type="button"
                className={classes}
                disabled={d > today}
                aria-current={d === today ? 'date' : undefined}
                aria-pressed={d === day}
                aria-label={mood ? `${longDate(locale, d)} ${moodName(locale, mood)}` : longDate(locale, d)}
                onClick={() => select(d)}
              >
                {Number(d.slice(8))}
                {mood && <Picture mood={mood} />}
              </button>
            );
          })}
        </div>
      </section>

      <section className="cloud-panel" aria-labelledby="mood-card-title">
        <div className="section-row-head">
          <h3 id="mood-card-title">{title}</h3>
          <input
            type="date"
            aria-label={pick(locale, '日期', 'Date')}
            value={day}
            max={today}
            onChange={(event) => select(event.target.value)}
          />
        </div>
        <div className={styles.moods} role="group" aria-label={title}>
          {moodKinds.map((mood) => (
            <button
              key={mood}
              type="button"
              aria-pressed={recorded?.mood === mood}
              onClick={() => choose(mood)}
            >
              <Picture mood={mood} />
              {moodName(locale, mood)}
            </button>
          ))}
        </div>
        <label>
          {pick(locale, '備註（選填）', 'Note (optional)')}
          <textarea
            value={note}
            maxLength={MOOD_NOTE_MAX}
            placeholder={pick(locale, '今天發生了什麼？', 'What happened today?')}
            onChange={(event) => setDraft({ day, note: event.target.value })}
          />
        </label>
        {recorded && (
          <div className="cloud-actions">
            <button type="button" className="cloud-danger" onClick={clear}>
              {pick(locale, '清除這天的心情', 'Clear this mood entry')}
            </button>
            <button
              type="button"
              className="cloud-primary"
              disabled={note === savedNote}
              onClick={() => choose(recorded.mood)}
            >
              {pick(locale, '保存備註', 'Save note')}
            </button>
          </div>
        )}
      </section>

      <section className="cloud-panel" aria-labelledby="mood-recent-title">
        <h3 id="mood-recent-title">{pick(locale, '最近的心情', 'Recent moods')}</h3>
        {recent.length === 0 ? (
          <p className="cloud-muted">{pick(locale, '還沒有心情紀錄', 'No moods yet')}</p>
        ) : (
          <ul className={styles.recent}>
            {recent.map((entry) => (
              <li key={entry.day}>
                <button type="button" aria-pressed={entry.day === day} onClick={() => select(entry.day)}>
                  <Picture mood={entry.mood} />
                  <strong>{recentDate(locale, entry.day, currentYear)}</strong>
                  <span>{moodName(locale, entry.mood as MoodKind)}</span>
                  {entry.note && <span className={styles.recentNote}>{entry.note}</span>}
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
