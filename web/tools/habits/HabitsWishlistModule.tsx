// The habits and wishlist panel as the goals page mounts it: the owner's tasks
// and stored wishlist from the store, check-ins written to the task, the
// wishlist to the account's cloud preferences, and photos through the cloud
// client's attachment members. Built afresh per owner.

import { useMemo, useSyncExternalStore } from 'react';
import { cloudAttachmentMembers, type DesktopCloudClient, type Wish } from '../../cloud';
import { isRecord } from '../../model/util';
import type { Task } from '../../model/task';
import { useWorkspace, useWorkspaceStore, type WorkspaceSnapshot } from '../../shell/store';
import type { WishPhotoCloud } from '../wishlist/WishlistTab';
import { HabitsWishlistPanel } from './HabitsWishlistPanel';

export interface HabitsWishlistModuleProps {
  locale: string;
  cloud?: unknown;
  /** Writes a cloud preference of the current owner (the shell's `setCloudPreference`). */
  setCloudPreference(key: string, value: unknown): void;
  /** Replaces a task's check-ins (the shell's data action). */
  setCheckIns(taskId: string, checkIns: string[]): void;
  onConvertWish(wish: Wish): void;
}

const noSubscription = () => () => undefined;
const noUser = () => null;
const systemNow = () => Date.now();
const randomId = () => crypto.randomUUID();

function accountOf(snapshot: WorkspaceSnapshot) {
  const document = snapshot.data;
  return Object.prototype.hasOwnProperty.call(document.accounts, document.owner)
    ? document.accounts[document.owner]
    : undefined;
}
const tasksOf = (snapshot: WorkspaceSnapshot): readonly Task[] => accountOf(snapshot)?.tasks ?? [];
const ownerOf = (snapshot: WorkspaceSnapshot) => snapshot.data.owner;

function isClient(value: unknown): value is DesktopCloudClient {
  return isRecord(value) && isRecord(value.core) && typeof value.subscribe === 'function';
}

export function HabitsWishlistModule(props: HabitsWishlistModuleProps) {
  const store = useWorkspaceStore();
  const tasks = useWorkspace(tasksOf);
  const owner = useWorkspace(ownerOf);
  const client = isClient(props.cloud) ? props.cloud : null;
  const userId = useSyncExternalStore(
    client ? client.subscribe : noSubscription,
    client ? () => client.getSnapshot().user?.id ?? null : noUser,
  );
  const photos = useMemo<WishPhotoCloud | null>(() => {
    if (!client) return null;
    const members = cloudAttachmentMembers(client);
    return {
      upload: (path, file, type) => members.uploadAccountAttachmentBlob(path, file, type),
      sign: (path) => members.signAccountAttachmentUrl(path),
      origins: () => [client.base(), ...client.endpointCandidates()],
      show: (url) => client.pictureUrl(url),
    };
  }, [client]);
  const stored = accountOf(store.getSnapshot())?.cloudPreferences?.wishlist;
  return (
    <HabitsWishlistPanel
      key={`${owner}|${userId ?? ''}`}
      locale={props.locale}
      userId={userId}
      tasks={tasks}
      initialWishlist={stored}
      photos={photos}
      now={systemNow}
      newId={randomId}
      onCheckIns={props.setCheckIns}
      onWishlist={(list) => props.setCloudPreference('wishlist', list)}
      onConvertWish={props.onConvertWish}
    />
  );
}
