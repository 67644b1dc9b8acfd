// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { applyCategoryChange, type CategoryAccount, type CategoryChange } from '../../model/categories';
import { createTask } from '../../model/task';
import { loadLocale } from '../../i18n';
import { CategoryManager } from './CategoryManager';

beforeAll(async () => {
  await loadLocale('en-US');
});
afterEach(cleanup);

const UNIQUE = 'Use a unique category name and choose a main category as its parent.';
const at = Date.UTC(2026, 2, 10);

function fixture(): CategoryAccount {
  let account: CategoryAccount = {
    customCategories: ['Work', 'Home'],
    categoryParents: { Meetings: 'Work' },
    tasks: [createTask({ id: 't1', title: 'Report', category: 'Work' }, at)],
  };
  account = applyCategoryChange(account, { type: 'add', name: 'Meetings', parent: 'Work' }, at);
  return account;
}

/** The card over a real account: each change goes through the model, as the shell applies it. */
function Harness({ confirm, refuse }: { confirm?: (q: string) => boolean; refuse?: boolean }) {
  const [account, setAccount] = useState(fixture);
  const onChange = (change: CategoryChange) => {
    changes.push(change);
    if (refuse) throw new Error('invalid-category-change');
    setAccount((current) => applyCategoryChange(current, change, at + changes.length));
  };
  return <CategoryManager account={account} locale="en-US" onChange={onChange} confirm={confirm} />;
}
let changes: CategoryChange[] = [];

const names = () => screen.getAllByRole('listitem').map((row) => [row.querySelector('span')!.textContent, row.className]);

describe('CategoryManager', () => {
  it('lists main categories with their subcategories, never the uncategorised one', () => {
    changes = [];
    render(<Harness />);
    expect(names()).toEqual([
      ['Life', ''],
      ['Health', ''],
      ['Work', ''],
      ['Meetings', 'is-child'],
      ['Home', ''],
    ]);
    const parentChoices = within(screen.getByLabelText('Parent category')).getAllByRole('option');
    expect(parentChoices.map((option) => option.textContent)).toEqual(['Main category', 'Life', 'Health', 'Work', 'Home']);
  });

  it('adds a subcategory, refuses a duplicate or blank name with the uniqueness text', async () => {
    changes = [];
    const user = userEvent.setup();
    render(<Harness />);
    const name = screen.getByLabelText('New category');
    await user.type(name, '  Garden ');
    await user.selectOptions(screen.getByLabelText('Parent category'), 'Home');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(changes).toEqual([{ type: 'add', name: 'Garden', parent: 'Home' }]);
    expect(names()).toContainEqual(['Garden', 'is-child']);

    await user.type(name, 'Work');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(screen.getByRole('alert').textContent).toBe(UNIQUE);
    expect(changes).toHaveLength(1);
    await user.clear(name);
    await user.type(name, '   ');
    expect(screen.getByRole('button', { name: 'Add' })).toHaveProperty('disabled', true);
  });

  it('renames to its own name with another parent, refuses another existing name', async () => {
    changes = [];
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(screen.getByRole('button', { name: 'Edit: Home' }));
    expect(document.activeElement).toBe(screen.getByLabelText('Edit'));
    await user.selectOptions(screen.getByLabelText('Parent category'), 'Work');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(changes.at(-1)).toEqual({ type: 'rename', name: 'Home', nextName: 'Home', parent: 'Work' });
    expect(names()).toContainEqual(['Home', 'is-child']);

    await user.click(screen.getByRole('button', { name: 'Edit: Meetings' }));
    await user.clear(screen.getByLabelText('Edit'));
    await user.type(screen.getByLabelText('Edit'), 'Life');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('alert').textContent).toBe(UNIQUE);
  });

  it('disables the parent of a main category that has subcategories and never offers one as parent', async () => {
    changes = [];
    const user = userEvent.setup();
    render(<Harness />);
    await user.click(screen.getByRole('button', { name: 'Edit: Work' }));
    expect(screen.getByLabelText('Parent category')).toHaveProperty('disabled', true);
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByLabelText('New category')).toBeTruthy();
    const offered = within(screen.getByLabelText('Parent category')).getAllByRole('option').map((o) => o.textContent);
    expect(offered).not.toContain('Meetings');
  });

  it('deletes after confirmation; its subcategories become main categories', async () => {
    changes = [];
    const user = userEvent.setup();
    const confirm = vi.fn().mockReturnValueOnce(false).mockReturnValueOnce(true);
    render(<Harness confirm={confirm} />);
    await user.click(screen.getByRole('button', { name: 'Delete: Work' }));
    expect(changes).toEqual([]);
    await user.click(screen.getByRole('button', { name: 'Delete: Work' }));
    expect(confirm).toHaveBeenLastCalledWith(
      'Delete “Work”? Its tasks will become uncategorized. Subcategories will remain as main categories.',
    );
    expect(changes).toEqual([{ type: 'remove', name: 'Work' }]);
    expect(names()).toContainEqual(['Meetings', '']);
  });

  it('shows the texts of a refused change', async () => {
    changes = [];
    const user = userEvent.setup();
    render(<Harness refuse confirm={() => true} />);
    await user.type(screen.getByLabelText('New category'), 'Fresh');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(screen.getByRole('alert').textContent).toBe(UNIQUE);
    expect(screen.getByLabelText('New category')).toHaveProperty('value', 'Fresh');
    await user.click(screen.getByRole('button', { name: 'Delete: Home' }));
    expect(screen.getByRole('alert').textContent).toBe('Could not update categories. Please retry.');
  });
});
