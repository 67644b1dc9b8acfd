// A device's attachment files on disk for tests: one file per attachment under
// a temporary folder, its MIME type in a file beside it, with the purge
// counter and busy flag the backup pass and the collector consult.

import {
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
  existsSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { AttachmentFiles } from '../backup';
import type { AttachmentListing } from '../collector';

export interface FileStore extends AttachmentFiles {
  root: string;
  generation: { value: number };
  busy: { value: boolean };
  list(owner: string): Promise<AttachmentListing[]>;
  exists(owner: string, taskId: string, id: string): boolean;
}

const safe = (part: string) => encodeURIComponent(part);

export function fileStore(label: string): FileStore {
  const root = mkdtempSync(join(tmpdir(), `quillora-${label}-`));
  const generation = { value: 0 };
  const busy = { value: false };
  const file = (owner: string, taskId: string, id: string) => join(root, safe(owner), safe(taskId), safe(id));
  return {
    root,
    generation,
    busy,
    async readLocalAttachment(owner, taskId, id) {
      const path = file(owner, taskId, id);
      const bytes = readFileSync(path);
      return new Blob([bytes], { type: readFileSync(`${path}.type`, 'utf8') });
    },
    async saveLocalAttachment(owner, taskId, id, blob) {
      if (!blob.type.startsWith('image/') && !blob.type.startsWith('audio/'))
        throw new Error('Unsupported attachment type.');
      const path = file(owner, taskId, id);
      mkdirSync(join(root, safe(owner), safe(taskId)), { recursive: true });
      writeFileSync(path, new Uint8Array(await blob.arrayBuffer()));
      writeFileSync(`${path}.type`, blob.type);
    },
    async deleteLocalAttachment(owner, taskId, id) {
      const path = file(owner, taskId, id);
      rmSync(path, { force: true });
      rmSync(`${path}.type`, { force: true });
    },
    attachmentGeneration: () => generation.value,
    isAttachmentOwnerBusy: () => busy.value,
    async list(owner) {
      const base = join(root, safe(owner));
      if (!existsSync(base)) return [];
      const out: AttachmentListing[] = [];
      for (const task of readdirSync(base))
        for (const name of readdirSync(join(base, task)).filter((n) => !n.endsWith('.type')))
          out.push({
            taskId: decodeURIComponent(task),
            id: decodeURIComponent(name),
            size: statSync(join(base, task, name)).size,
          });
      return out;
    },
    exists: (owner, taskId, id) => existsSync(file(owner, taskId, id)),
  };
}
