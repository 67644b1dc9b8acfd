import { describe, expect, it } from 'vitest';
import {
  applyDraftDocument,
  desktopDraftKey,
  draftAttachmentRefs,
  draftDocumentsToPush,
  draftTasksForAttachmentScan,
  fnv1a32,
  isDraftDocumentKey,
  isDraftDocumentUnchanged,
  isPhoneDraftDeleted,
  newPhoneForm,
  phoneDraftKey,
  readTaskDraft,
  taskFromPhoneForm,
  validateDraftDocument,
  writeTaskDraft,
  type DraftAccount,
  type PhoneDraftForm,
  type TaskDraft,
} from './drafts';
import type { Task } from './task';
import { createEmptyAccount } from './workspace';

const OWNER = 'supabase:u1';
const HOME = '["home","","","","","",""]';
const GOALS = '["goals","","","","","",""]';

function draftTask(id = 't1', extra: Record<string, unknown> = {}): Task {
  return {
    id,
    title: 'Buy milk',
    note: '',
    category: '',
    priority: 50,
    estimatedMinutes: 25,
    taskType: 'once',
    isCompleted: false,
    completedDates: [],
    createdAt: '2025-03-14T09:00:00.000Z',
    updatedAt: '2025-03-14T09:30:00.000Z',
    ...extra,
  };
}

function attachment(id: string, relativePath: string) {
  return {
    id,
    kind: 'photo',
    relativePath,
    fileName: 'p.jpg',
    mimeType: 'image/jpeg',
    byteSize: 10,
    createdAt: '2025-03-14T09:00:00.000Z',
  };
}

function phoneForm(extra: Record<string, unknown> = {}): PhoneDraftForm {
  return { ...newPhoneForm({ createdAt: '2025-03-14T09:00:00.000Z' }), title: 'From phone', ...extra };
}

const pushed = (account: DraftAccount) => draftDocumentsToPush(account, OWNER);
const findDoc = (account: DraftAccount, collection: string, key: string) =>
  pushed(account).find((doc) => doc.collection === collection && doc.key === key);

describe('reading and writing drafts', () => {
  it('stores a deep copy and leaves the account alone when nothing changed', () => {
    const draft: TaskDraft = { task: draftTask() };
    const account: DraftAccount = {};
    const written = writeTaskDraft(account, 'add', draft);
    expect(account).toEqual({});
    draft.task.title = 'changed later';
    expect(readTaskDraft(written, 'add')?.task.title).toBe('Buy milk');
    expect(writeTaskDraft(written, 'add', { task: draftTask() })).toBe(written);
    expect(writeTaskDraft({}, 'goal', null)).toEqual({});
  });

  it('keeps the first 100 valid candidates and only their picks', () => {
    const candidates: unknown[] = Array.from({ length: 150 }, (_, i) => draftTask(`c${i}`));
    candidates[0] = { ...draftTask('c0'), taskType: 'weird' };
    candidates[3] = 'not a task';
    const account = {
      taskDrafts: {
        add: {
          task: draftTask(),
          candidates,
          pickedIds: ['c1', 'c0', 'c120', 'c101', 'c1'],
          sourceText: 'text',
        },
      },
    };
    const draft = readTaskDraft(account, 'add');
    expect(draft?.candidates).toHaveLength(100);
    expect(draft?.candidates?.[0].id).toBe('c1');
    expect(draft?.candidates?.[99].id).toBe('c101');
    expect(draft?.pickedIds).toEqual(['c1', 'c101']);
    expect(draft?.sourceText).toBe('text');
    const lonely = readTaskDraft(
      { taskDrafts: { add: { task: draftTask(), candidates: [], pickedIds: [], sourceText: 's' } } },
      'add',
    );
    expect(lonely).toEqual({ task: draftTask() });
  });

  it.each([
    ['no id', { id: '' }],
    ['a long title', { title: 'x'.repeat(100_001) }],
    ['a bad creation time', { createdAt: 'yesterday' }],
    ['a bad task type', { taskType: 'habit' }],
    ['a goal without target', { structure: { goal: {} } }],
    [
      'a bad checklist item',
      { structure: { items: [{ id: 'i', title: 't', isCompleted: false, source: 'ai' }] } },
    ],
  ])('reads a draft whose task has %s as null', (_label, change) => {
    expect(readTaskDraft({ taskDrafts: { add: { task: { ...draftTask(), ...change } } } }, 'add')).toBeNull();
  });
});

