// The host calls the model's local attachment client needs, taken from this
// bridge. The page's composition root makes the one client over it (adding
// the cloud's hook that forgets an owner's backup confirmations).

import type { AttachmentHost } from '../model/localAttachments';
import {
  copyAttachment,
  purgeAttachmentOwner,
  readAttachment,
  removeAttachment,
  saveAttachment,
} from './attachments';
import { invokeCommand } from './commands';
import { isDesktop } from './platform';

export const attachmentHost: AttachmentHost = {
  isDesktop,
  invoke: invokeCommand,
  saveAttachment,
  readAttachment,
  copyAttachment,
  removeAttachment,
  purgeAttachmentOwner,
};
