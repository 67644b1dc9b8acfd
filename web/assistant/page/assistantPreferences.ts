// The assistant's documents kept among the account's cloud preferences: the
// persona, the synced recent thread, the outfit and the long-term memory.

import type { WorkspaceStore } from '../../model/workspaceStore';
import { isValidLongTermMemory, readLongTermMemory } from '..';
import type { LongTermMemory } from '..';
import { copy } from './copy';
import type { PersonaDocument, SyncedThreadDocument } from './PersonaPanel';
import { type AssistantCloud, MEMORY_KEY, PERSONA_KEY, THREAD_KEY, isRecord } from './assistantPageModel';

type Preferences = Record<string, unknown>;

/** Stores one preference; with syncNow, a sync follows once it is saved. */
export function writePreference(
  store: WorkspaceStore,
  cloud: AssistantCloud,
  key: string,
  value: unknown,
  syncNow: boolean,
): void {
  store.update((doc) => {
    const current = doc.accounts[doc.owner];
    return {
      ...doc,
      accounts: {
        ...doc.accounts,
        [doc.owner]: {
          ...current,
          cloudPreferences: { ...(current.cloudPreferences ?? {}), [key]: value },
        },
      },
    };
  });
  void store.flush().then(() => {
    if (syncNow && cloud.sync) cloud.sync(false).catch(() => undefined);
  });
}

/** The long-term memory, and whether the stored record is unreadable (and so must not be written over). */
export function storedMemory(preferences: Preferences): { memory: LongTermMemory; unreadable: boolean } {
  const stored = preferences[MEMORY_KEY];
  return {
    memory: readLongTermMemory(preferences),
    unreadable: stored !== undefined && !isValidLongTermMemory(stored),
  };
}

export function storedPersona(preferences: Preferences): PersonaDocument | null {
  const stored = preferences[PERSONA_KEY];
  return isRecord(stored) && isRecord((stored as PersonaDocument).persona)
    ? (stored as PersonaDocument)
    : null;
}

/** The synced recent thread, or an empty one stamped now. */
export function storedThread(preferences: Preferences, now: () => number): SyncedThreadDocument {
  const stored = preferences[THREAD_KEY];
  return isRecord(stored) && Array.isArray((stored as SyncedThreadDocument).messages)
    ? (stored as SyncedThreadDocument)
    : { version: 3, messages: [], updatedAt: new Date(now()).toISOString() };
}

/** The name the persona gives the assistant, else its own. */
export function callName(preferences: Preferences, locale: string): string {
  const name = storedPersona(preferences)?.persona.callName;
  return typeof name === 'string' && name.trim() !== '' ? name.trim() : copy(locale, 'assistant');
}
