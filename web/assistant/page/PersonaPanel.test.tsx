// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderPage } from './pageTestKit';

afterEach(cleanup);

function keyStore(initial = '') {
  const kept = new Map<string, string>([['guest', initial]]);
  return {
    kept,
    read: vi.fn(async (owner: string) => kept.get(owner) ?? ''),
    write: vi.fn(async (owner: string, key: string) => void kept.set(owner, key)),
  };
}

async function openTab() {
  await userEvent.setup().click(screen.getByRole('tab', { name: 'Persona & Outfits' }));
  return screen.findByRole('region', { name: 'ZorVi v3 Persona & Outfits' });
}

describe('persona tab', () => {
  it('lands persona edits in the cloud preferences and synchronises them', async () => {
    const page = renderPage();
    await openTab();
    const user = userEvent.setup();
    await user.type(screen.getByRole('textbox', { name: 'Assistant name' }), 'Mochi');
    fireEvent.change(screen.getByRole('slider', { name: 'Humor' }), { target: { value: '90' } });
    await user.click(screen.getByRole('radio', { name: 'Read-only' }));
    const stored = page.account().cloudPreferences?.['assistant:v3:persona_and_memory'] as {
      persona: Record<string, unknown>;
    };
    expect(stored.persona).toMatchObject({
      callName: 'Mochi',
      autonomyMode: 'hands_off',
      styleTraits: { directness: 55, warmth: 70, brevity: 65, humor: 90, proactivity: 55 },
    });
    await waitFor(() => expect(page.cloud.sync).toHaveBeenCalled());
    await user.click(screen.getByRole('tab', { name: 'ZorVi' }));
    expect(screen.getByText('Mochi')).toBeTruthy();
  });

  it('keeps at most 20 standing rules', async () => {
    const page = renderPage();
    await openTab();
    const field = screen.getByRole('textbox', { name: 'Add standing rule' });
    for (let n = 1; n <= 21; n += 1) {
      fireEvent.change(field, { target: { value: ` rule ${n} ` } });
      fireEvent.submit(field.closest('form')!);
    }
    const stored = page.account().cloudPreferences?.['assistant:v3:persona_and_memory'] as {
      persona: { pinnedRules: string[] };
    };
    expect(stored.persona.pinnedRules).toHaveLength(20);
    expect(stored.persona.pinnedRules[19]).toBe('rule 20');
  });

  it('replaces an invalid stored outfit on top of the default and clears the synced thread', async () => {
    const page = renderPage({
      change: (doc) => ({
        ...doc,
        accounts: {
          ...doc.accounts,
          [doc.owner]: {
            ...doc.accounts[doc.owner],
            cloudPreferences: {
              zorviOutfit: { skin: '1bad' },
              'assistant:v3:thread_recent': {
                version: 3,
                messages: [1, 2, 3],
                updatedAt: '2025-01-01T00:00:00.000Z',
              },
            },
          },
        },
      }),
    });
    await openTab();
    const user = userEvent.setup();
    // Named, not shown by their stored identifiers.
    expect(screen.getByRole('option', { name: 'Matcha mochi' })).toBeTruthy();
    expect(screen.getByRole('radiogroup', { name: 'Autonomy' })).toBeTruthy();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Accessory' }), 'sunglasses');
    expect(page.account().cloudPreferences?.zorviOutfit).toEqual({
      skin: 'default',
      accessory: 'sunglasses',
    });
    await user.click(screen.getByRole('button', { name: 'Clear synced thread (3)' }));
    expect(page.account().cloudPreferences?.['assistant:v3:thread_recent']).toMatchObject({
      version: 3,
      messages: [],
      clearedAt: expect.any(String),
    });
    expect(screen.queryByRole('button', { name: /Clear synced thread/ })).toBeNull();
    expect(screen.getByText('Cleared thread')).toBeTruthy();
  });

  it('keeps the own key only in the protected store and checks its balance, never with a blank key', async () => {
    const keys = keyStore('sk-stored');
    const page = renderPage({ props: { ownKeys: keys } });
    await openTab();
    const field = screen.getByLabelText('Own DeepSeek API Key') as HTMLInputElement;
    expect(field.value).toBe('sk-stored');
    expect(field.type).toBe('password');
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(keys.kept.get('guest')).toBe('');
    await user.click(screen.getByRole('button', { name: 'Check Balance' }));
    expect(page.cloud.probeDeepSeekBalance).not.toHaveBeenCalled();
    await user.type(field, 'sk-new-key');
    await user.click(screen.getByRole('button', { name: 'Check Balance' }));
    await screen.findByText('CNY 4.20');
    expect(page.cloud.probeDeepSeekBalance).toHaveBeenCalledWith('sk-new-key');
    expect(keys.kept.get('guest')).toBe('sk-new-key');
    expect(JSON.stringify(page.store.getSnapshot().data)).not.toContain('sk-new-key');
    expect(JSON.stringify(window.localStorage)).not.toContain('sk-new-key');
    expect(document.body.textContent).not.toContain('sk-new-key');

    page.cloud.probeDeepSeekBalance.mockResolvedValueOnce({ ok: false, error: '' });
    await user.click(screen.getByRole('button', { name: 'Check Balance' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Failed');
    expect(screen.queryByText('CNY 4.20')).toBeNull();
  });

  it('says so when the protected store refuses the key', async () => {
    const keys = keyStore();
    keys.write.mockRejectedValue('Windows could not protect or restore this setting.');
    renderPage({ props: { ownKeys: keys } });
    await openTab();
    fireEvent.change(screen.getByLabelText('Own DeepSeek API Key'), { target: { value: 'sk-x' } });
    expect((await screen.findByRole('alert')).textContent).toMatch(/sav|stor/i);
  });
});
