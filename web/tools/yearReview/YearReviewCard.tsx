// The year review card at the bottom of the mood page: a year picker, the
// year's totals and streaks, the heat map, completions per month and the top
// categories, all computed on this device from the account's tasks.

import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useMemo, useState } from 'react';
import { localDayKeyOfTime } from '../../model/dayKey';
import { UNCATEGORIZED } from '../../model/categories';
import type { Task } from '../../model/task';
import { categoryDisplayName, pluralMember } from '../../i18n';
import { useNow } from '../../shell/store';
import { completionRecords, currentCompletionStreak, earliestReviewYear, yearReview } from './yearReview';
import { YearHeatmap } from './YearHeatmap';
import { dayCountText, formatCount, longMonth, reviewText, taskCountText } from './reviewTexts';

export interface YearReviewCardProps {
  tasks: readonly Task[];
  locale: string;
  /** The current time; the shared clock when absent. */
  now?: number;
}

function categoryLabel(locale: string, category: string): string {
  return categoryDisplayName(locale, category.trim() === '' ? UNCATEGORIZED : category);
}

export function YearReviewCard({ tasks, locale, now }: YearReviewCardProps) {
  const clock = useNow();
  const at = now ?? clock;
  const today = localDayKeyOfTime(at);
  const currentYear = new Date(at).getFullYear();
  const records = useMemo(() => completionRecords(tasks), [tasks]);
  const earliest = useMemo(
    () => earliestReviewYear(tasks, records, currentYear),
    [tasks, records, currentYear],
  );
  const [picked, setPicked] = useState(currentYear);
  const year = Math.min(currentYear, Math.max(earliest, picked));
  const stats = useMemo(() => yearReview(records, year, locale), [records, year, locale]);
  const streak = useMemo(() => currentCompletionStreak(records, today), [records, today]);
  const isCurrent = year === currentYear;
  const t = (key: string) => reviewText(locale, key);
  const years = Array.from({ length: currentYear - earliest + 1 }, (_, i) => currentYear - i);
  const maxMonth = Math.max(1, ...stats.months.map((month) => month.count));
  const total = stats.totalCompleted;

  return (
    <section className="yr-review" aria-labelledby="yr-review-title">
      <div className="yr-heading">
        <h2 id="yr-review-title">{t('yearly.title')}</h2>
        <div className="yr-year-picker">
          <button
            type="button"
            aria-label={t('historyHub.previousYear')}
            disabled={year <= earliest}
            onClick={() => setPicked(year - 1)}
          >
            <ChevronLeft size={18} className="rtl-mirror" aria-hidden="true" />
          </button>
          <select
            aria-label={t('historyHub.yearPickerLabel')}
            value={year}
            onChange={(event) => setPicked(Number(event.target.value))}
          >
            {years.map((option) => (
              <option key={option} value={option}>
                {option}
              </option>
            ))}
          </select>
          <button
            type="button"
            aria-label={t('historyHub.nextYear')}
            disabled={year >= currentYear}
            onClick={() => setPicked(year + 1)}
          >
            <ChevronRight size={18} className="rtl-mirror" aria-hidden="true" />
          </button>
        </div>
      </div>

      <div className="yr-metrics">
        <div className="yr-metric yr-metric--total">
          <span>{t(isCurrent ? 'historyHub.yearSoFar' : 'historyHub.yourYear')}</span>
          <strong>{formatCount(locale, total)}</strong>
          <span>
            {t(
              pluralMember(locale, total) === 'One'
                ? 'historyHub.completedTaskOne'
                : 'historyHub.completedTasks',
            )}
          </span>
        </div>
        {total > 0 && (
          <>
            <div className="yr-metric">
              <strong>{formatCount(locale, stats.daysActive)}</strong>
              <span>{t('historyHub.activeDays')}</span>
            </div>
            <div className="yr-metric">
              <strong>{dayCountText(locale, stats.longestStreak.days)}</strong>
              <span>{t('yearly.longestStreak')}</span>
            </div>
          </>
        )}
        {isCurrent && (
          <div className="yr-metric">
            <strong>{dayCountText(locale, streak)}</strong>
            <span>{t('history.statsStreak')}</span>
          </div>
        )}
      </div>

      {total > 0 ? (
        <>
          <div className="yr-card" style={{ marginTop: '1rem' }}>
            <h3>{t('yearly.heatmapTitle')}</h3>
            <div className="yr-legend" aria-hidden="true">
              <span>{t('history.heatmap.less')}</span>
              {[0, 1, 2, 3, 4].map((level) => (
                <i key={level} className={`yr-heat-level-${level}`} />
              ))}
              <span>{t('history.heatmap.more')}</span>
            </div>
            <YearHeatmap stats={stats} locale={locale} today={today} />
          </div>
          <div className="yr-breakdowns">
            <div className="yr-card">
              <h3>{t('yearly.monthlyTitle')}</h3>
              <ul className="yr-month-bars">
                {stats.months.map(({ month, count }) => (
                  <li key={month} aria-label={`${longMonth(locale, month)}: ${taskCountText(locale, count)}`}>
                    <span>{longMonth(locale, month)}</span>
                    <span className="yr-bar-track" aria-hidden="true">
                      <span style={{ width: `${(count / maxMonth) * 100}%` }} />
                    </span>
                    <span>{formatCount(locale, count)}</span>
                  </li>
                ))}
              </ul>
            </div>
            <div className="yr-card">
              <h3>{t('yearly.topCategories')}</h3>
              <ul className="yr-categories">
                {stats.categories.map(({ category, count }) => (
                  <li key={category}>
                    <span>{categoryLabel(locale, category)}</span>
                    <span>{formatCount(locale, count)}</span>
                  </li>
                ))}
              </ul>
            </div>
          </div>
        </>
      ) : (
        <p className="yr-empty" style={{ marginTop: '1rem' }}>
          {t('historyHub.emptyYear')}
        </p>
      )}
      <p className="yr-note">{t('historyHub.statsNote')}</p>
    </section>
  );
}
