import { describe, expect, it } from 'vitest';
import {
  hasUnseenReply,
  normalizeQuestion,
  questionVersions,
  reportFields,
  searchQuestions,
  sortQuestions,
  type QuestionWallItem,
} from './feedbackModel';

const row = (fields: Record<string, unknown>) => ({
  id: 'q',
  description: 'How?',
  reply: 'Like so',
  ...fields,
});
const item = (fields: Partial<QuestionWallItem>): QuestionWallItem => ({
  ...normalizeQuestion(row({}))!,
  ...fields,
});

describe('wall rows', () => {
  it.each([
    ["another user's unanswered question", row({ reply: '  ', mine: false }), undefined],
    ["one's own unanswered question", row({ reply: '', mine: true }), { isMine: true, reply: '' }],
    ['no id', row({ id: '' }), undefined],
    ['neither title nor description', row({ description: ' ', title: '' }), undefined],
    [
      'reply_seen_at null beats reply_seen true',
      row({ mine: true, reply_seen_at: null, reply_seen: true }),
      { replySeen: false },
    ],
    [
      'reply_seen without reply_seen_at',
      row({ is_mine: true, reply_seen: true }),
      { isMine: true, replySeen: true },
    ],
    [
      'defaults',
      row({ replied_version: '  ' }),
      { category: 'other', status: null, repliedVersion: null, createdAt: '1970-01-01T00:00:00.000Z' },
    ],
  ])('%s', (_case, value, expected) => {
    const result = normalizeQuestion(value);
    if (expected === undefined) expect(result).toBeUndefined();
    else expect(result).toMatchObject(expected);
  });

  it('orders own items first, unseen replies first among them, then newest reply or creation', () => {
    const list = [
      item({ id: 'other-new', repliedAt: '2024-05-01T00:00:00Z' }),
      item({ id: 'mine-seen', isMine: true, replySeen: true, repliedAt: '2024-06-01T00:00:00Z' }),
      item({ id: 'mine-unseen', isMine: true, replySeen: false, repliedAt: '2024-01-01T00:00:00Z' }),
      item({ id: 'other-old', repliedAt: '', createdAt: '2023-01-01T00:00:00Z' }),
      item({ id: 'other-bad', repliedAt: 'garbage' }),
    ];
    expect(sortQuestions(list).map((entry) => entry.id)).toEqual([
      'mine-unseen',
      'mine-seen',
      'other-new',
      'other-old',
      'other-bad',
    ]);
    expect(hasUnseenReply(list)).toBe(true);
    expect(hasUnseenReply([item({ isMine: true, reply: '', replySeen: false })])).toBe(false);
  });

  it('offers versions number-aware, newest first, and searches case-insensitively in the category too', () => {
    const list = ['1.9.2', '1.10.0', '1.2', '1.2'].map((version, index) =>
      item({ id: String(index), repliedVersion: version }),
    );
    expect(questionVersions(list)).toEqual(['1.10.0', '1.9.2', '1.2']);
    const wall = [item({ id: 'a', category: 'sync' }), item({ id: 'b', category: 'ui' })];
    expect(searchQuestions(wall, ' SYNC ').map((entry) => entry.id)).toEqual(['a']);
    expect(searchQuestions(wall, '  ')).toHaveLength(2);
  });
});

describe('report fields', () => {
  const draft = { category: 'data' as const, title: '', description: '' };
  it('cuts a 3,000-character description to 2,000 and takes the first line as the title', () => {
    const first = 'x'.repeat(150);
    const fields = reportFields(
      { ...draft, description: `  ${first}\n${'y'.repeat(3_000)}` },
      '1.1.2',
      'Mozilla (X11; Linux)',
      '',
    )!;
    expect(fields.description).toHaveLength(2_000);
    expect(fields.title).toBe('x'.repeat(120));
    expect(fields).toMatchObject({
      category: 'data',
      app_version: '1.1.2',
      platform: 'windows',
      platform_version: 'desktop',
    });
  });

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['something MAC OS something', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0)', 'windows'],
  ])('platform from %s', (agent, platform) => {
    expect(reportFields({ ...draft, description: 'd' }, 'v', agent, 'Win32')).toMatchObject({
      platform,
      platform_version: 'Win32',
    });
  });

  it('a blank description gives nothing to send', () => {
    expect(reportFields({ ...draft, description: ' \n ' }, 'v', '', '')).toBeUndefined();
  });
});
