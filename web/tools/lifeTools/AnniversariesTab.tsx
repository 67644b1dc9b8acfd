// i18n-zh: inline-texts
import { useState } from 'react';
import { pick } from '../page/toolsTexts';
import { anniversaryStatus, parseAnniversaryDate, sortAnniversaries, type Anniversary } from './lifeTools';

export interface AnniversariesTabProps {
  locale: string;
  list: Anniversary[];
  /** Today's local date (YYYY-MM-DD) and day number. */
  todayText: string;
  today: number;
  now: number;
  newId(): string;
  onChange(list: Anniversary[]): void;
}

export function AnniversariesTab({
  locale,
  list,
  todayText,
  today,
  now,
  newId,
  onChange,
}: AnniversariesTabProps) {
  const [title, setTitle] = useState('');
  const [date, setDate] = useState(todayText);
  const [mode, setMode] = useState<Anniversary['mode']>('countdown');
  const [lunar, setLunar] = useState(false);

  const add = () => {
    const trimmed = title.trim();
    // A date the stored list cannot hold (a typed year before 1900 or after 2100) would show here and
    // then vanish on the next start: it is not added, and the title stays for a corrected date.
    if (!trimmed || !parseAnniversaryDate(date)) return;
    const at = new Date(now).toISOString();
    onChange([
      { id: newId(), title: trimmed, date, mode, repeatsYearly: true, lunar, createdAt: at, updatedAt: at },
      ...list,
    ]);
    setTitle('');
  };

  return (
    <section className="cloud-panel tools-panel" aria-label={pick(locale, '紀念日', 'Anniversaries')}>
      <form
        className="cloud-actions"
        onSubmit={(event) => {
          event.preventDefault();
          add();
        }}
      >
        <label>
          {pick(locale, '名稱', 'Title')}
          <input value={title} maxLength={60} onChange={(event) => setTitle(event.target.value)} />
        </label>
        <label>
          {pick(locale, '日期', 'Date')}
          <input
            type="date"
            value={date}
            min="1900-01-01"
            max="2100-12-31"
            onChange={(event) => setDate(event.target.value)}
          />
        </label>
        <label>
          {pick(locale, '模式', 'Mode')}
          <select
            value={mode}
            onChange={(event) => setMode(event.target.value === 'countUp' ? 'countUp' : 'countdown')}
          >
            <option value="countdown">{pick(locale, '倒數', 'Countdown')}</option>
            <option value="countUp">{pick(locale, '正數', 'Count up')}</option>
          </select>
        </label>
        <label>
          <input type="checkbox" checked={lunar} onChange={(event) => setLunar(event.target.checked)} />
          {pick(locale, '農曆', 'Lunar')}
        </label>
        <button type="submit">{pick(locale, '新增', 'Add')}</button>
      </form>
      <ul className="habits-list">
        {sortAnniversaries(list, today).map((record) => {
          const status = anniversaryStatus(record, today);
          return (
            <li key={record.id} className="expense-row">
              <span>
                <bdi>{record.title}</bdi> · <bdi>{record.date}</bdi>
                {status ? ` (${status.days}d)` : ''}
              </span>
              <button
                type="button"
                aria-label={`${pick(locale, '刪除', 'Delete')} ${record.title}`}
                onClick={() => onChange(list.filter((entry) => entry.id !== record.id))}
              >
                ×
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
