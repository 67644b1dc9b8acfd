// i18n-zh: inline-texts
import { ymdFromEpochDay } from '../../model/lunar';
import { zhTemplate } from '../../i18n';
import { isZh, pick } from '../page/toolsTexts';
import { earnedToday, formatYmd, nextPayday, workStatus, type WorkCountdown } from './lifeTools';

export interface WorkTabProps {
  locale: string;
  value: WorkCountdown;
  now: number;
  /** The currency an amount entered here is recorded in. */
  currencyCode: string;
  onChange(value: WorkCountdown): void;
}

// The phase is stored and computed as an identifier; the tab shows its name.
const PHASES: Readonly<Record<string, readonly [string, string]>> = {
  beforeWork: ['上班前', 'Before work'],
  working: ['上班中', 'At work'],
  afterWork: ['已下班', 'After work'],
  restDay: ['休息日', 'Rest day'],
};

function phaseLabel(locale: string, phase: string): string {
  return Object.prototype.hasOwnProperty.call(PHASES, phase) ? pick(locale, ...PHASES[phase]) : phase;
}

export function WorkTab({ locale, value, now, currencyCode, onChange }: WorkTabProps) {
  const zh = zhTemplate(locale);
  const status = workStatus(value, now);
  const minutes = Math.max(0, Math.round((status.nextChange - now) / 60_000));
  const earned = earnedToday(value, now);
  const payday = nextPayday(value, now);
  const setTime = (field: 'start' | 'end', text: string) => {
    // Equal times would make the record invalid; the change waits for a usable pair.
    if (!/^\d{2}:\d{2}$/.test(text) || text === value[field === 'start' ? 'end' : 'start']) return;
    onChange({ ...value, [field]: text });
  };
  const setPay = (text: string) => {
    const amount = Number(text);
    const next: WorkCountdown = { ...value };
    delete next.monthlySalary;
    delete next.currencyCode;
    delete next.salaryStartMonth;
    if (Number.isFinite(amount) && amount > 0 && amount <= 1_000_000_000) {
      next.monthlySalary = amount;
      next.currencyCode = value.currencyCode ?? currencyCode;
    }
    onChange(next);
  };
  return (
    <section className="cloud-panel tools-panel" aria-label={pick(locale, '下班 / 發薪', 'Work')}>
      <div className="cloud-actions">
        <label>
          {pick(locale, '上班', 'Start')}
          <input type="time" value={value.start} onChange={(event) => setTime('start', event.target.value)} />
        </label>
        <label>
          {pick(locale, '下班', 'End')}
          <input type="time" value={value.end} onChange={(event) => setTime('end', event.target.value)} />
        </label>
        <label>
          {pick(locale, '月薪', 'Monthly pay')}
          <input
            type="number"
            min={0}
            value={value.monthlySalary ?? ''}
            onChange={(event) => setPay(event.target.value)}
          />
        </label>
      </div>
      <div className="tool-metrics" data-testid="work-status">
        <strong>{phaseLabel(locale, status.phase)}</strong>
        <span>{isZh(locale) ? zh`距離下一階段 ${minutes} 分` : `${minutes}m to next change`}</span>
        {earned !== undefined && (
          <span>
            {isZh(locale) ? zh`今日已賺 ${Math.round(earned)}` : `Earned today: ${Math.round(earned)}`}
          </span>
        )}
        {payday !== null && (
          <span>
            {isZh(locale)
              ? zh`發薪日 ${formatYmd(ymdFromEpochDay(payday))}`
              : `Payday ${formatYmd(ymdFromEpochDay(payday))}`}
          </span>
        )}
      </div>
    </section>
  );
}
