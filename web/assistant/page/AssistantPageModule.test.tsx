// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, expect, it, vi } from 'vitest';
import { pageModules } from '../../shell/layout/pages';
import type { ComponentType } from 'react';
import { scriptedCloud } from './pageTestKit';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { buildWorkspace } from '../../testing';
import { Suspense } from 'react';

afterEach(cleanup);

it('is the shell page "assistant", sending sign-in to the settings page and tool actions to the shell', async () => {
  // Only the members the assistant reads, with a scripted client in place of the real one.
  const Page = pageModules.assistant! as unknown as ComponentType<Record<string, unknown>>;
  const cloud = scriptedCloud();
  cloud.signIn(false);
  const onOpenSettings = vi.fn();
  const store = createWorkspaceStore(buildWorkspace({ locale: 'en' }), () => undefined);
  render(
    <Suspense fallback={null}>
      <Page
        page="assistant"
        locale="en"
        store={store}
        cloud={cloud}
        actions={{}}
        onOpenSettings={onOpenSettings}
      />
    </Suspense>,
  );
  await userEvent.setup().click(await screen.findByRole('button', { name: 'Go to sign in' }));
  expect(onOpenSettings).toHaveBeenCalledTimes(1);
  expect(screen.getByRole('tab', { name: 'Persona & Outfits' })).toBeTruthy();
});

it('opens the settings at the assistant’s task permissions from a reply a switch held back', async () => {
  const Page = pageModules.assistant! as unknown as ComponentType<Record<string, unknown>>;
  const onOpenSettingsSection = vi.fn();
  const base = buildWorkspace({ locale: 'en' });
  const held = {
    id: 'zor-vi',
    title: 'ZorVi',
    updatedAt: '2026-03-01T10:00:00.000Z',
    messages: [
      {
        id: 'u',
        role: 'user' as const,
        content: 'Delete the dentist',
        createdAt: '2026-03-01T10:00:00.000Z',
      },
      {
        id: 'a',
        role: 'assistant' as const,
        content: 'I can remove it\nThis action needs permission in Settings.',
        createdAt: '2026-03-01T10:00:01.000Z',
      },
    ],
  };
  const store = createWorkspaceStore(
    {
      ...base,
      accounts: { ...base.accounts, [base.owner]: { ...base.accounts[base.owner], chats: [held] } },
    },
    () => undefined,
  );
  render(
    <Suspense fallback={null}>
      <Page
        page="assistant"
        locale="en"
        store={store}
        cloud={scriptedCloud()}
        actions={{}}
        onOpenSettingsSection={onOpenSettingsSection}
      />
    </Suspense>,
  );
  const reply = await screen.findByText('I can remove it');
  await userEvent.setup().click(within(reply).getByRole('button', { name: 'Open settings' }));
  expect(onOpenSettingsSection).toHaveBeenCalledWith('permissions');
});
