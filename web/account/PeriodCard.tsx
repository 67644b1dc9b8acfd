// The "Gender & period" card: the gender choice (kept on the backend too when
// signed in) and, for a user who chose "female", the personal period tracker.
// Every change is written to the current account at once; the card keeps
// only what is being typed or chosen on screen.

import { useEffect, useRef, useState } from 'react';
import type { CloudUser } from '../cloud';
import type { DayKey } from '../model/dayKey';
import type { Account } from '../model/workspace';
import {
  cycleLengths,
  cyclePhase,
  cycleStats,
  daysBetweenKeys,
  deletePeriodRecord,
  editPeriodRecord,
  emptyPeriodLog,
  logPeriodEnd,
  logPeriodStart,
  normalizePeriodLog,
  normalizePeriodSettings,
  periodStatus,
  predictCycles,
  recentPeriodRecords,
  type PeriodFlow,
  type PeriodLog,
  type PeriodRecord,
  type PeriodSettings,
  type PeriodSymptom,
} from './period';
import { copyText, coupleText, formatPeriodDate, periodStatusText } from './periodText';

export type Gender = 'female' | 'male';

export interface PeriodCardProps {
  account: Account | undefined;
  user: CloudUser | null;
  locale: string;
  today: DayKey;
  onUpdateAccount(change: (account: Account) => Account): void;
  onSyncGender?: (gender: Gender | null) => Promise<unknown>;
  onFetchGender?: () => Promise<{ available: boolean; gender: Gender | null }>;
  /** the system confirmation; the window's own by default */
  confirm?: (question: string) => boolean;
  /** the clock for the edit stamp of a record's details */
  now?: () => number;
}

const NOTE_MAX = 120;
const HISTORY_RECENT = 6;
const FLOWS: ReadonlyArray<[PeriodFlow, string, string]> = [
  ['light', 'periodFlowLight', 'Light'],
  ['medium', 'periodFlowMedium', 'Medium'],
  ['heavy', 'periodFlowHeavy', 'Heavy'],
];
const SYMPTOMS: ReadonlyArray<[PeriodSymptom, string, string]> = [
  ['cramps', 'periodSymptomCramps', 'Cramps'],
  ['fatigue', 'periodSymptomFatigue', 'Fatigue'],
  ['headache', 'periodSymptomHeadache', 'Headache'],
  ['bloating', 'periodSymptomBloating', 'Bloating'],
  ['moodSwings', 'periodSymptomMoodSwings', 'Mood swings'],
  ['backache', 'periodSymptomBackache', 'Backache'],
];
const PERIOD_SETTINGS_JOURNAL_KEY = 'preferences\u0000periodSettings';

/** Whether the account's backup journal still holds an unsent change of the period settings. */
function periodSettingsUnsent(account: Account | undefined): boolean {
  const journal = account?.accountBackup as { dirty?: unknown; initial?: unknown } | null | undefined;
  if (typeof journal !== 'object' || journal === null) return false;
  const has = (table: unknown) =>
    typeof table === 'object' &&
    table !== null &&
    Object.prototype.hasOwnProperty.call(table, PERIOD_SETTINGS_JOURNAL_KEY);
  return has(journal.dirty) || has(journal.initial);
}

const codePoints = (text: string) => [...text].length;

/**
 * The note as typed, held to NOTE_MAX characters. The text box's own length
 * limit would count UTF-16 units and stop an emoji note at half its length.
 * A note already full keeps its text rather than losing its tail to a
 * character typed in the middle.
 */
function limitNote(typed: string, before: string): string {
  const characters = [...typed];
  if (characters.length <= NOTE_MAX) return typed;
  if (codePoints(before) >= NOTE_MAX) return before;
  return characters.slice(0, NOTE_MAX).join('');
}

function covers(record: PeriodRecord, day: DayKey): boolean {
  return record.start <= day && (record.end === null || record.end >= day);
}

