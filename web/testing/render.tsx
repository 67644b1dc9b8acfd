// Rendering a component the way a page sees it: inside the workspace
// provider, with a store over a test document whose saves the test can
// inspect or fail.

import { render, type RenderResult } from '@testing-library/react';
import type { ReactElement } from 'react';
import type { LocalAttachments } from '../model/localAttachments';
import type { WorkspaceDocument } from '../model/workspace';
import { createWorkspaceStore, type WorkspaceStore, type WorkspaceWriter } from '../model/workspaceStore';
import { WorkspaceProvider } from '../shell/store';
import { buildWorkspace } from './workspaceBuilders';

export interface WorkspaceRender extends RenderResult {
  store: WorkspaceStore;
  /** every document the store wrote, oldest first */
  saved: WorkspaceDocument[];
}

export function renderWithWorkspace(
  ui: ReactElement,
  options: { document?: WorkspaceDocument; writer?: WorkspaceWriter; attachments?: LocalAttachments } = {},
): WorkspaceRender {
  const saved: WorkspaceDocument[] = [];
  const writer: WorkspaceWriter =
    options.writer ??
    ((document) => {
      saved.push(document);
    });
  const store = createWorkspaceStore(options.document ?? buildWorkspace(), writer);
  const result = render(
    <WorkspaceProvider store={store} attachments={options.attachments}>
      {ui}
    </WorkspaceProvider>,
  );
  return { ...result, store, saved };
}
