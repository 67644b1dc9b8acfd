// The page's own part of a save, for documents of 1 and 5 MB after one task
// changed: the UTF-8 bytes of the document's JSON text as the save writes them
// for the host (only the changed records written again); beside them, in the
// same run, the whole document written at once as before (lone surrogates
// mended, then JSON.stringify), alone and with its UTF-8 encoding, which the
// page pays for a text too before it leaves.

import { createTask } from '../task';
import { wellFormed } from '../wellFormed';
import { createDefaultWorkspace, type WorkspaceDocument } from '../workspace';
import { workspaceJsonWriter } from '../workspaceJson';
import { measure, measureAfter } from './timing';

function documentOf(megabytes: number): WorkspaceDocument {
  const doc = createDefaultWorkspace('en');
  const tasks = [];
  for (let i = 0, size = 0; size < megabytes * 1_000_000; i += 1) {
    const task = createTask(
      {
        id: `task-${i}`,
        title: `Task ${i} — 買牛奶 ✓`,
        note: 'A note about the task. '.repeat(6),
        createdAt: '2025-01-01T08:00:00.000Z',
        updatedAt: '2025-01-02T08:00:00.000Z',
        completedDates: ['2025-03-01'],
        startTime: '2025-03-01T09:00',
        endTime: '2025-03-01T10:00',
      },
      0,
    );
    tasks.push(task);
    size += JSON.stringify(task).length + 1;
  }
  doc.accounts.guest.tasks = tasks;
  return doc;
}

/** The document with one task replaced, as an edit in the store makes it. */
function edited(doc: WorkspaceDocument, n: number): WorkspaceDocument {
  const account = doc.accounts.guest;
  const tasks = account.tasks.slice();
  const index = (n * 7919) % tasks.length;
  tasks[index] = { ...tasks[index], title: `Edited ${n}` };
  return { ...doc, accounts: { ...doc.accounts, guest: { ...account, tasks } } };
}

export function run(): void {
  const encoder = new TextEncoder();
  for (const megabytes of [1, 5]) {
    let doc = documentOf(megabytes);
    const write = workspaceJsonWriter();
    write(doc);
    let n = 0;
    console.log(`document of ${megabytes} MB (${doc.accounts.guest.tasks.length} tasks), one task changed per save:`);
    measure(`  save bytes, only what changed`, () => {
      doc = edited(doc, (n += 1));
      write(doc);
    });
    measure(`  the whole document written (reference)`, () => {
      doc = edited(doc, (n += 1));
      JSON.stringify(wellFormed(doc));
    });
    measure(`  the whole document written and encoded (reference)`, () => {
      doc = edited(doc, (n += 1));
      encoder.encode(JSON.stringify(wellFormed(doc)));
    });
    // The first save of a session has nothing to copy from.
    measureAfter(
      `  the first save, nothing remembered yet`,
      () => workspaceJsonWriter(),
      (first) => {
        first(doc);
      },
      7,
    );
  }
}
