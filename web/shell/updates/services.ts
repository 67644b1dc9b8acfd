// One update state and one notice state per page load, reached through a
// context so that tests can hand in their own.

import { createContext, useContext } from 'react';
import { browserDeps, type UpdateDeps } from './deps';
import { createNotices, type Notices } from './noticeStore';
import { createUpdates, type Updates } from './updateStore';

export interface UpdateServices {
  deps: UpdateDeps;
  updates: Updates;
  notices: Notices;
}

export function createUpdateServices(deps: UpdateDeps = browserDeps()): UpdateServices {
  return { deps, updates: createUpdates(deps), notices: createNotices(deps) };
}

let pageServices: UpdateServices | undefined;

export const UpdateServicesContext = createContext<UpdateServices | null>(null);

export function useUpdateServices(): UpdateServices {
  const given = useContext(UpdateServicesContext);
  if (given) return given;
  pageServices ??= createUpdateServices();
  return pageServices;
}
