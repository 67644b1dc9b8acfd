// i18n-zh: inline-texts
// Habits and the wishlist side by side in two tabs. The goals page hands in the
// tasks and the stored wishlist and receives every change at once.

import { useMemo, useState } from 'react';
import { normalizeWishlist, type Wish } from '../../cloud';
import type { Task } from '../../model/task';
import { zhTemplate } from '../../i18n';
import { isZh, pick } from '../page/toolsTexts';
import { WishlistTab, type WishPhotoCloud } from '../wishlist/WishlistTab';
import {
  addCheckIn,
  dailyTarget,
  habitStats,
  habitTotals,
  habitViews,
  habitWeekStrip,
  latestCheckInToday,
  removeCheckIn,
  sortHabits,
} from './habits';
import { useTabPanel } from '../../shell/kit';

export interface HabitsWishlistPanelProps {
  locale: string;
  userId: string | null;
  tasks: readonly Task[];
  initialWishlist: unknown;
  photos: WishPhotoCloud | null;
  now(): number;
  newId(): string;
  onCheckIns(taskId: string, checkIns: string[]): void;
  onWishlist(list: Wish[]): void;
  onConvertWish(wish: Wish): void;
}

export function HabitsWishlistPanel(props: HabitsWishlistPanelProps) {
  const { locale, now } = props;
  const [tab, setTab] = useState<'habits' | 'wishlist'>('habits');
  const [wishes, setWishes] = useState(() => normalizeWishlist(props.initialWishlist));
  const moment = now();
  const habits = useMemo(
    () => sortHabits(habitViews(props.tasks), moment, locale),
    [props.tasks, moment, locale],
  );
  const totals = habitTotals(habits, moment);
  const shownWishes = wishes.filter((wish) => !wish.deletedAt && !wish.archivedAt).length;
  // The shown tab's panel is named by its tab, so a screen reader says which list it holds.
  const { tabProps, panel } = useTabPanel(tab);

  return (
    <div className="habits-wishlist-view cloud-panel">
      <div role="tablist" className="space-selector">
        <button
          type="button"
          {...tabProps('habits')}
          className={tab === 'habits' ? 'is-active' : undefined}
          onClick={() => setTab('habits')}
        >
          <bdi>{`${pick(locale, '習慣打卡', 'Habits')} (${totals.doneToday}/${totals.total})`}</bdi>
        </button>
        <button
          type="button"
          {...tabProps('wishlist')}
          className={tab === 'wishlist' ? 'is-active' : undefined}
          onClick={() => setTab('wishlist')}
        >
          <bdi>{`${pick(locale, '心願單', 'Wishlist')} (${shownWishes})`}</bdi>
        </button>
      </div>
      {tab === 'habits' && habits.length === 0 ? (
        <p className="cloud-empty" {...panel} dir="auto">
          {pick(
            locale,
            '還沒有習慣。新增任務時把「任務用途」選為「習慣」，就能在這裡打卡。',
            'No habits yet. Create a task with the purpose “Habit” to check in here.',
          )}
        </p>
      ) : tab === 'habits' ? (
        <ul className="habits-list" {...panel}>
          {habits.map((habit) => {
            const stats = habitStats(habit.checkIns, moment);
            const latest = latestCheckInToday(habit.checkIns, moment);
            return (
              <li key={habit.id} className="habit-card">
                <strong>
                  <bdi>{habit.title}</bdi>
                </strong>
                <span>
                  <bdi>
                    {stats.todayCount}/{dailyTarget(habit)} ·{' '}
                    {isZh(locale)
                      ? zhTemplate(locale)`連勝 ${stats.currentStreak}`
                      : `${stats.currentStreak}d streak`}
                  </bdi>
                </span>
                <span className="habit-strip">
                  {habitWeekStrip(habit.checkIns, 7, moment).map((day) => (
                    <span
                      key={day.dateKey}
                      title={day.dateKey}
                      className={day.count > 0 ? 'habit-dot is-done' : 'habit-dot'}
                    >
                      {day.count > 0 ? '●' : '○'}
                    </span>
                  ))}
                </span>
                <button
                  type="button"
                  onClick={() =>
                    props.onCheckIns(habit.id, addCheckIn(habit.checkIns, new Date(now()).toISOString()))
                  }
                >
                  {pick(locale, '打卡 +1', 'Check in')}
                </button>
                {latest !== undefined && (
                  <button
                    type="button"
                    onClick={() => props.onCheckIns(habit.id, removeCheckIn(habit.checkIns, latest))}
                  >
                    {pick(locale, '復原一次', 'Undo')}
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      ) : (
        <WishlistTab
          panel={panel}
          locale={locale}
          userId={props.userId}
          list={wishes}
          photos={props.photos}
          now={now}
          newId={props.newId}
          onChange={(list) => {
            setWishes(list);
            props.onWishlist(list);
          }}
          onConvert={props.onConvertWish}
        />
      )}
    </div>
  );
}
