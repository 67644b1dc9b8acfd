import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { mergeTodayOrder, setTodayOrder, todayOrderFor, validateTodayOrder } from './todayOrder';

describe('today order', () => {
  it.each([
    [
      ['d', 'b'],
      ['a', 'd', 'c', 'b'],
    ],
    [
      ['d', 'b', 'e'],
      ['a', 'd', 'c', 'b', 'e'],
    ],
    [['x'], ['a', 'b', 'c', 'd', 'x']],
    [
      ['d', 'c', 'b', 'a'],
      ['d', 'c', 'b', 'a'],
    ],
  ])('merges %j into [a, b, c, d] as %j', (next, expected) => {
    const account = { tasks: [], todayTaskOrders: { '2025-03-14': ['a', 'b', 'c', 'd'] } };
    const updated = setTodayOrder(account, '2025-03-14', next);
    expect(todayOrderFor(updated, '2025-03-14')).toEqual(expected);
    expect(account.todayTaskOrders['2025-03-14']).toEqual(['a', 'b', 'c', 'd']);
  });

  it('keeps hidden items in place and shown items in the new order', () => {
    const ids = fc.uniqueArray(fc.constantFrom<string>('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'));
    fc.assert(
      fc.property(ids, ids, (stored, next) => {
        const merged = mergeTodayOrder(stored, next);
        expect(new Set(merged).size).toBe(merged.length);
        expect(new Set(merged)).toEqual(new Set([...stored, ...next]));
        expect(merged.filter((id) => next.includes(id))).toEqual(next);
        stored.forEach((id, index) => {
          if (!next.includes(id)) expect(merged[index]).toBe(id);
        });
      }),
    );
  });

  it('starts a new day with the list as given and removes a day with null', () => {
    const account = setTodayOrder({}, '2024-02-29', ['a', 'task::2024-02-29', 'a']);
    expect(todayOrderFor(account, '2024-02-29')).toEqual(['a', 'task::2024-02-29']);
    expect(todayOrderFor(setTodayOrder(account, '2024-02-29', null), '2024-02-29')).toBeNull();
    expect(todayOrderFor(account, '2024-03-01')).toBeNull();
  });

  it.each([
    ['2025-02-29', ['a']],
    ['2025-13-01', ['a']],
    ['2025-3-01', ['a']],
    ['2025-03-01', 'a'],
    ['2025-03-01', ['   ']],
    ['2025-03-01', ['x'.repeat(1025)]],
    ['2025-03-01', [7]],
  ])('refuses day %s with %j', (day, list) => {
    expect(() => validateTodayOrder(day, list)).toThrow('invalid-today-order');
  });

  it('refuses a list over 2,000,000 characters of JSON and a bad day on write', () => {
    const ids = Array.from({ length: 2000 }, (_, i) => `${i}`.padEnd(1000, 'x'));
    expect(() => validateTodayOrder('2025-03-01', ids)).toThrow('invalid-today-order');
    expect(validateTodayOrder('2025-03-01', ['x'.repeat(1024)])).toHaveLength(1);
    expect(() => setTodayOrder({}, '2025-02-29', null)).toThrow('invalid-today-order');
  });
});
