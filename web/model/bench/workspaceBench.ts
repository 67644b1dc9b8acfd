import { createTask } from '../task';
import { createDefaultWorkspace, validateWorkspace, type WorkspaceDocument } from '../workspace';
import { createWorkspaceStore } from '../workspaceStore';
import { measure, measureAfter } from './timing';

function largeWorkspace(count: number): WorkspaceDocument {
  const doc = createDefaultWorkspace('en');
  doc.accounts.guest.tasks = Array.from({ length: count }, (_, i) =>
    createTask(
      {
        id: `task-${i}`,
        title: `Task number ${i}`,
        note: 'A short note about the task.',
        createdAt: '2025-01-01T08:00:00.000Z',
        updatedAt: '2025-01-02T08:00:00.000Z',
        startTime: '2025-03-01T09:00',
        endTime: '2025-03-01T10:00',
        ...(i % 5 === 0
          ? {
              recurrenceRule: {
                version: 1,
                dtstart: '2025-03-01T09:00:00',
                rules: [{ frequency: 'weekly', interval: 1, byWeekday: [{ day: 1 }, { day: 3 }] }],
              },
            }
          : {}),
        ...(i % 7 === 0
          ? { structure: { items: [{ id: 'a', title: 'Step', isCompleted: false, source: 'input' }] } }
          : {}),
      },
      Date.now(),
    ),
  );
  return doc;
}

// The benchmark's documents hold no own AI key.
const reading = { now: Date.UTC(2025, 0, 6), ownApiKey: () => {} };

export function run(): void {
  const text = JSON.stringify(largeWorkspace(10_000));
  console.log(`document: 10,000 tasks, ${(text.length / 1_000_000).toFixed(1)} MB of JSON`);
  // Start-up validates a document just parsed; the same text parsed is the reference.
  const parse = measure('JSON.parse of the same text (reference)', () => {
    JSON.parse(text);
  });
  const fresh = measureAfter(
    'validateWorkspace of the document just parsed (10,000 tasks)',
    () => JSON.parse(text) as unknown,
    (parsed) => {
      validateWorkspace(parsed, reading);
    },
  );
  console.log(`validateWorkspace / JSON.parse, medians: ${(fresh / parse).toFixed(2)}x (target <= 2)`);
  // validateWorkspace repairs in place and is idempotent: the same document again meets the tasks it checked.
  const parsed: unknown = JSON.parse(text);
  measure('validateWorkspace of the same document again (10,000 tasks)', () => {
    validateWorkspace(parsed, reading);
  });
  const store = createWorkspaceStore(validateWorkspace(JSON.parse(text), reading), (doc) => {
    JSON.stringify(doc);
  });
  let n = 0;
  measure('store update + serialisation (10,000 tasks)', () => {
    n += 1;
    store.update((doc) => ({ ...doc, settings: { ...doc.settings, locale: n % 2 ? 'en' : 'ja' } }));
    JSON.stringify(store.getSnapshot().data);
  });
}
