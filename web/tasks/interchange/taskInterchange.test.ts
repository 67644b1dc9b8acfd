import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { Task } from '../../model/task';
import { buildTask } from '../../testing';
import { exportedTaskFields, exportTasks, guardCell, importTasks } from './taskInterchange';

const EXPORTED_AT = Date.UTC(2025, 0, 6, 9);
const IMPORTED_AT = Date.UTC(2025, 1, 1, 12);

function codeOf(run: () => unknown): string {
  try {
    run();
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error('expected a failure');
}

/** A task that carries every kind of exported value. */
function richTask(): Task {
  return buildTask({
    id: 'series-1',
    title: '=SUM(A1)',
    note: '\'quoted\n\t+tabbed, "with quotes"',
    category: 'Piano',
    priority: 70,
    estimatedMinutes: 45,
    template: 'class',
    taskCategory: 'recurring',
    recurrenceFrequency: 'weekly',
    recurringDays: [1, 3],
    recurrenceStartDate: '2025-01-06',
    recurrenceEndDate: '2025-06-30',
    scheduledStart: '2025-01-06T18:00:00',
    scheduledEnd: '2025-01-06T18:45:00',
    reminderAt: '2025-01-06T17:45:00',
    notificationLeadMinutes: 15,
    notificationNotifyAtEnd: true,
    location: '-Room 2',
    shoppingItems: ['@bread', 'milk'],
    completedDates: ['2025-01-08'],
    habitMetric: 'minutes',
    habitDurationDays: 30,
    progress: 12.5,
    calendarAllDay: false,
    createdAt: '2024-12-01T08:00:00.000Z',
    updatedAt: '2024-12-02T08:00:00.000Z',
    structure: {
      alarm: { enabled: true },
      kind: 'checklist',
      items: [{ id: 'i1', title: 'Scales', isCompleted: false, source: 'input', extra: 'dropped' } as never],
      memo: { enabled: true },
      payment: { amount: 1 } as never,
    },
    attachments: [
      {
        id: 'a1',
        kind: 'photo',
        relativePath: 'desktop/guest/series-1/a1',
        fileName: 'sheet.png',
        mimeType: 'image/png',
        byteSize: 10,
        createdAt: '2025-01-01T00:00:00.000Z',
      },
    ],
    recurrenceState: {
      exceptions: {
        '2025-01-08': { cancelled: true },
        '2025-01-13': {
          task: {
            title: 'Moved',
            note: '',
            category: 'Theory',
            priority: 50,
            estimatedMinutes: 30,
            taskType: 'schedule',
            scheduledStart: '2025-01-13T19:00:00',
          },
        },
      },
      revisions: [
        {
          from: '2025-03-03',
          task: {
            title: 'Later',
            note: '',
            category: 'Piano',
            priority: 50,
            estimatedMinutes: 60,
            taskType: 'schedule',
            recurrenceFrequency: 'weekly',
            recurringDays: [2],
          },
        },
      ],
    },
  });
}

const parents = { Piano: 'Music', Theory: 'Music' };

/** What an import must give back: every exported field but id and updatedAt, no attachments. */
function comparable(task: Task) {
  const out: Record<string, unknown> = {};
  for (const field of exportedTaskFields)
    if (field !== 'id' && field !== 'updatedAt' && task[field] !== undefined) out[field] = task[field];
  const structure = { ...task.structure };
  delete structure.payment;
  if (Array.isArray(structure.items))
    structure.items = structure.items.map(({ id, title, isCompleted, source }) => ({
      id,
      title,
      isCompleted,
      source,
    }));
  return { ...out, structure, recurrenceState: task.recurrenceState };
}

describe.each(['json', 'csv'] as const)('%s round trip', (format) => {
  it('gives back every exported field, with new ids, the import time and no attachments', () => {
    const task = richTask();
    const other = buildTask({ id: 'plain', title: 'Plain', category: 'Piano' });
    const text = exportTasks([task, other], format, EXPORTED_AT, parents);
    const result = importTasks(text, format, IMPORTED_AT);
    expect(result.tasks).toHaveLength(2);
    const [copy, plain] = result.tasks;
    expect(copy.id).not.toBe(task.id);
    expect(copy.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(copy.updatedAt).toBe(new Date(IMPORTED_AT).toISOString());
    expect(copy.attachments).toBeUndefined();
    const expected = comparable(task);
    const exception = expected.recurrenceState!.exceptions['2025-01-13'];
    expect(comparable(copy)).toEqual(expected);
    expect(copy.recurrenceState!.exceptions['2025-01-13'].task).toEqual(exception.task);
    expect(plain).toMatchObject({ title: 'Plain', category: 'Piano', priority: 50 });
    expect(result.categoryParents).toEqual(parents);
  });

  it('writes an empty export and reads it back', () => {
    const text = exportTasks([], format, EXPORTED_AT);
    if (format === 'json') {
      expect(JSON.parse(text)).toEqual({
        format: 'quillora.tasks',
        version: 1,
        exportedAt: '2025-01-06T09:00:00.000Z',
        scope: 'current-account-local-tasks',
        attachmentFilesIncluded: false,
        taskCount: 0,
        tasks: [],
      });
    } else {
      expect(text.split('\r\n')).toHaveLength(2);
      expect(text.startsWith('\uFEFF"schema_version","exported_at","id","title",')).toBe(true);
      expect(
        text.endsWith(
          '"attachment_count","structure_json","recurrence_json","attachment_files_included"\r\n',
        ),
      ).toBe(true);
    }
    expect(importTasks(text, format, IMPORTED_AT)).toEqual({ tasks: [] });
  });

  it('keeps a "__proto__" category as text and leaves out a "__proto__" parent link', () => {
    const links = JSON.parse('{"__proto__":"Top","Piano":"Music"}') as Record<string, string>;
    const text = exportTasks([buildTask({ title: 'x', category: '__proto__' })], format, EXPORTED_AT, links);
    const result = importTasks(text, format, IMPORTED_AT);
    expect(result.tasks[0].category).toBe('__proto__');
    // A table carries only the links of categories its tasks use.
    expect(result.categoryParents).toEqual(format === 'json' ? { Piano: 'Music' } : undefined);
  });
});

describe('the JSON document', () => {
  it('lists attachment metadata, the whitelisted structure and the category map', () => {
    const document = JSON.parse(
      exportTasks([richTask()], 'json', EXPORTED_AT, { ...parents, Bad: '未分類' }),
    );
    expect(Object.keys(document)).toEqual([
      'format',
      'version',
      'exportedAt',
      'scope',
      'attachmentFilesIncluded',
      'taskCount',
      'tasks',
      'categoryParents',
    ]);
    expect(document.categoryParents).toEqual(parents);
    const [record] = document.tasks;
    expect(record.attachments).toEqual([
      {
        id: 'a1',
        kind: 'photo',
        fileName: 'sheet.png',
        mimeType: 'image/png',
        byteSize: 10,
        createdAt: '2025-01-01T00:00:00.000Z',
      },
    ]);
    expect(record.structure).toEqual({
      alarm: { enabled: true },
      kind: 'checklist',
      items: [{ id: 'i1', title: 'Scales', isCompleted: false, source: 'input' }],
      memo: { enabled: true },
    });
    expect(Object.keys(record).slice(-3)).toEqual(['structure', 'attachments', 'recurrenceState']);
  });

  it.each([
    [
      '{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":true,"tasks":[]}',
      'unsupported-import',
    ],
    [
      '{"format":"quillora.tasks","version":2,"attachmentFilesIncluded":false,"tasks":[]}',
      'unsupported-import',
    ],
    ['{"format":"other","version":1,"attachmentFilesIncluded":false,"tasks":[]}', 'unsupported-import'],
    ['{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false}', 'invalid-import'],
    ['[]', 'invalid-import'],
    ['null', 'invalid-import'],
    ['{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[1]}', 'invalid-task'],
    [
      '{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[{"title":""}]}',
      'invalid-task',
    ],
    [
      '{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[{"title":"x","deadline":"soon"}]}',
      'invalid-date',
    ],
    [
      '{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[{"title":"x","recurrenceRule":{"version":1}}]}',
      'invalid-recurrence',
    ],
    [
      '{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[{"title":"x","recurrenceState":{"exceptions":[],"revisions":[]}}]}',
      'invalid-recurrence-state',
    ],
    [
      '{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[{"title":"x","recurrenceState":{"exceptions":{"2025-01-01":1},"revisions":[]}}]}',
      'invalid-recurrence-state',
    ],
    [
      '{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[{"title":"x","recurrenceState":{"exceptions":{"2025-01-01":{"task":{"title":"y","recurrenceState":{"exceptions":{},"revisions":[]}}}},"revisions":[]}}]}',
      'nested-recurrence',
    ],
    [
      '{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[],"categoryParents":{"A":"未分類"}}',
      'invalid-categories',
    ],
    [
      '{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[],"categoryParents":{"A":"A"}}',
      'invalid-categories',
    ],
    [
      '{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[],"categoryParents":{"A":"B","B":"C"}}',
      'invalid-categories',
    ],
    [
      '{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[],"categoryParents":[]}',
      'invalid-categories',
    ],
  ])('refuses %s', (text, code) => {
    expect(codeOf(() => importTasks(text, 'json', IMPORTED_AT))).toBe(code);
  });

  it('limits the list to 10,000 tasks and the text to 30 MiB, and passes syntax errors through', () => {
    const document = (count: number) =>
      JSON.stringify({
        format: 'quillora.tasks',
        version: 1,
        attachmentFilesIncluded: false,
        tasks: Array.from({ length: count }, (_, i) => ({ title: `t${i}` })),
      });
    expect(importTasks(document(10_000), 'json', IMPORTED_AT).tasks).toHaveLength(10_000);
    expect(codeOf(() => importTasks(document(10_001), 'json', IMPORTED_AT))).toBe('invalid-import');
    expect(codeOf(() => importTasks(' '.repeat(31_457_281), 'json', IMPORTED_AT))).toBe('import-too-large');
    expect(() => importTasks('{"format":', 'json', IMPORTED_AT)).toThrow(SyntaxError);
  });

  it("takes only known fields and keeps the file's creation and completion", () => {
    const text = JSON.stringify({
      format: 'quillora.tasks',
      version: 1,
      attachmentFilesIncluded: false,
      tasks: [
        {
          id: 'old',
          title: 'x',
          isCompleted: true,
          createdAt: '2020-01-01T00:00:00.000Z',
          assignmentId: 'shared',
          attachments: [{ id: 'a' }],
          __proto__: { polluted: true },
        },
      ],
    });
    const [task] = importTasks(text, 'json', IMPORTED_AT).tasks;
    expect(task).toMatchObject({
      title: 'x',
      isCompleted: true,
      createdAt: '2020-01-01T00:00:00.000Z',
      estimatedMinutes: 25,
    });
    expect(task.assignmentId).toBeUndefined();
    expect(task.attachments).toBeUndefined();
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.getPrototypeOf(task)).toBe(Object.prototype);
  });
});

describe('the CSV table', () => {
  const header = '"schema_version","title","isCompleted","priority","category"';

  it.each([
    ['=SUM(A1)', "'=SUM(A1)"],
    ['+1', "'+1"],
    ['-1', "'-1"],
    ['@cmd', "'@cmd"],
    ['\t+x', "'\t+x"],
    ['\u0001 =x', "'\u0001 =x"],
    ["'already", "''already"],
    ['a=b', 'a=b'],
    ['plain', 'plain'],
  ])('guards %j as %j and reads it back', (title, cell) => {
    expect(guardCell(title)).toBe(cell);
    const text = exportTasks([buildTask({ title: `${title}`, note: title })], 'csv', EXPORTED_AT);
    expect(text).toContain(`"${cell.replace(/"/g, '""')}"`);
    const [task] = importTasks(text, 'csv', IMPORTED_AT).tasks;
    expect([task.title, task.note]).toEqual([title, title]);
  });

  it('reads quotes anywhere, doubled quotes, CR, LF and CRLF rows, and drops empty rows', () => {
    const text = `${header}\r\n1,"a ""b"", c",false,10,x\n\n,,,,\r"1",multi"-"line,true,"2"0,\r\n`;
    const tasks = importTasks(text, 'csv', IMPORTED_AT).tasks;
    expect(tasks.map((task) => [task.title, task.isCompleted, task.priority, task.category])).toEqual([
      ['a "b", c', false, 10, 'x'],
      ['multi-line', true, 20, ''],
    ]);
  });

  it.each([
    ['"title","priority"\r\n"x","1"', 'invalid-csv'],
    [`${header}\r\n"1","x","false","1"`, 'invalid-csv'],
    [`${header}\r\n"1","x","false","1","a","b"`, 'invalid-csv'],
    [`${header}\r\n"2","x","false","1","a"`, 'unsupported-import'],
    [`${header}\r\n"1","x","TRUE","1","a"`, 'invalid-csv'],
    [`${header}\r\n"1","x,"false","1","a"`, 'invalid-csv'],
    [`${header}\r\n"1","","false","1","a"`, 'invalid-task'],
    [`${header}\r\n"1","x","false","high","a"`, 'invalid-csv'],
    ['"schema_version","title","progress"\r\n"1","x","NaN"', 'invalid-csv'],
    ['', 'invalid-csv'],
  ])('refuses %j', (text, code) => {
    expect(codeOf(() => importTasks(text, 'csv', IMPORTED_AT))).toBe(code);
  });

  it('leaves empty cells to the defaults and passes list and structure syntax errors through', () => {
    const [task] = importTasks(`${header}\r\n"1","x","","",""`, 'csv', IMPORTED_AT).tasks;
    expect(task).toMatchObject({ isCompleted: false, priority: 50, category: '' });
    expect(() =>
      importTasks('"schema_version","title","completedDates"\r\n"1","x","[oops"', 'csv', IMPORTED_AT),
    ).toThrow(SyntaxError);
    expect(() =>
      importTasks('"schema_version","title","structure_json"\r\n"1","x","{"', 'csv', IMPORTED_AT),
    ).toThrow(SyntaxError);
  });

  it('carries category parents in the recurrence column and refuses conflicting ones', () => {
    const text = exportTasks(
      [buildTask({ title: 'a', category: 'Piano' }), buildTask({ title: 'b', category: 'Loose' })],
      'csv',
      EXPORTED_AT,
      parents,
    );
    const cells = text.split('\r\n')[1];
    expect(cells).toContain('"{""exceptions"":{},""revisions"":[],""categoryParent"":""Music""}"');
    expect(importTasks(text, 'csv', IMPORTED_AT)).toMatchObject({ categoryParents: { Piano: 'Music' } });
    expect(importTasks(text, 'csv', IMPORTED_AT).tasks[0].recurrenceState).toBeUndefined();

    const conflict = `"schema_version","title","category","recurrence_json"\r\n"1","a","Piano","{""exceptions"":{},""revisions"":[],""categoryParent"":""Music""}"\r\n"1","b","Piano","{""exceptions"":{},""revisions"":[],""categoryParent"":""Art""}"`;
    expect(codeOf(() => importTasks(conflict, 'csv', IMPORTED_AT))).toBe('invalid-categories');
    const uncategorised = `"schema_version","title","category","recurrence_json"\r\n"1","a","Piano","{""exceptions"":{},""revisions"":[],""categoryParent"":""未分類""}"`;
    expect(codeOf(() => importTasks(uncategorised, 'csv', IMPORTED_AT))).toBe('invalid-categories');
  });

  it('reads any format other than "json" as CSV', () => {
    const text = exportTasks([buildTask({ title: 'x' })], 'csv', EXPORTED_AT);
    expect(importTasks(text, 'spreadsheet', IMPORTED_AT).tasks[0].title).toBe('x');
  });
});

describe('any input', () => {
  it('fails only with a code or a syntax error', () => {
    const text = fc.oneof(
      fc.string(),
      fc
        .string({
          unit: fc.constantFrom('"', ',', '\r', '\n', 'a', "'", '=', '1', 'true', '{', '}', '[', ']'),
        })
        .map(
          (body) => `"schema_version","title","isCompleted","completedDates","recurrence_json"\r\n${body}`,
        ),
      fc
        .json()
        .map(
          (json) =>
            `{"format":"quillora.tasks","version":1,"attachmentFilesIncluded":false,"tasks":[${json}]}`,
        ),
    );
    fc.assert(
      fc.property(text, fc.constantFrom('json', 'csv'), (input, format) => {
        try {
          importTasks(input, format, IMPORTED_AT);
        } catch (error) {
          expect(error instanceof SyntaxError || /^[a-z-]+$/.test((error as Error).message)).toBe(true);
        }
      }),
      { numRuns: 400 },
    );
  });
});
