// i18n-zh: inline-texts
import { zhTemplate } from '../../shell/i18n';
import { isZh, pick } from '../page/toolsTexts';
import { clampLifespan, formatClockMinutes, lifeClockStatus, preciseAge, type LifeClock } from './lifeTools';

export interface LifeClockTabProps {
  locale: string;
  value: LifeClock;
  now: number;
  onChange(value: LifeClock): void;
}

export function LifeClockTab({ locale, value, now, onChange }: LifeClockTabProps) {
  const zh = zhTemplate(locale);
  const status = lifeClockStatus(value.birthDate, value.lifespanYears, now);
  const age = preciseAge(value.birthDate, now);
  const ageText = age === undefined ? '' : age.toFixed(2);
  return (
    <section className="cloud-panel tools-panel" aria-label={pick(locale, '生命時鐘', 'Life Clock')}>
      <div className="cloud-actions">
        <label>
          {pick(locale, '出生日期', 'Birth date')}
          <input
            type="date"
            value={value.birthDate}
            min="1900-01-01"
            onChange={(event) => onChange({ ...value, birthDate: event.target.value })}
          />
        </label>
        <label>
          {pick(locale, '預期壽命', 'Lifespan')}
          <input
            type="number"
            min={60}
            max={100}
            value={value.lifespanYears}
            onChange={(event) =>
              onChange({ ...value, lifespanYears: clampLifespan(Number(event.target.value)) })
            }
          />
        </label>
      </div>
      {status.state === 'running' && (
        <div className="tool-metrics" data-testid="life-clock">
          <strong className="tools-big">{formatClockMinutes(status.minutes)}</strong>
          <span>{isZh(locale) ? zh`人生進度 ${status.lifePercent}%` : `${status.lifePercent}% elapsed`}</span>
          <span>{isZh(locale) ? zh`${ageText} 歲` : `Age ${ageText}`}</span>
        </div>
      )}
      {status.state === 'overtime' && (
        <div className="tool-metrics" data-testid="life-clock">
          <strong>
            {isZh(locale) ? zh`延長賽第 ${status.overtimeYear} 年` : `Overtime Year ${status.overtimeYear}`}
          </strong>
          <span>{isZh(locale) ? zh`${ageText} 歲` : `Age ${ageText}`}</span>
        </div>
      )}
    </section>
  );
}
