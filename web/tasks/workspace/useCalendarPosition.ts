// The calendar's position: the day it shows (today when the page opens) and its month, week or
// day mode. Both stay when the page changes.

import { useState } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { CalendarMode } from '../forms';

export function useCalendarPosition(today: DayKey) {
  const [date, setDate] = useState<DayKey>(today);
  const [mode, setMode] = useState<CalendarMode>('month');
  return { date, setDate, mode, setMode };
}