describe('slot keys', () => {
  it('knows the documents that are drafts', () => {
    expect(phoneDraftKey('add')).toBe(HOME);
    expect(phoneDraftKey('goal')).toBe(GOALS);
    expect(phoneDraftKey('calendar')).toBeNull();
    expect(isDraftDocumentKey('drafts', HOME)).toBe(true);
    expect(isDraftDocumentKey('desktop', 'task-draft:calendar')).toBe(true);
    expect(isDraftDocumentKey('drafts', 'task-draft:add')).toBe(false);
    expect(isDraftDocumentKey('desktop', '["home", "", "", "", "", "", ""]')).toBe(false);
    expect(isDraftDocumentKey('drafts', '["calendar","","","","","",""]')).toBe(false);
  });
});

describe('phone forms', () => {
  it('turns a form into a task, with repeat fields only when repetition is on', () => {
    const form = phoneForm({
      taskCategory: 'reminder',
      location: 'Shop',
      deadline: '',
      shoppingItems: 'milk\neggs',
      reminderLeadMinutes: 15,
      recurringDays: [1, 3],
      attachments: [attachment('a1', '$account/t1/a1')],
    });
    const base = draftTask('t1', {
      scheduledStart: '2025-03-14T10:00',
      deadline: '2025-03-20',
      recurrenceFrequency: 'daily',
    });
    const task = taskFromPhoneForm(form, OWNER, base);
    expect(task).toMatchObject({
      title: 'From phone',
      taskType: 'reminder',
      location: 'Shop',
      shoppingItems: ['milk', 'eggs'],
      notificationLeadMinutes: 15,
      notificationNotifyAtEnd: false,
    });
    for (const field of [
      'deadline',
      'scheduledStart',
      'recurrenceFrequency',
      'recurringDays',
      'monthlyDay',
    ]) {
      expect(task).not.toHaveProperty(field);
    }
    expect(task.attachments?.[0].relativePath).toBe(`desktop/${OWNER}/t1/a1`);
    const repeating = taskFromPhoneForm({ ...form, recurrenceEnabled: true }, OWNER, base);
    expect(repeating).toMatchObject({ recurrenceFrequency: 'weekly', recurringDays: [1, 3], monthlyDay: 14 });
  });

  it.each([
    ['a missing text', { title: undefined }, 'Invalid phone task draft'],
    ['an unknown template', { template: 'party' }, 'Invalid phone task draft'],
    ['a weekday of 7', { recurringDays: [7] }, 'Invalid phone task draft'],
    ['an infinite number', { priority: Number.POSITIVE_INFINITY }, 'Invalid phone task draft'],
    [
      'an invalid rule',
      { recurrenceRule: { version: 1, dtstart: 'soon', rules: [] } },
      'Invalid phone task draft',
    ],
    [
      'a local attachment path',
      { attachments: [attachment('a1', 'desktop/u/t1/a1')] },
      'Invalid phone task draft',
    ],
    ['a malformed structure', { structure: { goal: { target: 3 } } }, 'Invalid phone draft structure'],
    ['a huge note', { note: 'x'.repeat(1_000_001) }, 'Invalid phone task draft'],
  ])('refuses a pulled form with %s', (_label, change, message) => {
    expect(() => validateDraftDocument('drafts', HOME, phoneForm(change))).toThrow(message);
  });

  it('reads the bare form and the versioned wrapper alike', () => {
    const bare = applyDraftDocument({} as DraftAccount, OWNER, 'drafts', HOME, phoneForm(), Date.now());
    const wrapped = applyDraftDocument(
      {} as DraftAccount,
      OWNER,
      'drafts',
      HOME,
      {
        version: 1,
        accountId: OWNER,
        updatedAt: '2025-03-14T09:00:00.000Z',
        form: phoneForm(),
      },
      Date.now(),
    );
    expect(readTaskDraft(bare, 'add')?.task.title).toBe('From phone');
    expect(readTaskDraft(wrapped, 'add')?.task.title).toBe('From phone');
    expect(wrapped.taskDraftSync).toEqual(bare.taskDraftSync);
  });
});

