// i18n-zh: inline-texts
// The spaces tab of the friends page: group spaces (shared list, daily duties,
// countdowns) and the couple space (miss-you nudge, today's status, the
// partner's cycle summary, anniversaries, shared list), read and changed only
// through the backend's procedures. Loads and changes run one after another
// in the order they were started, so an older answer never overwrites what a
// newer one showed.

import { Check, LogOut, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { cloudErrorText, isCloudError } from '../../cloud';
import {
  isGroupState,
  normalizeSpaceCode,
  readCoupleState,
  readGroupSpaces,
  type CoupleState,
  type GroupSpace,
} from './spacesState';
import { AddRow } from './AddRow';
import { DatedSection } from './DatedSection';
import { SpaceList } from './SpaceList';
import { localizeZh } from '../../shell/i18n';
import { useTabPanel, type TabPanelAttributes } from '../../shell/kit';

export interface SpacesPanelProps {
  cloud: { cloudRpc(name: string, body: unknown): Promise<unknown> } | null;
  locale: string;
  userId: string | null;
  todayDone?: number;
  todayTotal?: number;
  /** The current time; the system clock by default. */
  now?: () => number;
  /** A new random id for duties, countdowns and anniversaries. */
  newId?: () => string;
  /** Makes the card a named panel of the tab set that shows it. */
  panel?: TabPanelAttributes;
}

type Tab = 'group' | 'couple';
export type Say = (zh: string, en: string) => string;

const STATUS_EMOJI = '😊';
const systemNow = () => Date.now();
const randomId = () => crypto.randomUUID();

/** Today's UTC calendar day, which can differ from the local day near midnight. */
function utcDay(now: number): string {
  return new Date(now).toISOString().slice(0, 10);
}

export function SpacesPanel({
  cloud,
  locale,
  userId,
  todayDone = 0,
  todayTotal = 0,
  now = systemNow,
  newId = randomId,
  panel,
}: SpacesPanelProps) {
  const zh = /^zh/i.test(locale);
  const say: Say = (chinese, english) => (zh ? localizeZh(locale, chinese) : english);
  if (!cloud || !userId) {
    return (
      <section className="cloud-panel spaces-couple-panel" aria-labelledby="spaces-title" {...panel}>
        <h3 id="spaces-title">{say('共同空間與情侶空間', 'Group & Couple Spaces')}</h3>
        <p className="cloud-muted">{say('請登入後使用', 'Sign in required')}</p>
      </section>
    );
  }
  return (
    <SignedInSpaces
      cloud={cloud}
      locale={locale}
      userId={userId}
      todayDone={todayDone}
      todayTotal={todayTotal}
      now={now}
      newId={newId}
      say={say}
      panel={panel}
    />
  );
}

interface SignedInProps {
  cloud: { cloudRpc(name: string, body: unknown): Promise<unknown> };
  locale: string;
  userId: string;
  todayDone: number;
  todayTotal: number;
  now: () => number;
  newId: () => string;
  say: Say;
  panel: SpacesPanelProps['panel'];
}

function SignedInSpaces({
  cloud,
  locale,
  userId,
  todayDone,
  todayTotal,
  now,
  newId,
  say,
  panel,
}: SignedInProps) {
  const [tab, setTab] = useState<Tab>('group');
  const { tabProps } = useTabPanel(tab);
  const [busy, setBusy] = useState(false);
  const [feedback, setFeedback] = useState('');
  const [error, setError] = useState('');
  const [spaces, setSpaces] = useState<GroupSpace[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [couple, setCouple] = useState<CoupleState>(() => readCoupleState(null));
  const [groupName, setGroupName] = useState('');
  const [groupCode, setGroupCode] = useState('');
  const [listItem, setListItem] = useState('');
  const [duty, setDuty] = useState('');
  const [countdownTitle, setCountdownTitle] = useState('');
  const [countdownDate, setCountdownDate] = useState('');
  const [statusEmoji, setStatusEmoji] = useState(STATUS_EMOJI);
  const [partnerCode, setPartnerCode] = useState('');
  const [anniversaryTitle, setAnniversaryTitle] = useState('');
  const [anniversaryDate, setAnniversaryDate] = useState('');
  const [coupleItem, setCoupleItem] = useState('');

  const alive = useRef(true);
  const queue = useRef<Promise<void>>(Promise.resolve());
  const pending = useRef(0);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  /** Runs `task` after every load and change started before it. */
  const enqueue = useCallback((task: () => Promise<void>): Promise<void> => {
    pending.current += 1;
    setBusy(true);
    const next = queue.current
      .then(task)
      .catch(() => undefined)
      .finally(() => {
        pending.current -= 1;
        if (alive.current && pending.current === 0) setBusy(false);
      });
    queue.current = next;
    return next;
  }, []);

  const applyGroup = useCallback((answer: unknown) => {
    const next = readGroupSpaces(answer);
    setSpaces(next);
    setSelectedId((selected) =>
      selected !== null && next.some((space) => space.id === selected) ? selected : (next[0]?.id ?? null),
    );
  }, []);

  const loadNow = useCallback(async () => {
    const none = Symbol('none');
    const [group, coupleAnswer] = await Promise.all([
      cloud.cloudRpc('group_get_state', {}).catch(() => none),
      cloud.cloudRpc('couple_get_state', {}).catch(() => none),
    ]);
    if (!alive.current) return;
    if (group !== none) applyGroup(group);
    if (coupleAnswer !== none) setCouple(readCoupleState(coupleAnswer));
  }, [cloud, applyGroup]);

  const load = useCallback(
    () =>
      enqueue(async () => {
        setError('');
        await loadNow();
      }),
    [enqueue, loadNow],
  );

  useEffect(() => {
    const timer = setTimeout(() => void load(), 0);
    return () => clearTimeout(timer);
  }, [load]);

  const failure = (reason: unknown) =>
    isCloudError(reason) ? cloudErrorText(locale, reason) : say('操作失敗', 'Action failed');

  const change = (kind: Tab, procedure: string, args: Record<string, unknown>, successText = '') =>
    enqueue(async () => {
      setError('');
      setFeedback('');
      try {
        const answer = await cloud.cloudRpc(procedure, args);
        if (!alive.current) return;
        if (kind === 'group' && isGroupState(answer)) applyGroup(answer);
        else if (kind === 'couple' && typeof answer === 'object' && answer !== null && !Array.isArray(answer))
          setCouple(readCoupleState(answer));
        else await loadNow();
        if (alive.current) setFeedback(successText);
      } catch (reason) {
        if (alive.current) setError(failure(reason));
      }
    });

  const selected = spaces.find((space) => space.id === selectedId) ?? null;
  const today = () => utcDay(now());
  const nameCode = normalizeSpaceCode(groupCode);
  const pairCode = normalizeSpaceCode(partnerCode);
  const paired = couple.spaceId !== '' && couple.paired;

  return (
    <section className="cloud-panel spaces-couple-panel" aria-labelledby="spaces-title" {...panel}>
      <h3 id="spaces-title" className="sr-only">
        {say('共同空間與情侶空間', 'Group & Couple Spaces')}
      </h3>
      <div className="section-row-head">
        <div className="space-selector" role="tablist">
          {/* Their content flows in the card's own column, with no element of its own to name as a panel. */}
          <button
            type="button"
            {...tabProps('group')}
            aria-controls={undefined}
            className={tab === 'group' ? 'is-active' : undefined}
            onClick={() => setTab('group')}
          >
            {say('群組空間', 'Group Spaces')} ({spaces.length})
          </button>
          <button
            type="button"
            {...tabProps('couple')}
            aria-controls={undefined}
            className={tab === 'couple' ? 'is-active' : undefined}
            onClick={() => setTab('couple')}
          >
            {say('情侶空間', 'Couple Space')}
          </button>
        </div>
        <button
          type="button"
          aria-label={say('重新整理', 'Refresh')}
          disabled={busy}
          onClick={() => void load()}
        >
          <RefreshCw size={16} aria-hidden="true" />
        </button>
      </div>

      {tab === 'group' ? (
        <>
          <div className="inline-form-row">
            <input
              aria-label={say('新建群組名稱', 'New group name')}
              placeholder={say('新建群組名稱', 'New group name')}
              value={groupName}
              onChange={(event) => setGroupName(event.target.value)}
            />
            <button
              type="button"
              className="cloud-primary"
              disabled={busy || groupName.trim() === ''}
              onClick={() => {
                const name = groupName.trim();
                setGroupName('');
                void change(
                  'group',
                  'group_create_space',
                  { p_kind: 'family', p_name: name, p_emoji: '🏠' },
                  say('已建立群組', 'Created'),
                );
              }}
            >
              {say('建立', 'Create')}
            </button>
          </div>
          <div className="inline-form-row">
            <input
              aria-label={say('輸入群組邀請碼', 'Group invite code')}
              placeholder={say('輸入群組邀請碼', 'Group invite code')}
              value={groupCode}
              onChange={(event) => setGroupCode(event.target.value)}
            />
            <button
              type="button"
              disabled={busy || nameCode === ''}
              onClick={() => {
                setGroupCode('');
                void change(
                  'group',
                  'group_request_join',
                  { p_code: nameCode },
                  say('已送出加入申請', 'Join requested'),
                );
              }}
            >
              {say('加入', 'Join')}
            </button>
          </div>

          {spaces.length > 0 && (
            <div className="space-selector" aria-label={say('群組空間', 'Group Spaces')} role="group">
              {spaces.map((space) => (
                <button
                  type="button"
                  key={space.id}
                  aria-pressed={space.id === selectedId}
                  className={space.id === selectedId ? 'is-active' : undefined}
                  onClick={() => setSelectedId(space.id)}
                >
                  {space.emoji} {space.name}
                </button>
              ))}
            </div>
          )}

          {selected && (
            <div className="spaces-detail" role="region" aria-label={selected.name}>
              <div className="section-row-head">
                <h4>
                  {selected.name} ({selected.memberIds.length})
                </h4>
                <div className="cloud-actions">
                  {selected.inviteCode ? (
                    <span className="pill">{selected.inviteCode}</span>
                  ) : (
                    <button
                      type="button"
                      onClick={() => void change('group', 'group_create_invite', { p_space: selected.id })}
                    >
                      {say('產生邀請碼', 'Invite Code')}
                    </button>
                  )}
                  <button
                    type="button"
                    className="cloud-danger"
                    onClick={() =>
                      void change(
                        'group',
                        'group_leave',
                        { p_space: selected.id },
                        say('已退出群組', 'Left group'),
                      )
                    }
                  >
                    <LogOut size={16} className="rtl-mirror" aria-hidden="true" />
                    {say('退出群組', 'Leave group')}
                  </button>
                </div>
              </div>

              <SpaceList
                heading={say('共享清單', 'Shared List')}
                placeholder={say('新增清單項目', 'Add list item')}
                value={listItem}
                onValue={setListItem}
                busy={busy}
                items={selected.items}
                say={say}
                onAdd={(title) =>
                  void change('group', 'group_add_items', { p_space: selected.id, p_titles: [title] })
                }
                onToggle={(item) =>
                  void change('group', 'group_update_item', { p_id: item.id, p_patch: { done: !item.done } })
                }
                onDelete={(item) => void change('group', 'group_delete_item', { p_id: item.id })}
              />

              <div className="spaces-section">
                <h4>{say('值日輪值', 'Duties')}</h4>
                <AddRow
                  placeholder={say('新增家務 / 值日', 'New duty')}
                  value={duty}
                  onValue={setDuty}
                  disabled={busy || duty.trim() === ''}
                  say={say}
                  onAdd={() => {
                    const title = duty.trim();
                    setDuty('');
                    void change('group', 'group_upsert_chore', {
                      p_space: selected.id,
                      p_id: newId(),
                      p_title: title,
                      p_member_ids: selected.memberIds.length > 0 ? selected.memberIds : [userId],
                      p_cadence: 'daily',
                      p_weekday: null,
                      p_anchor_day: today(),
                    });
                  }}
                />
                <ul className="spaces-list">
                  {selected.chores.map((chore, index) => (
                    <li key={chore.id || index}>
                      <span>{chore.title}</span>
                      <button
                        type="button"
                        aria-label={`${say('完成', 'Done')} · ${chore.title}`}
                        onClick={() =>
                          void change('group', 'group_set_chore_done', {
                            p_id: chore.id,
                            p_period: today(),
                            p_done: true,
                          })
                        }
                      >
                        <Check size={16} aria-hidden="true" />
                        {say('完成', 'Done')}
                      </button>
                    </li>
                  ))}
                </ul>
              </div>

              <DatedSection
                heading={say('群組倒數日', 'Countdowns')}
                titlePlaceholder={say('事件名稱', 'Title')}
                title={countdownTitle}
                date={countdownDate}
                onTitle={setCountdownTitle}
                onDate={setCountdownDate}
                busy={busy}
                entries={selected.countdowns}
                say={say}
                onAdd={(title, date) =>
                  void change('group', 'group_upsert_countdown', {
                    p_space: selected.id,
                    p_id: newId(),
                    p_payload: { title, date, mode: 'countdown', repeatsYearly: true, lunar: false },
                  })
                }
                onDelete={(entry) =>
                  void change('group', 'group_delete_countdown', { p_space: selected.id, p_id: entry.id })
                }
              />
            </div>
          )}
        </>
      ) : paired ? (
        <>
          <div className="section-row-head">
            <h4>
              {say('與', 'With ')}
              {couple.partnerName || 'Partner'}
            </h4>
            <div className="cloud-actions">
              <button
                type="button"
                className="cloud-primary"
                disabled={busy}
                onClick={() =>
                  void change('couple', 'couple_send_nudge', {}, say('已傳送想你了', 'Miss-you sent'))
                }
              >
                {say('想你了', 'Miss You')}
              </button>
              <button
                type="button"
                className="cloud-danger"
                disabled={busy}
                onClick={() =>
                  void change('couple', 'couple_leave', {}, say('已解除配對', 'Left couple space'))
                }
              >
                <LogOut size={16} className="rtl-mirror" aria-hidden="true" />
                {say('解除配對', 'Leave couple space')}
              </button>
            </div>
          </div>
          <div className="inline-form-row">
            <input
              aria-label={say('今日心情', 'Mood')}
              placeholder={STATUS_EMOJI}
              value={statusEmoji}
              onChange={(event) => setStatusEmoji(event.target.value)}
            />
            <button
              type="button"
              disabled={busy}
              onClick={() =>
                void change('couple', 'couple_publish_status', {
                  p_day: today(),
                  p_mood: statusEmoji || STATUS_EMOJI,
                  p_done: todayDone,
                  p_total: todayTotal,
                  p_locale: locale,
                })
              }
            >
              {say('更新今日狀態', 'Update Today Status')}
            </button>
          </div>
          {couple.partnerPeriod.shown && (
            <div className="partner-period-box">
              <h4>{say('伴侶經期同步', 'Partner Cycle')}</h4>
              <p>
                {couple.partnerPeriod.phase} {couple.partnerPeriod.next}
              </p>
            </div>
          )}
          <DatedSection
            heading={say('共同紀念日', 'Anniversaries')}
            titlePlaceholder={say('紀念日標題', 'Title')}
            title={anniversaryTitle}
            date={anniversaryDate}
            onTitle={setAnniversaryTitle}
            onDate={setAnniversaryDate}
            busy={busy}
            entries={couple.anniversaries}
            say={say}
            onAdd={(title, date) =>
              void change('couple', 'couple_upsert_anniversary', {
                p_id: newId(),
                p_payload: { title, date, mode: 'countUp', repeatsYearly: true, lunar: false },
              })
            }
            onDelete={(entry) => void change('couple', 'couple_delete_anniversary', { p_id: entry.id })}
          />
          <SpaceList
            heading={say('共同清單', 'Shared List')}
            placeholder={say('新增願望 / 事項', 'Add couple item')}
            value={coupleItem}
            onValue={setCoupleItem}
            busy={busy}
            items={couple.items}
            say={say}
            onAdd={(title) =>
              void change('couple', 'couple_add_items', { p_titles: [title], p_template_keys: null })
            }
            onToggle={(item) =>
              void change('couple', 'couple_update_item', {
                p_id: item.id,
                p_title: null,
                p_done: !item.done,
              })
            }
            onDelete={(item) => void change('couple', 'couple_delete_item', { p_id: item.id })}
          />
        </>
      ) : (
        <>
          <div className="cloud-actions">
            <button
              type="button"
              className="cloud-primary"
              disabled={busy}
              onClick={() =>
                void change('couple', 'couple_create_invite', {}, say('已產生情侶邀請碼', 'Invite created'))
              }
            >
              {say('建立情侶邀請碼', 'Create Invite')}
            </button>
            {couple.inviteCode && <span className="pill">{couple.inviteCode}</span>}
          </div>
          <div className="inline-form-row">
            <input
              aria-label={say('輸入另一半的邀請碼', 'Partner invite code')}
              placeholder={say('輸入另一半的邀請碼', 'Partner invite code')}
              value={partnerCode}
              onChange={(event) => setPartnerCode(event.target.value)}
            />
            <button
              type="button"
              disabled={busy || pairCode === ''}
              onClick={() => {
                setPartnerCode('');
                void change(
                  'couple',
                  'couple_request_join',
                  { p_code: pairCode },
                  say('已送出配對邀請', 'Pair requested'),
                );
              }}
            >
              {say('配對', 'Pair')}
            </button>
          </div>
        </>
      )}

      <div role="status">{feedback && <p className="cloud-feedback">{feedback}</p>}</div>
      <div role="alert">{error && <p className="cloud-error">{error}</p>}</div>
    </section>
  );
}
