// What narrows a task list: the search, the category, the history's date range and the open
// list's sort. All of it stays when the page changes.

import { useRef, useState } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { OpenSort } from '../lists';

export function useListNarrowing() {
  const [query, setQuery] = useState('');
  const [category, setCategory] = useState('');
  const [from, setFrom] = useState<DayKey | ''>('');
  const [until, setUntil] = useState<DayKey | ''>('');
  const [sort, setSort] = useState<OpenSort>('deadline');
  const searchRef = useRef<HTMLInputElement>(null);
  const filtering = query.trim() !== '' || category !== '' || from !== '' || until !== '';
  return {
    query,
    setQuery,
    category,
    setCategory,
    from,
    setFrom,
    until,
    setUntil,
    sort,
    setSort,
    searchRef,
    filtering,
  };
}

export type ListNarrowing = ReturnType<typeof useListNarrowing>;
