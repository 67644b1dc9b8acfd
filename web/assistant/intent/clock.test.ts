import { describe, expect, it } from 'vitest';
import { parseChineseNumber, parseClockSpan } from './clock';

describe('parseChineseNumber', () => {
  it.each([
    ['3', 3],
    ['2.5', 2.5],
    ['三', 3],
    ['兩', 2],
    ['〇', 0],
    ['十', 10],
    ['十二', 12],
    ['二十', 20],
    ['二十五', 25],
    ['三三', undefined],
    ['一百', undefined],
    ['十十', undefined],
    ['二十五六', undefined],
    ['', undefined],
    ['3a', undefined],
  ])('%j is %j', (text, value) => {
    expect(parseChineseNumber(text)).toBe(value);
  });
});

const at = (hour: number, minute = 0) => ({ hour, minute });

describe('parseClockSpan', () => {
  it.each([
    ['下午三點半', { start: at(15, 30) }],
    ['晚上12點', { start: at(0) }],
    ['凌晨12點', { start: at(0) }],
    ['中午1點', { start: at(13) }],
    ['中午12點', { start: at(12) }],
    ['早上9:05', { start: at(9, 5) }],
    ['下午3点15分', { start: at(15, 15) }],
    ['十二點', { start: at(12) }],
    ['3pm到5pm', { start: at(15), end: at(17) }],
    ['下午三點到五點', { start: at(15), end: at(17) }],
    ['10:30 pm', { start: at(22, 30) }],
    ['at 9 AM', { start: at(9) }],
    ['9am - 11am', { start: at(9), end: at(11) }],
    ['晚上7點至上午9點', { start: at(19), end: at(9) }],
  ])('%j reads as %j', (text, span) => {
    expect(parseClockSpan(text)).toEqual(span);
  });

  it.each([
    ['25點', 'an hour past 23'],
    ['3:75', 'a minute past 59'],
    ['13pm', 'an English hour past 12'],
    ['三三點', 'a number it cannot read'],
    ['3點 和 5點 和 7點', 'three clocks'],
    ['3點 然後 5點', 'two clocks without a range word'],
    ['明天開會', 'no clock at all'],
    ['', 'the empty text'],
  ])('%j gives nothing (%s)', (text) => {
    expect(parseClockSpan(text)).toBeUndefined();
  });
});
