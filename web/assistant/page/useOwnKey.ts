import { useEffect, useState } from 'react';
import { cloudError, cloudErrorText } from '../../cloud';
import type { OwnKeyStore } from './assistantPageModel';
import type { AssistantOperation } from './useAssistantOperation';

/** The owner's own AI key: null while it is read, empty when there is none. */
export interface OwnKey {
  value: string | null;
  change(key: string): void;
}

/** The owner's own AI key, read from the protected store and written back there when changed. */
export function useOwnKey(
  ownKeys: OwnKeyStore | undefined,
  owner: string,
  locale: string,
  operation: AssistantOperation,
): OwnKey {
  const [value, setValue] = useState<string | null>(ownKeys ? null : '');
  useEffect(() => {
    if (!ownKeys) return;
    let live = true;
    ownKeys.read(owner).then(
      (key) => live && setValue(key),
      () => live && setValue(''),
    );
    return () => {
      live = false;
    };
  }, [ownKeys, owner]);

  const change = (key: string) => {
    setValue(key);
    // A key the protected store refused is said so: it would otherwise be gone at the next start.
    ownKeys?.write(owner, key).then(
      () => operation.setError(''),
      () => operation.setError(cloudErrorText(locale, cloudError('storage'))),
    );
  };
  return { value, change };
}