describe('exchange with other devices', () => {
  it('pushes the versioned wrapper and keeps fields only the phone knows', () => {
    const pulled = applyDraftDocument(
      {},
      OWNER,
      'drafts',
      HOME,
      phoneForm({
        categoryWasCaptured: true,
        phoneOnly: { cursor: 3 },
        reminderLeadMinutes: 30,
        recurringDays: [0, 6],
      }),
      Date.now(),
    );
    const draft = readTaskDraft(pulled, 'add') as TaskDraft;
    const edited = writeTaskDraft(pulled, 'add', {
      ...draft,
      task: { ...draft.task, title: 'Edited on desktop' },
    });
    const doc = findDoc(edited, 'drafts', HOME);
    expect(doc?.value).toMatchObject({ version: 1, accountId: OWNER, updatedAt: expect.any(String) });
    const form = (doc?.value as { form: PhoneDraftForm }).form;
    expect(form).toEqual(
      phoneForm({
        title: 'Edited on desktop',
        categoryWasCaptured: true,
        phoneOnly: { cursor: 3 },
        reminderLeadMinutes: 30,
        recurringDays: [0, 6],
      }),
    );
  });

  it('marks a cleared add draft deleted until the phone sends the slot again', () => {
    const account = writeTaskDraft({}, 'add', {
      task: draftTask('t1', { attachments: [attachment('a1', `desktop/${OWNER}/t1/a1`)] }),
    });
    expect(pushed(account).map((doc) => `${doc.collection} ${doc.key}`)).toEqual([
      `drafts ${HOME}`,
      'desktop task-draft:add',
    ]);
    const synced = applyDraftDocument(
      account,
      OWNER,
      'desktop',
      'task-draft:add',
      findDoc(account, 'desktop', 'task-draft:add')?.value,
      Date.now(),
    );
    const cleared = writeTaskDraft(synced, 'add', null);
    expect(isPhoneDraftDeleted(cleared, desktopDraftKey('add'))).toBe(true);
    expect(isPhoneDraftDeleted(cleared, desktopDraftKey('calendar'))).toBe(false);
    expect(pushed(cleared)).toEqual([]);

    // The phone still sends its old desktop copy: the local draft stays cleared.
    const stale = applyDraftDocument(
      cleared,
      OWNER,
      'desktop',
      'task-draft:add',
      findDoc(account, 'desktop', 'task-draft:add')?.value,
      Date.now(),
    );
    expect(readTaskDraft(stale, 'add')).toBeNull();

    const restored = applyDraftDocument(cleared, OWNER, 'drafts', HOME, phoneForm(), Date.now());
    expect(isPhoneDraftDeleted(restored, desktopDraftKey('add'))).toBe(false);
    expect(readTaskDraft(restored, 'add')?.task.title).toBe('From phone');
  });

  it('round-trips the calendar draft between desktops only, with attachment paths converted', () => {
    const task = draftTask('cal', {
      attachments: [attachment('a1', `desktop/${OWNER}/cal/a1`)],
      recurrenceState: {
        exceptions: {
          '2025-03-15': { task: { title: 'x', attachments: [attachment('a2', `desktop/${OWNER}/cal/a2`)] } },
        },
        revisions: [],
      },
    });
    const account = writeTaskDraft({}, 'calendar', {
      task,
      candidates: [draftTask('c1')],
      pickedIds: ['c1'],
      sourceText: 'notes',
    });
    const docs = pushed(account);
    expect(docs.map((doc) => doc.collection)).toEqual(['desktop']);
    const value = docs[0].value as { draft: { task: Task }; form?: unknown };
    expect(value.form).toBeUndefined();
    expect(value.draft.task.attachments?.[0].relativePath).toBe('$account/cal/a1');
    expect(JSON.stringify(value)).not.toContain('desktop/');

    const otherDesk = applyDraftDocument({}, OWNER, 'desktop', 'task-draft:calendar', value, Date.now());
    expect(readTaskDraft(otherDesk, 'calendar')).toEqual(readTaskDraft(account, 'calendar'));
    expect(isDraftDocumentUnchanged(otherDesk, OWNER, 'desktop', 'task-draft:calendar', value)).toBe(true);
  });

  it('treats its own pushed documents as already applied', () => {
    let account = applyDraftDocument(
      {},
      OWNER,
      'drafts',
      GOALS,
      phoneForm({ structure: { goal: { target: 'Run 5k' } } }),
      Date.now(),
    );
    for (const doc of pushed(account))
      account = applyDraftDocument(account, OWNER, doc.collection, doc.key, doc.value, Date.now());
    for (const doc of pushed(account)) {
      expect(isDraftDocumentUnchanged(account, OWNER, doc.collection, doc.key, doc.value)).toBe(true);
    }
    expect(isDraftDocumentUnchanged(account, OWNER, 'drafts', GOALS, phoneForm({ title: 'New' }))).toBe(
      false,
    );
    expect(isDraftDocumentUnchanged(account, OWNER, 'drafts', GOALS, { broken: true })).toBe(false);
  });

  it('keeps the keys an earlier desktop copy carried', () => {
    const previous = {
      version: 1,
      futureField: 'kept',
      draft: { task: draftTask('t1'), extra: 42 },
    };
    let account = applyDraftDocument({}, OWNER, 'desktop', 'task-draft:calendar', previous, Date.now());
    account = writeTaskDraft(account, 'calendar', { task: draftTask('t1', { title: 'Renamed' }) });
    expect(findDoc(account, 'desktop', 'task-draft:calendar')?.value).toEqual({
      version: 1,
      futureField: 'kept',
      draft: { extra: 42, task: draftTask('t1', { title: 'Renamed', attachments: undefined }) },
    });
  });

  it('rebuilds the add draft from the phone copy when its desktop document is deleted', () => {
    let account = applyDraftDocument({}, OWNER, 'drafts', HOME, phoneForm(), Date.now());
    account = applyDraftDocument(
      account,
      OWNER,
      'desktop',
      'task-draft:add',
      {
        version: 1,
        draft: { task: draftTask('t1'), candidates: [draftTask('c1')] },
      },
      Date.now(),
    );
    expect(readTaskDraft(account, 'add')?.task.title).toBe('From phone');
    expect(readTaskDraft(account, 'add')?.candidates).toHaveLength(1);
    const deleted = applyDraftDocument(account, OWNER, 'desktop', 'task-draft:add', null, Date.now());
    expect(readTaskDraft(deleted, 'add')).toMatchObject({ task: { id: 't1', title: 'From phone' } });
    expect(readTaskDraft(deleted, 'add')?.candidates).toBeUndefined();
    const gone = applyDraftDocument(deleted, OWNER, 'drafts', HOME, null, Date.now());
    expect(readTaskDraft(gone, 'add')).toBeNull();
  });

  const good = { version: 1, draft: { task: draftTask() } };
  it.each([
    ['another version', { ...good, version: 2 }, 'Invalid desktop task draft'],
    ['an unreadable task', { version: 1, draft: { task: { id: 'x' } } }, 'Invalid desktop task draft'],
    [
      '101 candidates',
      {
        version: 1,
        draft: { task: draftTask(), candidates: Array.from({ length: 101 }, (_, i) => draftTask(`c${i}`)) },
      },
      'Invalid desktop draft candidates',
    ],
    [
      'picks of unknown candidates',
      { version: 1, draft: { task: draftTask(), candidates: [draftTask('c1')], pickedIds: ['c2'] } },
      'Invalid desktop draft selection',
    ],
    [
      'a numeric source',
      { version: 1, draft: { task: draftTask(), sourceText: 5 } },
      'Invalid desktop draft source',
    ],
    [
      'a path outside the account',
      {
        version: 1,
        draft: { task: draftTask('t1', { attachments: [attachment('a1', 'desktop/other/t1/a1')] }) },
      },
      'Invalid desktop draft attachment',
    ],
    [
      'a path that climbs',
      { version: 1, draft: { task: draftTask('t1', { attachments: [attachment('a1', '$account/../a1')] }) } },
      'Invalid desktop draft attachment',
    ],
    ['a bad form', { ...good, form: { title: 'x' } }, 'Invalid phone task draft'],
  ])('refuses a desktop document with %s as a whole', (_label, value, message) => {
    const account = writeTaskDraft({}, 'add', { task: draftTask('mine') });
    expect(() => validateDraftDocument('desktop', 'task-draft:add', value)).toThrow(message);
    expect(() => applyDraftDocument(account, OWNER, 'desktop', 'task-draft:add', value, Date.now())).toThrow(
      message,
    );
    expect(readTaskDraft(account, 'add')?.task.id).toBe('mine');
  });

  it('refuses broken exchange records, snapshots and oversized drafts', () => {
    expect(() => draftDocumentsToPush({ taskDraftSync: 'x' }, OWNER)).toThrow('Invalid draft sync cache');
    expect(() => validateDraftDocument('drafts', 'other', null)).toThrow();
    const badException = draftTask('t1', {
      recurrenceState: { exceptions: { '2025-03-15': 'x' }, revisions: [] },
    });
    expect(() => pushed(writeTaskDraft({}, 'calendar', { task: badException }))).toThrow(
      'Invalid draft exception',
    );
    const badRevision = draftTask('t1', { recurrenceState: { exceptions: {}, revisions: [1] } });
    expect(() => pushed(writeTaskDraft({}, 'calendar', { task: badRevision }))).toThrow(
      'Invalid draft revision',
    );
    const badSnapshot = draftTask('t1', {
      recurrenceState: { exceptions: {}, revisions: [{ from: '2025-01-01', task: 3 }] },
    });
    expect(() => pushed(writeTaskDraft({}, 'calendar', { task: badSnapshot }))).toThrow(
      'Invalid draft snapshot',
    );
    const badState = draftTask('t1', { recurrenceState: [] });
    expect(() => pushed(writeTaskDraft({}, 'calendar', { task: badState }))).toThrow(
      'Invalid draft recurrence state',
    );
    const badAttachment = draftTask('t1', { attachments: [{ ...attachment('a 1', 'desktop/u/t1/a 1') }] });
    expect(() => pushed(writeTaskDraft({}, 'add', { task: badAttachment }))).toThrow(
      'Invalid draft attachment',
    );
    const huge = draftTask('t1', { note: 'x'.repeat(1_000_000) });
    expect(() => pushed(writeTaskDraft({}, 'add', { task: huge }))).toThrow('Task draft is too large');
  });
});

