// The main window's entry: the global style sheets, the platform attribute,
// and boot with the real bridge, store and cloud client.

import '../styles/index.css';
import { createRoot, type Root } from 'react-dom/client';
import { StrictMode } from 'react';
import { chooseSessionStore, collectorOptionsFor, createDesktopCloudClient, startAttachmentGc } from '../../cloud';
import { createLocalAttachments } from '../../model/localAttachments';
import {
  attachmentHost,
  closeWindow,
  guardClose,
  hostFetch,
  invokeCommand,
  isDesktop,
  isMacPlatform,
  listen,
  readSnapshot,
  setAlwaysOnTop,
  writeOwnApiKey,
  type HostCommand,
} from '../bridge';
import { loadLocale, prepareInlineTexts, translate } from '../i18n';
import { AppShell } from '../layout/AppShell';
import { bootstrap, systemLanguages } from './bootstrap';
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
  createCloud: (store) =>
    createDesktopCloudClient(store, {
      assistantCopyLookup: translate,
      // The feature passes load with their pages' code, on the first cycle that needs them.
      sync: {
        passes: {
          moods: (context, full) => import('../../tools/moods').then((m) => m.moodSyncPass(context, full)),
          diary: (context) => import('../../tools/diary').then((m) => m.diarySyncPass(context)),
          expenses: (context) => import('../../tools/expenses').then((m) => m.expenseSyncPass(context)),
        },
      },
      // Inside the host the session lives only in its protected store and requests go
      // through its HTTP client; the browser preview keeps it in session storage.
      sessionStore: chooseSessionStore({
        invoke: isDesktop() ? (name, args) => invokeCommand(name as HostCommand, args) : undefined,
        desktopPage: isDesktop(),
        storage: window.sessionStorage,
      }),
      fetch: (url, init) => hostFetch(url, init),
      host: { purgeLocalAttachmentOwner: (owner) => attachments.purgeLocalAttachmentOwner(owner) },
      attachments,
    }),
  // Orphaned local files are removed through the local store, so its purge guard holds.
  startAttachmentGc: (store) => startAttachmentGc(store, collectorOptionsFor(attachments)),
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
