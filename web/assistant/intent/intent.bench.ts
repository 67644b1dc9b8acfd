// Figures for the recognisers on long and adversarial inputs:
// `npx vitest bench --run assistant/intent` from web/. Budgets are read from the
// printed figures, never asserted.

import { bench, describe } from 'vitest';
import {
  classifyReply,
  confirmedReminderOffer,
  confirmedTaskOffer,
  declineRedirect,
  mentionedDays,
  parseClockSpan,
  requestSubject,
  subjectTokens,
} from './index';

const reference = new Date(2026, 2, 5, 10);
const LONG = 10_000;
const inputs: Record<string, string> = {
  'dates and clocks': '明天下午3點 3/4/2026 next friday 過三天 '.repeat(LONG / 30).slice(0, LONG),
  digits: '1/2/3-4-5 '.repeat(LONG / 10),
  'offer words': '要唔要幫你加入待辦截止明天 shall i add '.repeat(LONG / 25).slice(0, LONG),
  'refusal lead': '不用了，'.repeat(LONG / 4),
  blanks: ' \n'.repeat(LONG / 2),
  'Han text': '我今日好開心因為天氣好好'.repeat(LONG / 12).slice(0, LONG),
};

const messagesOf = (text: string) => [
  { role: 'user', content: text.slice(0, 1500), createdAt: '2026-03-05T10:00:00.000Z' },
  {
    role: 'assistant',
    content: `要唔要幫你將${text.slice(0, 1400)}加入待辦？`,
    createdAt: '2026-03-05T10:01:00.000Z',
  },
];

for (const [name, text] of Object.entries(inputs)) {
  describe(`${name} (${text.length} units)`, () => {
    bench('classifyReply + declineRedirect', () => {
      classifyReply(text);
      declineRedirect(text);
    });
    bench('parseClockSpan', () => {
      parseClockSpan(text);
    });
    bench('mentionedDays', () => {
      mentionedDays(text, reference);
    });
    bench('requestSubject + subjectTokens', () => {
      subjectTokens(requestSubject(text));
    });
    bench('offer search on a 1,500-unit exchange', () => {
      const history = messagesOf(text);
      confirmedTaskOffer('好', history);
      confirmedReminderOffer(history);
    });
  });
}