describe('on a workspace account', () => {
  it('keeps the rest of the account as it was', () => {
    const account = createEmptyAccount();
    const written = writeTaskDraft(account, 'goal', { task: draftTask() });
    expect(written.tasks).toBe(account.tasks);
    expect(readTaskDraft(written, 'goal')?.task.id).toBe('t1');
    expect(draftDocumentsToPush(written, OWNER).map((doc) => doc.key)).toEqual([GOALS, 'task-draft:goal']);
  });
});

describe('attachments kept alive by drafts', () => {
  it('hashes phone keys with FNV-1a', () => {
    expect(fnv1a32('')).toBe('811c9dc5');
    expect(fnv1a32('a')).toBe('e40c292c');
    expect(fnv1a32('foobar')).toBe('bf9cf968');
  });

  it('lists phone copies, then every draft task, candidate and snapshot', () => {
    const id = `phone-draft-${fnv1a32(GOALS)}`;
    let account = applyDraftDocument(
      {},
      OWNER,
      'drafts',
      GOALS,
      phoneForm({ attachments: [attachment('p1', '$account/phone-task/p1')] }),
      Date.now(),
    );
    // The goal slot's local draft became unreadable: the phone copy still holds its files.
    account = { ...account, taskDrafts: { goal: { task: { broken: true } } } };
    const snapshotAttachment = attachment('s1', `desktop/${OWNER}/t1/s1`);
    account = writeTaskDraft(account, 'add', {
      task: draftTask('t1', {
        recurrenceState: {
          exceptions: {},
          revisions: [{ from: '2025-04-01', task: { attachments: [snapshotAttachment] } }],
        },
      }),
      candidates: [draftTask('c1')],
    });
    const refs = draftAttachmentRefs(account);
    expect(refs.map((ref) => ref.id)).toEqual([id, 't1', 't1', 'c1']);
    expect(refs[0].attachments).toEqual([attachment('p1', '$account/phone-task/p1')]);
    expect(refs[2].attachments).toEqual([snapshotAttachment]);

    const scan = draftTasksForAttachmentScan(account, OWNER);
    expect(scan.map((task) => task.id)).toEqual(['t1', 'c1', id]);
    expect(scan[2]).toMatchObject({
      createdAt: '1970-01-01T00:00:00.000Z',
      title: 'From phone',
      priority: 50,
      taskType: 'once',
      attachments: [{ relativePath: `desktop/${OWNER}/phone-task/p1` }],
    });
  });
});
