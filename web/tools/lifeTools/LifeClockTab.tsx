// i18n-zh: inline-texts
import { useState } from 'react';
import { zhTemplate } from '../../i18n';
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
  // The lifespan is typed digit by digit: clamping each keystroke would turn the "7" of "75" into 60
  // and the next digit into 100, so the field keeps its own text while it is edited, hands on the
  // values that are already in range, and settles on the clamped value when it loses focus.
  const [lifespanText, setLifespanText] = useState<string | null>(null);
  const editLifespan = (text: string) => {
    setLifespanText(text);
    const years = Number(text);
    if (text.trim() !== '' && Number.isFinite(years) && years >= 60 && years <= 100)
      onChange({ ...value, lifespanYears: clampLifespan(years) });
  };
  const settleLifespan = () => {
    if (lifespanText === null) return;
    setLifespanText(null);
    const years = lifespanText.trim() === '' ? Number.NaN : Number(lifespanText);
    const settled = Number.isFinite(years) ? clampLifespan(years) : value.lifespanYears;
    if (settled !== value.lifespanYears) onChange({ ...value, lifespanYears: settled });
  };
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
            value={lifespanText ?? value.lifespanYears}
            onChange={(event) => editLifespan(event.target.value)}
            onBlur={settleLifespan}
            onKeyDown={(event) => {
              if (event.key === 'Enter') settleLifespan();
            }}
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
