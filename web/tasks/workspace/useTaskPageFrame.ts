// How a large page keeps its state (the task pages here; copy it for the next one):
// - One hook per concern, in a file named for what it keeps (the list's narrowing, the view's
//   choice, the calendar's position, the selection, the editor's target, the page's commands),
//   returning at most about a dozen names. Its type is exported beside it as the slice other code
//   takes (`type X = ReturnType<typeof useX>`).
// - The page component composes: it calls the hooks in order and hands each view component the
//   few slices that view reads, whole (`<Toolbar narrowing={narrowing} />`), never one bag of
//   everything and never a line-for-line destructuring of a hook's whole answer.
// - State lives in the hook of the concern that owns it; another hook that reads it takes it as an
//   argument. What changes several concerns at once (clearing the filters also clears the
//   selection, a new page resets the filter, the paging and the selection) is a command of the
//   page's commands hook, built from each concern's own small operations.
// - A derivation is memoised in the hook that owns its inputs, keyed on exactly those inputs.
//
// This hook: what every part of the task pages reads — the page, its locale and texts, the clock,
// today, the user's display preferences and whether the window is wide enough for the inspector.

import { useEffect, useMemo, useState } from 'react';
import { toDayKey } from '../../model/dayKey';
import { useNow } from '../../shell/store';
import { taskWorkspaceCopy, type TaskWorkspaceCopy } from '../copy';
import type { TaskWorkspacePageProps } from './taskWorkspaceTypes';

const WIDE = 760;

export function useTaskPageFrame({ page, locale, platform, uiPreferences = {} }: TaskWorkspacePageProps) {
  const copy: TaskWorkspaceCopy = useMemo(() => taskWorkspaceCopy(locale, platform), [locale, platform]);
  const now = useNow();
  const today = toDayKey(new Date(now));
  const [wide, setWide] = useState(() => window.innerWidth >= WIDE);
  useEffect(() => {
    const onResize = () => setWide(window.innerWidth >= WIDE);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return {
    page,
    locale,
    copy,
    now,
    today,
    wide,
    preferences: uiPreferences,
    sections: uiPreferences.sectionVisibility ?? {},
  };
}

export type TaskPageFrame = ReturnType<typeof useTaskPageFrame>;
