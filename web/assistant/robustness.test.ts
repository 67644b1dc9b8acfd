import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { ChatMessage } from '../model/workspace';
import {
  actionOutcomeText,
  applyClassGridEvidence,
  assistantMessageText,
  buildChatHistory,
  chatHistoryChanged,
  claimsUnperformedAction,
  isRetryPhrase,
  isStatusLine,
  longTermMemoryPromptBlock,
  PhotoGridEvidenceError,
  photoHistory,
  taskContextDigest,
} from './index';

// Stored threads come from synchronised documents that other versions wrote:
// every reader here must take whatever they hold without throwing.
const text = fc.oneof(
  fc.string(),
  fc.constantFrom(
    "That didn't go through.",
    '3 items still need attention.',
    'Retry',
    '重試',
    '已經幫你改好了',
  ),
);
const junk = fc.oneof(
  fc.constant(null),
  fc.integer(),
  text,
  fc.constant([]),
  fc.dictionary(fc.string(), fc.anything()),
);
const item = fc.record(
  {
    op: fc.oneof(fc.constantFrom('create', 'add', 'edit', 'delete'), junk),
    status: fc.oneof(
      fc.constantFrom('done', 'failed', 'notFound', 'empty', 'clarification', 'proposed'),
      junk,
    ),
    title: fc.oneof(text, junk),
    request: fc.oneof(text, junk),
    retryEmptyExtraction: fc.oneof(fc.boolean(), junk),
  },
  { requiredKeys: [] },
);
const card = fc.oneof(
  junk,
  fc.record({
    kind: fc.constantFrom('taskActions', 'taskSummary', 'odd'),
    items: fc.oneof(fc.array(fc.oneof(item, junk)), junk),
  }),
);
const message = fc.oneof(
  junk,
  fc.record(
    {
      id: fc.string(),
      role: fc.oneof(fc.constantFrom('user', 'assistant'), junk),
      content: fc.oneof(text, junk),
      createdAt: fc.oneof(fc.constant('2026-03-05T06:00:00.000Z'), junk),
      image: fc.oneof(fc.record({ caption: fc.oneof(text, junk) }), junk),
      offTopicGuided: fc.oneof(fc.boolean(), junk),
      cards: fc.oneof(fc.array(card), junk),
      taskActions: fc.oneof(
        fc.array(
          fc.oneof(junk, fc.record({ type: junk, reviewStatus: junk, task: junk }, { requiredKeys: [] })),
        ),
        junk,
      ),
      unproposedCount: junk,
    },
    { requiredKeys: ['role', 'content'] },
  ),
);

describe('readers of stored data never throw', () => {
  it('history window, photo history, outcome and shown text', () => {
    fc.assert(
      fc.property(fc.array(message, { maxLength: 30 }), text, (messages, value) => {
        const history = messages as unknown as ChatMessage[];
        const analysis = buildChatHistory(value, history, 'Retry');
        for (const entry of analysis.recent) expect(typeof entry.content).toBe('string');
        photoHistory(history);
        chatHistoryChanged(value, history, [...history], 'en');
        for (const stored of messages) {
          expect(typeof assistantMessageText(stored, 'zh-TW')).toBe('string');
          expect(typeof actionOutcomeText(stored, 'en')).toBe('string');
        }
      }),
      { numRuns: 300 },
    );
  });

  it('line recognisers and the memory block', () => {
    fc.assert(
      fc.property(fc.string(), fc.anything(), (value, stored) => {
        isRetryPhrase(value);
        isStatusLine(value);
        claimsUnperformedAction(value);
        expect(longTermMemoryPromptBlock({ zorviLongTermMemory: stored }, true)).toBe('');
      }),
      { numRuns: 300 },
    );
  });

  it('the task digest takes damaged task lists', () => {
    fc.assert(
      fc.property(
        fc.array(fc.oneof(junk, fc.record({ id: fc.string(), title: junk, category: junk, priority: junk }))),
        (tasks) => {
          const { digest } = taskContextDigest(
            tasks as never,
            '明天 tomorrow',
            '',
            new Date(2026, 2, 5),
            'en',
            4000,
          );
          expect(() => JSON.parse(digest)).not.toThrow();
        },
      ),
      { numRuns: 200 },
    );
  });

  it('the class-grid check answers a text or its own error', () => {
    const reply = fc.record(
      {
        photoGrid: fc.oneof(junk, fc.record({ columns: fc.array(junk), unconfirmedColumnNote: text })),
        tasks: fc.array(junk),
      },
      { requiredKeys: [] },
    );
    fc.assert(
      fc.property(reply, (value) => {
        try {
          expect(typeof applyClassGridEvidence(JSON.stringify(value), 'en')).toBe('string');
        } catch (error) {
          expect(error).toBeInstanceOf(PhotoGridEvidenceError);
        }
      }),
      { numRuns: 300 },
    );
  });
});
