import { attachmentHost, isDesktop, readOwnApiKey, writeOwnApiKey } from '../../bridge';
import { pinAttachmentTasks } from '../../cloud';
import { createLocalAttachments } from '../../model/localAttachments';
import type { WorkspaceStore } from '../../model/workspaceStore';
import type { Task } from '../../model/task';
import { AssistantPage, type AssistantCloud, type OwnKeyStore } from './AssistantPage';
import type { PageToolAction } from './reviewItems';
import type { SettingsSection } from '../../shell/settings/SettingsPage';

interface ModuleProps {
  locale: string;
  store: WorkspaceStore;
  cloud: AssistantCloud;
  actions?: { saveTasks?(tasks: readonly Task[]): void; applyToolAction?(action: PageToolAction): boolean };
  onOpenSettings?(): void;
  onOpenSettingsSection?(section: SettingsSection): void;
}

// Outside the desktop program there is no protected store: the key then lives only while the page is open.
const hostKeys: OwnKeyStore | undefined = isDesktop()
  ? { read: readOwnApiKey, write: writeOwnApiKey }
  : undefined;

// Undo copies the files of a task it brings back through the host's attachment store.
const localAttachments = createLocalAttachments(attachmentHost);

/** The page as the shell mounts it, with the shell's save, settings and tool appliers. */
export function AssistantPageModule({
  locale,
  store,
  cloud,
  actions,
  onOpenSettings,
  onOpenSettingsSection,
}: ModuleProps) {
  return (
    <AssistantPage
      cloud={cloud}
      store={store}
      locale={locale}
      ownKeys={hostKeys}
      attachments={localAttachments}
      pinTasks={pinAttachmentTasks}
      onSaveTasks={(tasks) => actions?.saveTasks?.(tasks)}
      onSignIn={onOpenSettings}
      onOpenPermissions={onOpenSettingsSection ? () => onOpenSettingsSection('permissions') : undefined}
      onToolAction={actions?.applyToolAction ? (action) => void actions.applyToolAction!(action) : undefined}
      confirm={(text) => window.confirm(text)}
    />
  );
}
