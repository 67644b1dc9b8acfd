// The quick-command dialog: a search field over the shell's commands, run
// with the keyboard or the pointer. Running closes the dialog first, then
// runs the command; Escape only closes.

import { ArrowRight, Search, X } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { filterCommands, type PaletteCommand } from './paletteFilter';
import { paletteTexts } from './texts';

export interface CommandPaletteProps {
  commands: readonly PaletteCommand[];
  locale: string;
  onClose: () => void;
}

export function CommandPalette({ commands, locale, onClose }: CommandPaletteProps) {
  const texts = paletteTexts(locale);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const dialogRef = useRef<HTMLDialogElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const closed = useRef(false);
  const ids = useId();
  const listId = `${ids}-list`;
  const titleId = `${ids}-title`;
  const matches = useMemo(() => filterCommands(commands, query, locale), [commands, query, locale]);
  const current = Math.min(selected, Math.max(0, matches.length - 1));

  useEffect(() => {
    const dialog = dialogRef.current;
    const previous = document.activeElement as HTMLElement | null;
    if (dialog && !dialog.open) {
      if (typeof dialog.showModal === 'function') dialog.showModal();
      else dialog.setAttribute('open', '');
    }
    inputRef.current?.focus();
    return () => {
      if (dialog?.open && typeof dialog.close === 'function') dialog.close();
      if (previous && previous.isConnected) previous.focus();
    };
  }, []);

  useLayoutEffect(() => {
    const row = listRef.current?.querySelector<HTMLElement>(`[data-index="${current}"]`);
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [current, query]);

  const close = () => {
    if (closed.current) return;
    closed.current = true;
    onClose();
  };

  const run = (command: PaletteCommand | undefined) => {
    if (!command || closed.current) return;
    close();
    command.run();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (matches.length === 0) return;
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setSelected((current + step + matches.length) % matches.length);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      run(matches[current]);
    }
  };

  const optionId = (index: number) => `${ids}-option-${index}`;

  return (
    <dialog
      ref={dialogRef}
      className="desktop-command-dialog"
      aria-labelledby={titleId}
      onCancel={(event) => {
        event.preventDefault();
        close();
      }}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          event.stopPropagation();
          close();
        }
      }}
    >
      <header>
        <h2 id={titleId}>{texts.title}</h2>
        <button type="button" aria-label={texts.close} title={texts.close} onClick={close}>
          <X size={18} aria-hidden="true" />
        </button>
      </header>
      <div className="desktop-command-search">
        <Search size={18} aria-hidden="true" />
        <input
          ref={inputRef}
          role="combobox"
          aria-label={texts.search}
          aria-expanded="true"
          aria-controls={listId}
          aria-autocomplete="list"
          aria-activedescendant={matches.length > 0 ? optionId(current) : undefined}
          placeholder={texts.placeholder}
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
      </div>
      {matches.length === 0 ? (
        <p className="desktop-command-empty">{texts.noResults}</p>
      ) : (
        <ul id={listId} ref={listRef} role="listbox" aria-label={texts.title}>
          {matches.map((command, index) => (
            <li
              key={command.id}
              id={optionId(index)}
              role="option"
              data-index={index}
              aria-selected={index === current}
              onMouseMove={() => {
                if (index !== current) setSelected(index);
              }}
              onClick={() => run(command)}
            >
              <span>
                <strong>{command.label}</strong>
                {command.detail && <small>{command.detail}</small>}
              </span>
              {command.shortcut ? (
                <kbd>{command.shortcut}</kbd>
              ) : (
                <ArrowRight size={16} className="rtl-mirror" aria-hidden="true" />
              )}
            </li>
          ))}
        </ul>
      )}
      <footer>{texts.footer}</footer>
    </dialog>
  );
}
