// The cloud client's members the account section calls.

import { type CloudSnapshot, type CloudUser } from '../cloud';
import { type Gender } from './PeriodCard';
import { type ServerCloud } from './ServerCard';

export interface AccountCloud {
  getSnapshot(): CloudSnapshot;
  subscribe(listener: () => void): () => void;
  /** The address a picture of the backend shows by. */
  pictureUrl(url: string): string;
  login(email: string, password: string): Promise<void>;
  signup(email: string, password: string, displayName: string): Promise<boolean>;
  resetPassword(email: string): Promise<void>;
  verifyPasswordReset(email: string, code: string, newPassword: string): Promise<void>;
  oauth(provider: 'google' | 'apple'): Promise<void>;
  cancelOAuth(): boolean;
  logout(): Promise<void>;
  requestEmailChange(newEmail: string): Promise<CloudUser>;
  refreshAccountUser(): Promise<CloudUser>;
  updateProfile(name: string): Promise<void>;
  fetchProfileAvatar(): Promise<string | null>;
  uploadAvatar(file: Blob): Promise<string>;
  removeAvatar(): Promise<void>;
  getPresencePrivacy?(): Promise<{ supported: boolean; hidden: boolean }>;
  setPresenceHidden(hidden: boolean): Promise<boolean>;
  fetchMyGender?(): Promise<{ available: boolean; gender: Gender | null }>;
  setMyGender?(gender: Gender | null): Promise<unknown>;
  deleteAccount(): Promise<void>;
  setAIConsent(on: boolean): void;
  setCloudSync(on: boolean): Promise<void>;
  sync(force?: boolean): Promise<void>;
  /** The run-time server's members; absent where the server is fixed. */
  chooseServer?: ServerCloud['chooseServer'];
  confirmServerCertificate?: ServerCloud['confirmServerCertificate'];
  lookUpServer?: ServerCloud['lookUpServer'];
}
