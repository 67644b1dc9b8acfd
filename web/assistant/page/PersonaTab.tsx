import type { WorkspaceStore } from '../../model/workspaceStore';
import { PersonaPanel } from './PersonaPanel';
import { type AssistantCloud, OUTFIT_KEY, PERSONA_KEY, THREAD_KEY, blankPersona } from './assistantPageModel';
import { storedPersona, storedThread, writePreference } from './assistantPreferences';
import type { OwnKey } from './useOwnKey';

interface PersonaTabProps {
  store: WorkspaceStore;
  cloud: AssistantCloud;
  locale: string;
  now: () => number;
  preferences: Record<string, unknown>;
  /** the owner and cloud user the panel was opened for: another starts it afresh */
  panelKey: string;
  ownKey: OwnKey;
}

/** The persona tab: the stored persona, synced thread and outfit, and the owner's own key. */
export function PersonaTab({ store, cloud, locale, now, preferences, panelKey, ownKey }: PersonaTabProps) {
  if (ownKey.value === null) return null;
  const write = (key: string, syncNow: boolean) => (value: unknown) =>
    writePreference(store, cloud, key, value, syncNow);
  return (
    <PersonaPanel
      key={panelKey}
      cloud={cloud}
      locale={locale}
      now={now}
      initialPersonaAndMemory={storedPersona(preferences) ?? blankPersona(new Date(now()).toISOString())}
      initialThread={storedThread(preferences, now)}
      initialOutfit={preferences[OUTFIT_KEY] ?? null}
      initialOwnApiKey={ownKey.value}
      onPersonaAndMemoryChange={write(PERSONA_KEY, true)}
      onThreadChange={write(THREAD_KEY, true)}
      onOutfitChange={write(OUTFIT_KEY, false)}
      onOwnApiKeyChange={ownKey.change}
    />
  );
}
