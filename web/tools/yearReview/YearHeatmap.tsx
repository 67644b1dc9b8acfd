// Every day of a year in twelve month grids, shaded by completions. One day
// is selected and is the only one in the tab order; the arrow keys, Home and
// End move the selection (left and right swap in right-to-left languages).

import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { heatLevel, type YearStats } from './yearReview';
import { dateOfDay, fullDate, isRtlLocale, longMonth, taskCountText } from './reviewTexts';

export interface YearHeatmapProps {
  stats: YearStats;
  locale: string;
  today: string;
}

function initialIndex(stats: YearStats, today: string): number {
  const todayIndex = stats.days.findIndex((day) => day.date === today);
  if (todayIndex >= 0) return todayIndex;
  const first = stats.days.findIndex((day) => day.count > 0);
  return first >= 0 ? first : 0;
}

export function YearHeatmap({ stats, locale, today }: YearHeatmapProps) {
  const [selected, setSelected] = useState(() => initialIndex(stats, today));
  const [year, setYear] = useState(stats.year);
  const focusAfterMove = useRef(false);
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  if (year !== stats.year) {
    setYear(stats.year);
    setSelected(initialIndex(stats, today));
  }
  const max = useMemo(() => Math.max(1, ...stats.days.map((day) => day.count)), [stats]);
  const last = stats.days.length - 1;
  const index = Math.min(selected, last);

  useEffect(() => {
    if (!focusAfterMove.current) return;
    focusAfterMove.current = false;
    buttons.current[index]?.focus();
  }, [index]);

  const move = (to: number) => {
    focusAfterMove.current = true;
    setSelected(Math.max(0, Math.min(last, to)));
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const back = isRtlLocale(locale) ? 1 : -1;
    const steps: Record<string, number | undefined> = {
      ArrowLeft: index + back,
      ArrowRight: index - back,
      ArrowUp: index - 7,
      ArrowDown: index + 7,
      Home: 0,
      End: last,
    };
    const to = steps[event.key];
    if (to === undefined) return;
    event.preventDefault();
    move(to);
  };

  const months = Array.from({ length: 12 }, (_, month) => month);
  const current = stats.days[index];
  return (
    <div>
      <div className="yr-calendar" onKeyDown={onKeyDown}>
        {months.map((month) => {
          const days = stats.days
            .map((day, i) => ({ ...day, i }))
            .filter((day) => Number(day.date.slice(5, 7)) === month + 1);
          // Weeks begin on Monday: Monday is 0 blanks, Sunday 6.
          const blanks = (dateOfDay(days[0].date).getDay() + 6) % 7;
          return (
            <section className="yr-month" key={month}>
              <h4>{longMonth(locale, month)}</h4>
              <div className="yr-days">
                {Array.from({ length: blanks }, (_, i) => (
                  <span key={`blank-${i}`} aria-hidden="true" />
                ))}
                {days.map((day) => {
                  const future = day.count === 0 && day.date > today;
                  const classes = [`yr-heat-level-${heatLevel(day.count, max)}`, future ? 'yr-future' : '']
                    .filter(Boolean)
                    .join(' ');
                  return (
                    <button
                      key={day.date}
                      ref={(element) => {
                        buttons.current[day.i] = element;
                      }}
                      type="button"
                      className={classes}
                      aria-pressed={day.i === index}
                      tabIndex={day.i === index ? 0 : -1}
                      aria-label={`${fullDate(locale, day.date)}: ${taskCountText(locale, day.count)}`}
                      onClick={() => setSelected(day.i)}
                      onFocus={() => setSelected(day.i)}
                    >
                      {Number(day.date.slice(8, 10))}
                    </button>
                  );
                })}
              </div>
            </section>
          );
        })}
      </div>
      <p className="yr-day-detail" aria-live="polite">
        {current ? `${fullDate(locale, current.date)} · ${taskCountText(locale, current.count)}` : ''}
      </p>
    </div>
  );
}
