// @vitest-environment jsdom
import { act, renderHook, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { WorkspaceSnapshot } from '../../model/workspaceStore';
import { buildWorkspace, renderWithWorkspace } from '../../testing';
import { useLocalAttachments, useWorkspace, useWorkspaceStore } from './index';

const titles = (snapshot: WorkspaceSnapshot) =>
  snapshot.data.accounts[snapshot.data.owner].tasks.map((task) => task.title);

function TaskTitles({ onRender }: { onRender: () => void }) {
  onRender();
  // A derived list: a new array on every call, which must not make React render forever.
  const list = useWorkspace(titles);
  return <p>{list.join(', ')}</p>;
}

function SaveBanner() {
  const lastError = useWorkspace((snapshot) => snapshot.lastError);
  return lastError ? <div role="alert">{lastError}</div> : null;
}

function Locale() {
  const locale = useWorkspace((snapshot) => snapshot.data.settings.locale);
  return <span data-testid="locale">{locale}</span>;
}

describe('useWorkspace', () => {
  it('renders a derived selection once per change, not once per read', async () => {
    const onRender = vi.fn();
    const { store } = renderWithWorkspace(<TaskTitles onRender={onRender} />, {
      document: buildWorkspace({ tasks: [{ title: 'Read' }] }),
    });
    expect(screen.getByText('Read')).toBeTruthy();
    const rendersBefore = onRender.mock.calls.length;
    act(() => {
      store.update((doc) => {
        const account = doc.accounts[doc.owner];
        return {
          ...doc,
          accounts: {
            ...doc.accounts,
            [doc.owner]: {
              ...account,
              tasks: [...account.tasks, { ...account.tasks[0], id: 'b', title: 'Write' }],
            },
          },
        };
      });
    });
    expect(screen.getByText('Read, Write')).toBeTruthy();
    // One render for the change; the save status settling later may add one more, never a loop.
    await act(async () => {
      await store.flush();
    });
    expect(onRender.mock.calls.length - rendersBefore).toBeLessThanOrEqual(3);
  });

  it("shows the host's sentence of a failed save, and clears it after a successful one", async () => {
    let fail = true;
    const { store } = renderWithWorkspace(<SaveBanner />, {
      writer: () => (fail ? Promise.reject('Workspace could not be written.') : Promise.resolve()),
    });
    expect(screen.queryByRole('alert')).toBeNull();
    await act(async () => {
      store.update((doc) => ({ ...doc, settings: { ...doc.settings, locale: 'en' } }));
      await store.flush();
    });
    expect(screen.getByRole('alert').textContent).toBe('Workspace could not be written.');
    fail = false;
    await act(async () => {
      await store.flush();
    });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('follows the store a component selects from', () => {
    const { store } = renderWithWorkspace(<Locale />, { document: buildWorkspace({ locale: 'ja' }) });
    expect(screen.getByTestId('locale').textContent).toBe('ja');
    act(() => store.update((doc) => ({ ...doc, settings: { ...doc.settings, locale: 'fr-FR' } })));
    expect(screen.getByTestId('locale').textContent).toBe('fr-FR');
  });

  it('refuses to run outside a provider, with a sentence that names what is missing', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useWorkspaceStore())).toThrow(/WorkspaceProvider/);
    expect(() => renderHook(() => useLocalAttachments())).toThrow(/attachment client/);
  });
});
