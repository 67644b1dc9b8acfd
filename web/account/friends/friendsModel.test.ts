import { describe, expect, it } from 'vitest';
import { friendIdOf, friendLists, mergeChatMessages } from './friendsModel';
import { JUN, ME, MEI, chatMessage, friendship } from './socialTestKit';

describe('mergeChatMessages', () => {
  it('replaces a shown message by its newer copy and orders by time, then id', () => {
    const t = '2025-01-06T10:00:00.000Z';
    const shown = [
      chatMessage('b', MEI, ME, t, 'old b'),
      chatMessage('c', ME, MEI, '2025-01-06T11:00:00.000Z', 'c'),
    ];
    const incoming = [chatMessage('b', MEI, ME, t, 'new b'), chatMessage('a', MEI, ME, t, 'a')];
    expect(mergeChatMessages(shown, incoming).map((message) => [message.id, message.content])).toEqual([
      ['a', 'a'],
      ['b', 'new b'],
      ['c', 'c'],
    ]);
  });
});

describe('friend lists', () => {
  it('splits rows into friends, incoming and sent, and finds the other party without a profile', () => {
    const rows = [
      friendship('f', MEI, 'Mei'),
      friendship('in', JUN, 'Jun', 'pending', false),
      friendship('out', MEI, 'Mei', 'pending', true),
      friendship('no', JUN, 'Jun', 'rejected', true),
    ];
    const lists = friendLists(rows, ME);
    expect([lists.friends, lists.incoming, lists.sent].map((list) => list.map((row) => row.id))).toEqual([
      ['f'],
      ['in'],
      ['out'],
    ]);
    const bare = { ...friendship('x', JUN, null, 'accepted', false), profile: undefined };
    expect(friendIdOf(bare, ME)).toBe(JUN);
  });
});
