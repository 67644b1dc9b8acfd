// The settings card where the user adds, renames, nests and deletes task
// categories. It proposes one change at a time; the shell applies it to the
// account and may refuse it by throwing.

import { Pencil, Trash2 } from 'lucide-react';
import { useId, useMemo, useRef, useState } from 'react';
import { categoryModel, UNCATEGORIZED, type CategoryAccount, type CategoryChange } from '../../model/categories';
import { categoryDisplayName, categoryNameFromDisplay } from '../../i18n';
import { categoryTexts } from './texts';

export interface CategoryManagerProps {
  account: CategoryAccount;
  locale: string;
  onChange: (change: CategoryChange) => void;
  /** asks a yes/no question; the platform's confirmation by default */
  confirm?: (question: string) => boolean;
}

const NAME_LIMIT = 500;

export function CategoryManager({ account, locale, onChange, confirm = (q) => window.confirm(q) }: CategoryManagerProps) {
  const texts = categoryTexts(locale);
  const model = useMemo(() => categoryModel(account), [account]);
  const parents = model.categoryParents;
  const mains = model.categories.filter((name) => name !== UNCATEGORIZED && !Object.hasOwn(parents, name));
  const childrenOf = (name: string) => model.categories.filter((child) => Object.hasOwn(parents, child) && parents[child] === name);

  const [editing, setEditing] = useState<string | null>(null);
  const [name, setName] = useState('');
  const [parent, setParent] = useState('');
  const [error, setError] = useState('');
  const nameRef = useRef<HTMLInputElement>(null);
  const ids = useId();

  const reset = () => {
    setEditing(null);
    setName('');
    setParent('');
  };

  const startEdit = (target: string) => {
    setEditing(target);
    setName(categoryDisplayName(locale, target));
    setParent(Object.hasOwn(parents, target) ? parents[target] : '');
    setError('');
    nameRef.current?.focus();
    nameRef.current?.scrollIntoView?.({ block: 'nearest' });
  };

  const submit = () => {
    // A built-in category is typed as it is shown ("Life") and stored under its own name.
    const typed = name.trim();
    const trimmed = model.categories.includes(typed) ? typed : categoryNameFromDisplay(locale, typed);
    const exists = model.categories.includes(trimmed) || trimmed === UNCATEGORIZED;
    if (trimmed === '' || (trimmed !== editing && exists)) {
      setError(texts.unique);
      return;
    }
    const change: CategoryChange =
      editing === null
        ? { type: 'add', name: trimmed, parent: parent || null }
        : { type: 'rename', name: editing, nextName: trimmed, parent: parent || null };
    try {
      onChange(change);
      setError('');
      reset();
    } catch {
      setError(texts.unique);
    }
  };

  const remove = (target: string) => {
    if (!confirm(texts.confirmDelete(target))) return;
    try {
      onChange({ type: 'remove', name: target });
      setError('');
      if (editing === target) reset();
    } catch {
      setError(texts.deleteFailed);
    }
  };

  const editedHasChildren = editing !== null && childrenOf(editing).length > 0;
  const parentChoices = mains.filter((main) => main !== editing);

  const row = (item: string, child: boolean) => {
    const shown = categoryDisplayName(locale, item);
    return (
      <li key={item} className={child ? 'is-child' : undefined}>
        <span>{shown}</span>
        <button type="button" aria-label={`${texts.edit}: ${shown}`} title={texts.edit} onClick={() => startEdit(item)}>
          <Pencil size={16} aria-hidden="true" />
        </button>
        <button type="button" aria-label={`${texts.delete}: ${shown}`} title={texts.delete} onClick={() => remove(item)}>
          <Trash2 size={16} aria-hidden="true" />
        </button>
      </li>
    );
  };

  return (
    <section className="desktop-categories cloud-panel" aria-labelledby={`${ids}-heading`}>
      <h2 id={`${ids}-heading`}>{texts.heading}</h2>
      <ul>{mains.flatMap((main) => [row(main, false), ...childrenOf(main).map((child) => row(child, true))])}</ul>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          submit();
        }}
      >
        <label>
          {editing === null ? texts.newCategory : texts.edit}
          <input
            ref={nameRef}
            value={name}
            required
            maxLength={NAME_LIMIT}
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        <label>
          {texts.parent}
          <select value={parent} disabled={editedHasChildren} onChange={(event) => setParent(event.target.value)}>
            <option value="">{texts.main}</option>
            {parentChoices.map((main) => (
              <option key={main} value={main}>
                {categoryDisplayName(locale, main)}
              </option>
            ))}
          </select>
        </label>
        <button type="submit" disabled={name.trim() === ''}>
          {editing === null ? texts.add : texts.save}
        </button>
        {editing !== null && (
          <button
            type="button"
            onClick={() => {
              reset();
              setError('');
            }}
          >
            {texts.cancel}
          </button>
        )}
        {error && <p role="alert">{error}</p>}
      </form>
    </section>
  );
}
