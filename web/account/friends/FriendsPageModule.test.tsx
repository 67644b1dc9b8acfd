// @vitest-environment jsdom
import { cleanup, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { createDesktopCloudClient, type DesktopCloudClient } from '../../cloud';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { loadLocale } from '../../i18n';
import { buildWorkspace, renderWithWorkspace } from '../../testing';
import { FriendsPageModule } from './FriendsPageModule';
import { isFriendsCloud, type FriendsCloud, type SpacesCloud } from './socialCloud';

// The page is written against the members it calls; the program's client must fit them.
const fits = (client: DesktopCloudClient): FriendsCloud & SpacesCloud => client;

beforeAll(async () => {
  await loadLocale('en');
});
afterEach(cleanup);

describe('friends page module', () => {
  it('takes the program’s cloud client and shows a guest the sign-in notice', () => {
    const client = createDesktopCloudClient(createWorkspaceStore(buildWorkspace(), () => undefined));
    expect(isFriendsCloud(fits(client))).toBe(true);
    renderWithWorkspace(<FriendsPageModule locale="en" cloud={client} />);
    expect(screen.getByText('Sign in for Friends')).toBeTruthy();
  });

  it('treats anything else handed in as no client', () => {
    renderWithWorkspace(<FriendsPageModule locale="en" cloud={{ friends: () => [] }} />);
    expect(screen.getByText('Sign in for Friends')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Go to sign in' })).toBeNull();
  });
});