export function PeriodCard({
  account,
  user,
  locale,
  today,
  onUpdateAccount,
  onSyncGender,
  onFetchGender,
  confirm = (question) => window.confirm(question),
  now = () => Date.now(),
}: PeriodCardProps) {
  const settings = normalizePeriodSettings(account?.periodSettings);
  const log = account?.periodLog ? normalizePeriodLog(account.periodLog) : emptyPeriodLog;
  const overrides =
    settings.cycleLengthOverride !== null || settings.periodLengthOverride !== null
      ? {
          cycleLengthOverride: settings.cycleLengthOverride,
          periodLengthOverride: settings.periodLengthOverride,
        }
      : null;
  const records = recentPeriodRecords(log, 36);
  const status = periodStatus(log, today, overrides);
  const lengths = cycleLengths(log, overrides);
  const phase =
    settings.predictionEnabled || settings.ovulationEnabled ? cyclePhase(log, today, overrides) : null;
  const forecast = settings.predictionEnabled ? predictCycles(log, today, 3, overrides) : [];
  const stats = settings.predictionEnabled ? cycleStats(log, overrides) : null;

  const [genderSaving, setGenderSaving] = useState(false);
  const [genderError, setGenderError] = useState('');
  const [otherOpen, setOtherOpen] = useState(false);
  const [otherDate, setOtherDate] = useState<DayKey>(today);
  const [otherError, setOtherError] = useState('');
  const [selectedStart, setSelectedStart] = useState<DayKey | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<DayKey | null>(null);
  const [showAll, setShowAll] = useState(false);
  const [showPast, setShowPast] = useState(false);
  const [draft, setDraft] = useState<{ start: DayKey; text: string; dirty: boolean } | null>(null);
  const [savedNote, setSavedNote] = useState<DayKey | null>(null);

  // Which user the card shows, and the newest gender choice, for late answers.
  const userId = user?.id ?? null;
  const shownUser = useRef(userId);
  const genderRequest = useRef(0);
  const latestAccount = useRef(account);
  useEffect(() => {
    shownUser.current = userId;
    latestAccount.current = account;
  });

  const changeSettings = (patch: Partial<PeriodSettings>) =>
    onUpdateAccount((current) => ({
      ...current,
      periodSettings: normalizePeriodSettings({
        ...normalizePeriodSettings(current.periodSettings),
        ...patch,
      }),
    }));
  const changeLog = (change: (current: PeriodLog) => PeriodLog) =>
    onUpdateAccount((current) => {
      const before = current.periodLog ? normalizePeriodLog(current.periodLog) : emptyPeriodLog;
      const after = change(before);
      return after === before ? current : { ...current, periodLog: normalizePeriodLog(after) };
    });

  // The backend's stored gender, once per signed-in user; a local choice or an unsent change wins.
  useEffect(() => {
    if (!userId || !onFetchGender) return;
    let live = true;
    onFetchGender().then(
      (answer) => {
        if (!live || shownUser.current !== userId) return;
        if (!answer || answer.available !== true || answer.gender === null || answer.gender === undefined)
          return;
        const current = latestAccount.current;
        if (normalizePeriodSettings(current?.periodSettings).gender !== null) return;
        if (periodSettingsUnsent(current)) return;
        const gender = answer.gender;
        onUpdateAccount((acc) => {
          const stored = normalizePeriodSettings(acc.periodSettings);
          if (stored.gender !== null || periodSettingsUnsent(acc)) return acc;
          return { ...acc, periodSettings: normalizePeriodSettings({ ...stored, gender }) };
        });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
    // once per user id
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [userId]);

  const sendGender = (value: Gender | null) => {
    if (!userId || !onSyncGender) return;
    const request = ++genderRequest.current;
    const forUser = userId;
    const stillCurrent = () => shownUser.current === forUser && genderRequest.current === request;
    setGenderSaving(true);
    onSyncGender(value).then(
      () => {
        if (!stillCurrent()) return;
        setGenderSaving(false);
      },
      () => {
        if (!stillCurrent()) return;
        setGenderSaving(false);
        setGenderError(copyText(locale, 'genderSyncError'));
      },
    );
  };

  const chooseGender = (value: Gender | null) => {
    if (value === settings.gender) return;
    genderRequest.current += 1;
    setGenderError('');
    setGenderSaving(false);
    changeSettings({ gender: value });
    sendGender(value);
  };

  const retryGender = () => {
    if (!userId || !onSyncGender || genderSaving) return;
    setGenderError('');
    sendGender(settings.gender);
  };

  // Selection and note.
  const selected = records.find((record) => record.start === selectedStart) ?? records[0] ?? null;
  const draftOfSelected = selected && draft && draft.start === selected.start && draft.dirty ? draft : null;
  const noteShown = draftOfSelected ? draftOfSelected.text : (selected?.note ?? '');
  const noteUnsaved = draftOfSelected !== null && draftOfSelected.text !== (selected?.note ?? '');

  const selectRecord = (start: DayKey) => {
    if (selected && selected.start === start) return;
    if (noteUnsaved && !confirm(copyText(locale, 'periodUnsavedNoteConfirm'))) return;
    setDraft(null);
    setSavedNote(null);
    setSelectedStart(start);
  };

  const storeNote = (start: DayKey, note: string) => {
    changeLog((current) => editPeriodRecord(current, start, { note }, now()));
    setDraft(null);
    setSavedNote(start);
  };

  // Logging.
  const newestAfter = (change: (current: PeriodLog) => PeriodLog) => {
    const next = normalizePeriodLog(change(log));
    return next;
  };

  const logStartToday = () => {
    setOtherError('');
    const next = newestAfter((current) => logPeriodStart(current, today, overrides));
    changeLog((current) => logPeriodStart(current, today, overrides));
    const newest = next.records[next.records.length - 1];
    setSelectedStart(newest ? newest.start : null);
  };

  const logEndToday = () => changeLog((current) => logPeriodEnd(current, today));

  const dateRefused = (date: string) => date === '' || date > today;

  const logStartOnDate = () => {
    const date = otherDate;
    if (dateRefused(date)) {
      setOtherError(copyText(locale, 'periodStartInvalid'));
      return;
    }
    const next = newestAfter((current) => logPeriodStart(current, date, overrides));
    changeLog((current) => logPeriodStart(current, date, overrides));
    const covering = [...next.records].reverse().find((record) => covers(record, date));
    const chosen = covering ?? next.records[next.records.length - 1];
    setSelectedStart(chosen ? chosen.start : null);
    setOtherError('');
    setOtherOpen(false);
  };

  const logEndOnDate = () => {
    const date = otherDate;
    if (dateRefused(date)) {
      setOtherError(copyText(locale, 'periodStartInvalid'));
      return;
    }
    const latest = [...log.records].reverse().find((record) => record.start <= date);
    if (!latest || daysBetweenKeys(latest.start, date) >= 15) {
      setOtherError(copyText(locale, 'periodEndInvalid'));
      return;
    }
    if (latest.end !== date) changeLog((current) => logPeriodEnd(current, date));
    setOtherError('');
    setOtherOpen(false);
  };

  const removeRecord = (start: DayKey) => {
    changeLog((current) => deletePeriodRecord(current, start));
    setConfirmDelete(null);
    if (draft?.start === start) setDraft(null);
    if (selected?.start === start) {
      const remaining = records.filter((record) => record.start !== start);
      setSelectedStart(remaining[0]?.start ?? null);
    }
  };

  // Length overrides.
  const stepOverride = (field: 'cycleLengthOverride' | 'periodLengthOverride', delta: number) => {
    const cycle = field === 'cycleLengthOverride';
    const [min, max] = cycle ? [18, 50] : [1, 12];
    const base = settings[field] ?? (cycle ? lengths.cycleDays : lengths.periodDays) ?? (cycle ? 28 : 5);
    changeSettings({ [field]: Math.min(max, Math.max(min, base + delta)) });
  };

  const isFemale = settings.gender === 'female';
  const active = isFemale && settings.personalEnabled;
  const paused = isFemale && !settings.personalEnabled;
  const hasRecords = records.length > 0;
  const showBody = active || (!isFemale && showPast && hasRecords);
  const t = (key: string, values?: Record<string, string | number>) => copyText(locale, key, values);
  const c = (key: string, fallback: string, values?: Record<string, string | number>) =>
    coupleText(locale, key, fallback, values);

  const genderOptions: ReadonlyArray<[Gender | null, string]> = [
    ['female', c('genderFemale', 'Female')],
    ['male', c('genderMale', 'Male')],
    [null, c('genderUnset', 'Not set')],
  ];

  const statusText = periodStatusText(status, locale);
  const flowLabel = (flow: PeriodFlow | undefined) => {
    const row = FLOWS.find(([value]) => value === flow);
    return row ? c(row[1], row[2]) : '';
  };
  const symptomLabel = (symptom: PeriodSymptom) => {
    const row = SYMPTOMS.find(([value]) => value === symptom)!;
    return c(row[1], row[2]);
  };
  const duration = (record: PeriodRecord) => {
    if (record.end === null) return c('periodOngoing', 'Ongoing');
    const days = daysBetweenKeys(record.start, record.end) + 1;
    return days === 1 ? c('periodOneDay', '1 day') : c('periodDaysValue', '{count} days', { count: days });
  };

  const otherDateBox = otherOpen && (
    <div className="period-custom-date">
      <label>
        <span>{t('periodCustomDateLabel')}</span>
        <input
          type="date"
          value={otherDate}
          max={today}
          onChange={(event) => setOtherDate(event.target.value)}
        />
      </label>
      <div className="cloud-actions">
        <button type="button" onClick={logStartOnDate}>
          {t('periodLogStartOnDate')}
        </button>
        {hasRecords && (
          <button type="button" onClick={logEndOnDate}>
            {t('periodLogEndOnDate')}
          </button>
        )}
      </div>
      {otherError && (
        <p className="cloud-error" role="alert">
          {otherError}
        </p>
      )}
    </div>
  );

  const toggleOther = () => {
    setOtherOpen((open) => !open);
    setOtherError('');
  };

  const logButtons = (
    <div className="cloud-actions">
      {status.kind === 'period' ? (
        <button type="button" className="cloud-primary" onClick={logEndToday}>
          {c('periodEnd', 'My period ended')}
        </button>
      ) : (
        <button type="button" className="cloud-primary" onClick={logStartToday}>
          {c('periodStart', 'My period started')}
        </button>
      )}
      <button type="button" aria-expanded={otherOpen} onClick={toggleOther}>
        {t('periodLogAnotherDate')}
      </button>
    </div>
  );

  const phaseText = phase
    ? {
        menstrual: c('periodPhaseMenstrual', 'Menstrual phase'),
        follicular: c('periodPhaseFollicular', 'Follicular phase'),
        fertile: c('periodPhaseFertile', 'Fertile window'),
        ovulation: c('periodPhaseOvulation', 'Ovulation day'),
        luteal: c('periodPhaseLuteal', 'Luteal phase'),
      }[phase.phase]
    : '';

  const switches: ReadonlyArray<[keyof PeriodSettings, string, string, boolean]> = [
    ['personalEnabled', 'periodSwitchPersonal', 'Personal period tracker', false],
    ['showOnCalendar', 'periodSwitchCalendar', 'Show period on calendar', false],
    ['predictionEnabled', 'periodSwitchPrediction', 'Period predictions & phases', false],
    [
      'showPredictedOnCalendar',
      'periodSwitchCalendarPrediction',
      'Show predicted dates on calendar',
      !(settings.showOnCalendar && settings.predictionEnabled),
    ],
    ['ovulationEnabled', 'periodSwitchOvulation', 'Ovulation & fertile window', false],
    [
      'showOvulationOnCalendar',
      'periodSwitchCalendarOvulation',
      'Show ovulation on calendar',
      !(settings.showOnCalendar && settings.ovulationEnabled),
    ],
    ['symptomsEnabled', 'periodSwitchSymptoms', 'Flow, symptoms & notes', false],
  ];

  const stepper = (field: 'cycleLengthOverride' | 'periodLengthOverride', labelKey: string) => {
    const cycle = field === 'cycleLengthOverride';
    const value = settings[field];
    const computed = cycle ? lengths.cycleDays : lengths.periodDays;
    const label = t(labelKey);
    return (
      <div className="period-stepper-row" role="group" aria-label={label}>
        <span className="period-row-label">{label}</span>
        <div className="period-stepper-controls">
          <button
            type="button"
            aria-label={`${label}: ${t('periodDecrease')}`}
            disabled={value === (cycle ? 18 : 1)}
            onClick={() => stepOverride(field, -1)}
          >
            −
          </button>
          <span className="period-stepper-value">
            {value === null
              ? `${c('periodAutoCalc', 'Auto')} (${computed})`
              : c('periodCustomDays', 'Custom ({count}d)', { count: value })}
          </span>
          <button
            type="button"
            aria-label={`${label}: ${t('periodIncrease')}`}
            disabled={value === (cycle ? 50 : 12)}
            onClick={() => stepOverride(field, 1)}
          >
            +
          </button>
          <button type="button" disabled={value === null} onClick={() => changeSettings({ [field]: null })}>
            {t('periodResetAuto')}
          </button>
        </div>
      </div>
    );
  };

  const shownRecords = showAll ? records : records.slice(0, HISTORY_RECENT);

  return (
    <section className="profile-card period-panel" aria-labelledby="period-card-title">
      <h3 className="profile-card-heading" id="period-card-title">
        {t('genderAndPeriodTitle')}
      </h3>

      <div className="period-gender-row">
        <span className="period-row-label" id="period-gender-label">
          {c('genderTitle', 'Gender')}
        </span>
        <div className="period-segmented" role="radiogroup" aria-labelledby="period-gender-label">
          {genderOptions.map(([value, label]) => (
            <button
              key={label}
              type="button"
              role="radio"
              className={`period-segmented-btn${settings.gender === value ? ' is-active' : ''}`}
              aria-checked={settings.gender === value}
              onClick={() => chooseGender(value)}
            >
              {label}
            </button>
          ))}
        </div>
        {genderSaving && <span className="cloud-muted">{t('working')}</span>}
      </div>
      {genderError && (
        <p className="cloud-error" role="alert">
          {genderError}{' '}
          <button type="button" onClick={retryGender}>
            {t('retry')}
          </button>
        </p>
      )}

      {paused && (
        <div className="period-paused-card">
          <p>{t('periodPausedTitle')}</p>
          <button type="button" onClick={() => changeSettings({ personalEnabled: true })}>
            {t('periodReopen')}
          </button>
        </div>
      )}

      {!isFemale && hasRecords && (
        <button
          type="button"
          className="period-nonfemale-note"
          aria-expanded={showPast}
          onClick={() => setShowPast((v) => !v)}
        >
          {`${showPast ? t('periodHidePastRecords') : t('periodShowPastRecords')} (${records.length})`}
        </button>
      )}

      {showBody && (
        <div className="period-body">
          {active && (
            <div className="period-status-card">
              {status.kind === 'none' ? (
                <p className="period-status-headline">{t('periodOnboardingTitle')}</p>
              ) : (
                <div className="period-status-main">
                  <p className="period-status-headline">{statusText}</p>
                  {phase && (
                    <div className="period-phase-inline">
                      <span className="period-phase-badge">{phaseText}</span>
                      <span>{c('periodPhaseCycleDay', 'Cycle day {count}', { count: phase.cycleDay })}</span>
                      <div className="period-phase-track" aria-hidden="true">
                        <div
                          className="period-phase-fill"
                          style={{
                            width: `${Math.min(100, Math.max(6, Math.round((phase.cycleDay / Math.max(1, phase.cycleDays)) * 100)))}%`,
                          }}
                        />
                      </div>
                    </div>
                  )}
                </div>
              )}
              {logButtons}
              {otherDateBox}
            </div>
          )}

          {active && hasRecords && (
            <div className="period-insights">
              <p className="period-stats-line">
                {t('periodStatsSummary', { cycle: lengths.cycleDays, period: lengths.periodDays })}
                {stats && stats.minCycle !== null && stats.maxCycle !== null
                  ? ` · ${c('periodRegularity', 'Cycle range: {min}–{max} days', { min: stats.minCycle, max: stats.maxCycle })}`
                  : ''}
              </p>
              {settings.predictionEnabled && forecast.length > 0 && (
                <div className="period-subcard">
                  <h4>{c('periodForecastTitle', 'Period forecast')}</h4>
                  <ul className="period-forecast-list">
                    {forecast.map((cycle) => (
                      <li key={cycle.periodStart}>
                        {formatPeriodDate(cycle.periodStart, locale)} –{' '}
                        {formatPeriodDate(cycle.periodEnd, locale)}{' '}
                        <span className="cloud-muted">{c('periodCalPredicted', 'Expected period')}</span>
                      </li>
                    ))}
                  </ul>
                </div>
              )}
              {settings.ovulationEnabled && phase && (
                <div className="period-subcard">
                  <h4>{c('periodOvulationTitle', 'Ovulation & fertile window')}</h4>
                  <p>
                    {c('periodOvulationDay', 'Est. ovulation')}:{' '}
                    {formatPeriodDate(phase.ovulationDay, locale)} ·{' '}
                    {c('periodFertileWindow', 'Fertile window')}:{' '}
                    {formatPeriodDate(phase.fertileStart, locale)} –{' '}
                    {formatPeriodDate(phase.fertileEnd, locale)}
                  </p>
                </div>
              )}
            </div>
          )}

          {active && settings.symptomsEnabled && selected && (
            <div className="period-details-card">
              <div className="period-details-head">
                <h4>{c('periodDetailsTitle', 'Cycle details')}</h4>
                <span className="cloud-muted">
                  {t('periodEditingRecord', { date: formatPeriodDate(selected.start, locale, true) })}
                </span>
              </div>
              <div className="period-chip-group" role="group" aria-label={c('periodFlowLabel', 'Flow')}>
                <span className="period-chip-label">{c('periodFlowLabel', 'Flow')}</span>
                <div className="period-chips">
                  {FLOWS.map(([flow, key, fallback]) => (
                    <button
                      key={flow}
                      type="button"
                      className={`period-chip${selected.flow === flow ? ' is-selected' : ''}`}
                      aria-pressed={selected.flow === flow}
                      onClick={() =>
                        changeLog((current) =>
                          editPeriodRecord(
                            current,
                            selected.start,
                            { flow: selected.flow === flow ? null : flow },
                            now(),
                          ),
                        )
                      }
                    >
                      {c(key, fallback)}
                    </button>
                  ))}
                </div>
              </div>
              <div
                className="period-chip-group"
                role="group"
                aria-label={c('periodSymptomsLabel', 'Symptoms')}
              >
                <span className="period-chip-label">{c('periodSymptomsLabel', 'Symptoms')}</span>
                <div className="period-chips">
                  {SYMPTOMS.map(([symptom, key, fallback]) => {
                    const present = selected.symptoms?.includes(symptom) ?? false;
                    return (
                      <button
                        key={symptom}
                        type="button"
                        className={`period-chip${present ? ' is-selected' : ''}`}
                        aria-pressed={present}
                        onClick={() => {
                          const list = selected.symptoms ?? [];
                          const next = present ? list.filter((s) => s !== symptom) : [...list, symptom];
                          changeLog((current) =>
                            editPeriodRecord(current, selected.start, { symptoms: next }, now()),
                          );
                        }}
                      >
                        {c(key, fallback)}
                      </button>
                    );
                  })}
                </div>
              </div>
              <div className="period-note-box">
                <label>
                  <span className="period-chip-label">{t('note')}</span>
                  <textarea
                    rows={2}
                    placeholder={c('periodNotePlaceholder', 'Add a note')}
                    value={noteShown}
                    onChange={(event) => {
                      const text = limitNote(event.target.value, noteShown);
                      setDraft({ start: selected.start, text, dirty: true });
                      setSavedNote(null);
                    }}
                  />
                </label>
                <div className="period-note-footer">
                  <span className="cloud-muted">
                    {codePoints(noteShown)}/{NOTE_MAX}
                  </span>
                  <div className="period-note-actions">
                    {(noteShown !== '' || selected.note) && (
                      <button type="button" onClick={() => storeNote(selected.start, '')}>
                        {t('periodNoteClear')}
                      </button>
                    )}
                    <button
                      type="button"
                      disabled={!noteUnsaved}
                      onClick={() => storeNote(selected.start, noteShown)}
                    >
                      {c('periodNoteSave', 'Save note')}
                    </button>
                    <span className="live-idle" role="status">
                      {savedNote === selected.start && !noteUnsaved ? t('periodNoteSaved') : null}
                    </span>
                  </div>
                </div>
              </div>
            </div>
          )}

          {hasRecords && (
            <div className="period-history-section">
              <div className="period-history-head">
                <h4 className="period-history-title">{c('periodHistory', 'History')}</h4>
                {records.length > HISTORY_RECENT && (
                  <button type="button" onClick={() => setShowAll((v) => !v)}>
                    {showAll
                      ? t('periodShowRecentRecords')
                      : t('periodShowAllRecords', { count: records.length })}
                  </button>
                )}
              </div>
              <ul className="period-history-list">
                {shownRecords.map((record) => {
                  const date = formatPeriodDate(record.start, locale, true);
                  const meta = [
                    flowLabel(record.flow),
                    (record.symptoms ?? []).map(symptomLabel).join(', '),
                    record.note ?? '',
                  ]
                    .filter((part) => part !== '')
                    .join(' · ');
                  return (
                    <li
                      key={record.start}
                      className={`period-history-row${selected?.start === record.start ? ' is-selected' : ''}`}
                    >
                      <button
                        type="button"
                        className="period-history-select"
                        aria-pressed={selected?.start === record.start}
                        onClick={() => selectRecord(record.start)}
                      >
                        <span>{date}</span>
                        <span className="period-duration-pill">{duration(record)}</span>
                        {meta && <span className="period-history-meta">{meta}</span>}
                      </button>
                      {confirmDelete === record.start ? (
                        <span className="period-history-confirm">
                          <button
                            type="button"
                            className="cloud-danger"
                            onClick={() => removeRecord(record.start)}
                          >
                            {t('periodDeleteConfirmBtn')}
                          </button>
                          <button type="button" onClick={() => setConfirmDelete(null)}>
                            {t('cancel')}
                          </button>
                        </span>
                      ) : (
                        <button
                          type="button"
                          className="period-history-delete"
                          aria-label={`${t('periodDeleteRecord')}: ${date}`}
                          onClick={() => setConfirmDelete(record.start)}
                        >
                          ×
                        </button>
                      )}
                    </li>
                  );
                })}
              </ul>
            </div>
          )}
        </div>
      )}

      {active && (
        <details className="period-settings-details">
          <summary>{t('periodSettingsSummary')}</summary>
          <div className="period-switches-grid">
            {switches.map(([field, key, fallback, disabled]) => (
              <label key={field} className="cloud-switch">
                <input
                  type="checkbox"
                  role="switch"
                  checked={settings[field] === true}
                  disabled={disabled}
                  onChange={(event) => changeSettings({ [field]: event.target.checked })}
                />
                <span>{c(key, fallback)}</span>
              </label>
            ))}
          </div>
          <div className="period-steppers">
            {stepper('cycleLengthOverride', 'periodCycleOverride')}
            {stepper('periodLengthOverride', 'periodLengthOverride')}
          </div>
        </details>
      )}
    </section>
  );
}
