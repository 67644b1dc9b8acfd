// Figures for the chat turn's local work on the largest inputs it meets: the
// task digest over an account at its 20,000-task limit, the history window of
// a long thread, the claim detector on a long reply and the prompt split.
// `npx vitest bench --run assistant/context.bench.ts` from web/. Budgets are
// read from the printed figures, never asserted.

import { bench, describe } from 'vitest';
import { buildTask } from '../testing';
import type { ChatMessage } from '../model/workspace';
import {
  buildChatHistory,
  buildExtractionPrompt,
  claimsUnperformedAction,
  photoModeRules,
  splitSystemPrompt,
  taskContextDigest,
} from './index';

const reference = new Date(2026, 2, 5, 10);
const tasks = Array.from({ length: 20_000 }, (_, i) =>
  buildTask({
    id: `t${i}`,
    title: i % 3 === 0 ? `看牙醫 ${i}` : `Task number ${i}`,
    category: i % 2 === 0 ? 'Work' : '健康',
    scheduledStart: i % 5 === 0 ? undefined : `2026-03-${String((i % 28) + 1).padStart(2, '0')}T09:00:00`,
    recurrenceFrequency: i % 7 === 0 ? 'weekly' : undefined,
    recurringDays: i % 7 === 0 ? [1, 3] : undefined,
  }),
);
const thread: ChatMessage[] = Array.from({ length: 400 }, (_, i) => ({
  id: `m${i}`,
  role: i % 2 === 0 ? 'user' : 'assistant',
  content: (i % 2 === 0 ? '明天下午三點看牙醫 ' : 'Sure, anything else? ').repeat(150),
  createdAt: new Date(Date.UTC(2026, 2, 1) + i * 60_000).toISOString(),
}));
const longReply = '好的，如果你要，我可以幫你改成明天。'.repeat(600);

describe('chat context', () => {
  bench('task digest, 20,000 tasks, three mentioned days', () => {
    taskContextDigest(tasks, '明天和後天 看牙醫 2026-03-09', '', reference, 'zh-TW', 12000);
  });
  bench('history window, 400 messages of 1,500 units', () => {
    buildChatHistory('Retry', thread, 'Retry');
  });
  bench('claim detector, 10,800-unit reply', () => {
    claimsUnperformedAction(longReply);
  });
  bench('photo prompt and split, 2,000 categories', () => {
    const categories = Array.from({ length: 2000 }, (_, i) => `分類${i}`);
    splitSystemPrompt(buildExtractionPrompt('zh-TW', categories, reference, 'photo', {}, photoModeRules));
  });
});
