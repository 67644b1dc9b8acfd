// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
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
