// The categories the category menu offers (the owner's and those the tasks use), their parents
// and the label a category is shown with.

import { useCallback, useMemo } from 'react';
import { parentCategoryOf, sanitizeCategoryParents, type CategoryParents } from '../../model/categories';
import type { Task } from '../../model/task';
import { categoryDisplayName } from '../../i18n';
import { usePatched } from '../../shell/store';
import { categoryChoices, patchedTaskCategories } from './workspaceView';

export function useCategoryChoices(
  tasks: readonly Task[],
  categories: readonly string[] | undefined,
  categoryParents: CategoryParents | undefined,
  locale: string,
) {
  const usedCategories = usePatched(patchedTaskCategories, tasks).names;
  const choices = useMemo(
    () => categoryChoices(categories ?? [], usedCategories, locale),
    [categories, usedCategories, locale],
  );
  const parents = useMemo(
    () => sanitizeCategoryParents(categoryParents ?? {}, choices),
    [categoryParents, choices],
  );
  const categoryLabel = useCallback(
    (name: string) => {
      const parent = parentCategoryOf(name, parents);
      const own = categoryDisplayName(locale, name);
      return parent ? `${categoryDisplayName(locale, parent)} / ${own}` : own;
    },
    [parents, locale],
  );
  return { choices, parents, categoryLabel };
}

export type CategoryChoices = ReturnType<typeof useCategoryChoices>;
