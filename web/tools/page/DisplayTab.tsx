// i18n-zh: inline-texts
import { useState } from 'react';
import { zhTemplate } from '../../i18n';
import { isZh, pick } from './toolsTexts';
import { retentionChoices, sectionNames, type AppViewPrefs, type AttachmentGcConfig } from './viewPrefs';

export interface DisplayTabProps {
  locale: string;
  prefs: AppViewPrefs;
  gc: AttachmentGcConfig;
  onPrefs(prefs: AppViewPrefs): void;
  onGc(config: AttachmentGcConfig): void;
  onRunCollector?():
    Promise<{ removedCount: number } | undefined | void> | { removedCount: number } | undefined | void;
  onFeedback(text: string): void;
}

export function DisplayTab({
  locale,
  prefs,
  gc,
  onPrefs,
  onGc,
  onRunCollector,
  onFeedback,
}: DisplayTabProps) {
  const [running, setRunning] = useState(false);
  const clean = async () => {
    if (!onRunCollector) return;
    setRunning(true);
    try {
      const result = await onRunCollector();
      if (result && typeof result.removedCount === 'number')
        onFeedback(
          isZh(locale)
            ? zhTemplate(locale)`已清理 ${result.removedCount} 筆過期附件`
            : `Removed ${result.removedCount} attachments`,
        );
    } finally {
      setRunning(false);
    }
  };
  return (
    <section className="cloud-panel tools-panel">
      <div className="cloud-actions">
        <label>
          {pick(locale, '時間格式', 'Time Format')}
          <select
            value={prefs.timeFormat}
            onChange={(event) =>
              onPrefs({ ...prefs, timeFormat: event.target.value === '12h' ? '12h' : '24h' })
            }
          >
            <option value="24h">24h</option>
            <option value="12h">12h</option>
          </select>
        </label>
        <label>
          {pick(locale, '週起始日', 'Week Start')}
          <select
            value={prefs.weekStart}
            onChange={(event) =>
              onPrefs({ ...prefs, weekStart: event.target.value === 'sunday' ? 'sunday' : 'monday' })
            }
          >
            <option value="monday">{pick(locale, '週一', 'Monday')}</option>
            <option value="sunday">{pick(locale, '週日', 'Sunday')}</option>
          </select>
        </label>
        <label>
          {pick(locale, '首頁近期範圍', 'Recent Range')}
          <select
            value={prefs.homeRecentRange}
            onChange={(event) =>
              onPrefs({ ...prefs, homeRecentRange: event.target.value as AppViewPrefs['homeRecentRange'] })
            }
          >
            <option value="today">{pick(locale, '今天', 'Today')}</option>
            <option value="week">{pick(locale, '本週', 'Week')}</option>
            <option value="month">{pick(locale, '本月', 'Month')}</option>
          </select>
        </label>
      </div>
      <div className="section-vis-row">
        {sectionNames.map((name) => (
          <label key={name}>
            <input
              type="checkbox"
              checked={prefs.sectionVisibility[name] !== false}
              onChange={(event) =>
                onPrefs({
                  ...prefs,
                  sectionVisibility: { ...prefs.sectionVisibility, [name]: event.target.checked },
                })
              }
            />
            {name}
          </label>
        ))}
      </div>
      <fieldset className="section-vis-row">
        <legend>{pick(locale, '附件自動清理 (GC)', 'Attachment GC')}</legend>
        <label>
          <input
            type="checkbox"
            checked={gc.autoEnabled}
            onChange={(event) => onGc({ ...gc, autoEnabled: event.target.checked })}
          />
          {pick(locale, '自動清理', 'Auto clean')}
        </label>
        <select
          aria-label={pick(locale, '保留天數', 'Retention')}
          value={gc.retentionDays}
          onChange={(event) =>
            onGc({ ...gc, retentionDays: Number(event.target.value) as AttachmentGcConfig['retentionDays'] })
          }
        >
          {retentionChoices.map((days) => (
            <option key={days} value={days}>{`${days}d`}</option>
          ))}
        </select>
        <button type="button" disabled={running || !onRunCollector} onClick={() => void clean()}>
          {pick(locale, '立即清理', 'Clean Now')}
        </button>
      </fieldset>
    </section>
  );
}
