// The main window's entry: the global style sheets, the platform attribute,
// and boot with the real bridge, store and cloud client.

import '../styles/index.css';
import { createRoot, type Root } from 'react-dom/client';
import { StrictMode } from 'react';
import { initialCloudSnapshot } from '../../cloud';
import { createLocalAttachments } from '../../model/localAttachments';
import {
  attachmentHost,
  closeWindow,
  guardClose,
  isDesktop,
  isMacPlatform,
  listen,
  readSnapshot,
  setAlwaysOnTop,
  writeOwnApiKey,
} from '../../bridge';
import { loadLocale, prepareInlineTexts } from '../../i18n';
import { AppShell } from '../layout/AppShell';
import { bootstrap, systemLanguages } from './bootstrap';
import { deferredCloud } from './deferredCloud';
import { ReadErrorScreen, RenderErrorBoundary } from './errorScreens';

document.documentElement.dataset.platform = isMacPlatform() ? 'macos' : 'windows';

let root: Root | null = null;
function show(node: React.ReactNode): void {
  const element = document.getElementById('root');
  if (!element) return;
  root ??= createRoot(element);
  root.render(<StrictMode>{node}</StrictMode>);
}

const attachments = createLocalAttachments(attachmentHost);

void bootstrap({
  desktop: isDesktop(),
  languages: systemLanguages(),
  guardClose,
  onQuitRequested(listener) {
    listen('desktop-quit-requested', listener).catch(() => undefined);
  },
  closeWindow,
  attachments,
  readSnapshot,
  loadLocale,
  prepareInlineTexts,
  setAlwaysOnTop,
  // The client's code loads right after the shell's first render (initialize asks for it).
  createCloud: (store) =>
    deferredCloud(
      () => import('./desktopCloud').then((module) => module.createMainWindowCloud(store, attachments)),
      initialCloudSnapshot,
    ),
  startAttachmentGc: (store) =>
    import('./desktopCloud').then((module) => module.startMainWindowAttachmentGc(store, attachments)),
  writeOwnApiKey: isDesktop() ? writeOwnApiKey : undefined,
  now: () => Date.now(),
  showReadError: (locale) => show(<ReadErrorScreen locale={locale} />),
  renderShell: ({ store, cloud, locale, onReload }) =>
    show(
      <RenderErrorBoundary locale={locale} onReload={onReload}>
        <AppShell store={store} cloud={cloud} attachments={attachments} />
      </RenderErrorBoundary>,
    ),
  window,
});
