import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { parcelCodeKey, parseParcelMessage, sameParcelPlace, type ParcelEntry } from './index';

const codesOf = (text: string) => parseParcelMessage(text).flatMap((entry) => entry.codes);

describe('parseParcelMessage', () => {
  it('reads codes, stations and senders from real-looking messages', () => {
    const cases: [string, string, ParcelEntry[]][] = [
      ['a shelf code alone', 'A1-2-3456', [{ codes: ['A1-2-3456'] }]],
      ['a digit shelf code alone', '8-2-3021', [{ codes: ['8-2-3021'] }]],
      ['a bare code alone', '12345', [{ codes: ['12345'] }]],
      ['a bare code in brackets', '【A12B34】', [{ codes: ['A12B34'] }]],
      [
        'a station message',
        '【菜鸟驿站】您的包裹已到XX小区菜鸟驿站，取件码 8-2-3021',
        [{ codes: ['8-2-3021'], station: 'XX小区菜鸟驿站', source: '菜鸟驿站' }],
      ],
      [
        'two messages on one line',
        '【丰巢】取件码12345678，请到XX小区丰巢柜取件。【菜鸟驿站】取件码 A-1-2345，已到YY驿站',
        [
          { codes: ['12345678'], station: 'XX小区丰巢柜', source: '丰巢' },
          { codes: ['A-1-2345'], station: 'YY驿站', source: '菜鸟驿站' },
        ],
      ],
      [
        'a locker message with a voucher and a phone number',
        '【中通快递】您的快件已放至XX路88号丰巢柜，凭取件码 66889900 取件，联系电话 13912345678',
        [{ codes: ['66889900'], station: 'XX路88号丰巢柜', source: '中通快递' }],
      ],
      [
        'a locker code printed over two lines',
        '【丰巢】您的包裹已到翠苑小区丰巢柜，取件码 12345\n678 请及时取件',
        [{ codes: ['12345678'], station: '翠苑小区丰巢柜', source: '丰巢' }],
      ],
      [
        'a Taiwanese convenience store',
        '【7-ELEVEN】您的包裹已送達台北信義門市，請於2026/03/20前取件，取件驗證碼 8842',
        [{ codes: ['8842'], station: '台北信義門市', source: '7-ELEVEN' }],
      ],
      [
        'a street address with the house number',
        '您的包裹已到北京市朝阳区建国路88号SOHO现代城A座1201室，取件码 2-5-3301',
        [{ codes: ['2-5-3301'], address: '北京市朝阳区建国路88号' }],
      ],
      [
        'a labelled address',
        '快递到了 取件码是：4-1-2207 地址：杭州市西湖区文三路100号菜鸟驿站，请尽快取件',
        [
          {
            codes: ['4-1-2207'],
            station: '杭州市西湖区文三路100号菜鸟驿站',
            address: '杭州市西湖区文三路100号菜鸟驿站',
          },
        ],
      ],
      [
        'an English locker notice',
        'Your parcel is ready at City Locker 5. Pickup code: 483920. Expires 2026-03-20.',
        [{ codes: ['483920'] }],
      ],
      ['a code line over its label line', 'A1-2-3456\n取件码', [{ codes: ['A1-2-3456'] }]],
      [
        'a voucher sentence',
        '【顺丰速运】请凭 A-3-221 到科技园顺丰站取件',
        [{ codes: ['A-3-221'], station: '科技园顺丰站', source: '顺丰速运' }],
      ],
      ['a code typed in at the shop', '到店输入 884213 取件', [{ codes: ['884213'] }]],
      [
        'an item number',
        '【拼多多】货号 12-3-45，以取件码 8891 领取包裹',
        [{ codes: ['8891', '12-3-45'], source: '拼多多' }],
      ],
      [
        'a labelled shop name',
        '【京东】快递已到，门店名称：京东便民站万科店，取件码 5566',
        [{ codes: ['5566'], station: '京东便民站万科店', source: '京东' }],
      ],
      [
        'a store reached through its brand',
        '【FamilyMart】您的包裹已送達全家台北民生店，取件驗證碼 0231',
        [{ codes: ['0231'], station: '全家台北民生店', source: 'FamilyMart' }],
      ],
      [
        'a locker code over two lines',
        '丰巢智能柜提醒：取件码\n1234\n5678\n请尽快取件',
        [{ codes: ['12345678'], station: '丰巢智能柜' }],
      ],
      ['a code split at its dash', '取件码 A1-\n23', [{ codes: ['A1-23'] }]],
      [
        'a station line after the codes names a second place',
        '阳光小区菜鸟驿站\n取件码 1-1-1111\n取件码 2-2-2222\n月光小区菜鸟驿站\n取件码 3-3-3333',
        [
          { codes: ['1-1-1111', '2-2-2222'], station: '阳光小区菜鸟驿站' },
          { codes: ['3-3-3333'], station: '月光小区菜鸟驿站' },
        ],
      ],
      [
        'a kind-only station refined by a station line',
        '【菜鸟驿站】您的包裹已到驿站，取件码 2-2-2222\n阳光小区菜鸟驿站',
        [{ codes: ['2-2-2222'], station: '阳光小区菜鸟驿站', source: '菜鸟驿站' }],
      ],
      [
        'only the part before a bar is searched loosely',
        '【菜鸟驿站】取件码 1-2-3333｜包裹 4444 已签收',
        [{ codes: ['1-2-3333'], station: '菜鸟驿站', source: '菜鸟驿站' }],
      ],
      ['spoken digits', '取件码 幺二三四', [{ codes: ['1234'] }]],
      ['spaced digits', '取件码 1 2 3 4', [{ codes: ['1234'] }]],
    ];
    for (const [name, text, expected] of cases) expect(parseParcelMessage(text), name).toEqual(expected);
  });

  it('reads lists after a label by separator and by shape', () => {
    const cases: [string, string[]][] = [
      ['取件码 1234、5678和9012', ['1234', '5678', '9012']],
      ['取件码 A123 B456', ['A123', 'B456']],
      ['开柜码 A123 4567', ['A123']],
      ['取件码 123 45678', ['12345678']],
      ['取件码 123 45678 共2个包裹', ['45678']],
      ['丰巢柜 取件码 1234 5678', ['12345678']],
      ['取件码 1234 5678 共2件 丰巢柜', ['1234', '5678']],
      ['Pickup codes are 4821, 7730 and 1190', ['4821', '7730', '1190']],
      ['取件码 8-3-1001，2026年3月10日 18:00 前取件', ['8-3-1001']],
      ['取件码 5678，13912345678', ['5678']],
    ];
    for (const [text, codes] of cases) expect(codesOf(text), text).toEqual(codes);
  });

  it('never takes verification codes, phone numbers, dates, years, prices, house numbers or share codes', () => {
    const cases: [string, string[]][] = [
      ['2024', []],
      ['13812345678', []],
      ['1-2-2024', []],
      ['12-25-2025', []],
      ['您的验证码 123456，取件码 5678', ['5678']],
      ['取件验证码 5678', ['5678']],
      ['【京东】验证码：884213，5分钟内有效，请勿告知他人。', []],
      ['尾号 1234 的包裹已到驿站', []],
      ['包裹已到，请凭手机 8888 取件', []],
      ['订单 1234 的包裹已发出', []],
      ['包裹收件人 *1234 已签收', []],
      ['包裹费用 ¥1234', []],
      ['包裹 金额 1234', []],
      ['包裹已到幸福路 1234 号驿站', []],
      ['快递已送到 3 栋 1202 室门口', []],
      ['包裹预计 2026 年送达', []],
      ['包裹已到驿站，运单号 SF1234567890123，取件码 B-2-556', ['B-2-556']],
      ['包裹请于 18:30 前到驿站领取', []],
      ['客服热线 4001234567 包裹咨询', []],
      ['【百度网盘】分享文件：资料.zip 链接 https://pan.baidu.com/s/1abc 提取码 k8j2', []],
      ['网盘分享的文件 提取码：ab12', []],
      ['文件快递柜 取件码 123456', []],
      ['您的包裹 tracking JT12345678901 已揽收', []],
      ['【顺丰速运】您的快件已到达南山区科技园顺丰站，请凭 SF12345678901 取件', []],
      ['Your verification code is 123456 for your parcel', []],
      ['您的验证码 A1B2C3 包裹', []],
      ['包裹详情见 https://example.com/track/12345678', []],
    ];
    for (const [text, codes] of cases) expect(codesOf(text), text).toEqual(codes);
  });

  it('takes up to three loose codes in parcel sentences, none of four', () => {
    expect(codesOf('包裹 1111 2222 3333')).toEqual(['1111', '2222', '3333']);
    expect(codesOf('包裹 1111 2222 3333 4444')).toEqual([]);
    expect(codesOf('请到驿站取包裹 A1-22')).toEqual(['A1-22']);
    // outside parcel sentences only shelf shapes count
    expect(codesOf('会议编号 B2-3-114，共 4567 人')).toEqual(['B2-3-114']);
  });

  it('groups codes by place: ten per entry, repeats dropped, blank lines separate messages', () => {
    const eleven = `取件码 ${Array.from({ length: 11 }, (_, i) => String(1001 + i)).join('、')} 已到XX驿站`;
    const entries = parseParcelMessage(eleven);
    expect(entries.map((e) => [e.codes.length, e.station])).toEqual([
      [10, 'XX驿站'],
      [1, 'XX驿站'],
    ]);
    const twice =
      '【菜鸟驿站】您的包裹已到阳光小区菜鸟驿站，取件码 3-2-1234\n\n【菜鸟驿站】您的包裹已到阳光小区菜鸟驿站，取件码 3-2-1234，请尽快领取';
    expect(parseParcelMessage(twice)).toEqual([
      { codes: ['3-2-1234'], station: '阳光小区菜鸟驿站', source: '菜鸟驿站' },
    ]);
    const two =
      '【菜鸟驿站】您的包裹已到阳光小区菜鸟驿站，取件码 3-2-1234\n\n【兔喜生活】您的快递已到达幸福路12号兔喜生活超市，取件码 5-6-7890';
    expect(parseParcelMessage(two).map((e) => [e.codes, e.source])).toEqual([
      [['3-2-1234'], '菜鸟驿站'],
      [['5-6-7890'], '兔喜生活'],
    ]);
    // a station-only line carries its station to the codes of the next chunk
    expect(parseParcelMessage('阳光小区菜鸟驿站\n\n取件码 4-4-4444')).toEqual([{ codes: ['4-4-4444'] }]);
    expect(parseParcelMessage('阳光小区菜鸟驿站\n取件码 4-4-4444')[0].station).toBe('阳光小区菜鸟驿站');
  });

  it('reads a paste of exactly 4,000 characters whole and cuts a longer one', () => {
    const tail = '取件码 5-5-5555';
    const exact = `${'。'.repeat(4000 - tail.length)}${tail}`;
    expect(exact).toHaveLength(4000);
    expect(codesOf(exact)).toEqual(['5-5-5555']);
    // one more character: the code at the end of the first 4,000 may be cut, so it is not read
    expect(codesOf(`${exact}6`)).toEqual([]);
    expect(codesOf(`${exact}。取件码 7-7-7777`)).toEqual([]);
    const earlier = `取件码 1-1-1111。${'。'.repeat(4000)}`;
    expect(codesOf(earlier)).toEqual(['1-1-1111']);
  });

  it('answers nothing for anything that is not text or holds no code', () => {
    for (const value of [null, undefined, 42, {}, ['取件码 1234'], '', '   \n\t', '您好，今天天气不错。'])
      expect(parseParcelMessage(value)).toEqual([]);
  });
});

describe('code keys and places', () => {
  it('compares codes and places loosely', () => {
    expect(parcelCodeKey('a1-2_３４')).toBe('A1234');
    expect(parcelCodeKey(' b 2 - 3 ')).toBe('B23');
    const places: [string, string, boolean][] = [
      ['阳光小区菜鸟驿站', '阳光小区 菜鸟驿站', true],
      ['阳光小区菜鸟驿站', '菜鸟驿站', true],
      ['阳光小区菜鸟驿站', '驿站', true],
      ['', '任意', true],
      ['阳光小区菜鸟驿站', '月光小区驿站', false],
      ['ａｂｃ店', 'ABC店', true],
    ];
    for (const [a, b, same] of places) expect(sameParcelPlace(a, b), `${a} / ${b}`).toBe(same);
  });
});

describe('adversarial pastes', () => {
  const pieces = fc.constantFrom(
    '取件码 ',
    '取件码',
    '1',
    '12345',
    '-',
    '--',
    ' ',
    '\t',
    '\n',
    '\n\n',
    'A',
    '_',
    '【',
    '】',
    '驿站',
    '丰巢柜',
    '到',
    '在',
    '号',
    '验证码',
    '包裹',
    '、',
    '，',
    'http://x',
    '@',
    '(',
    ')',
  );
  it('never throws and keeps every entry within its limits', () => {
    fc.assert(
      fc.property(fc.array(pieces, { minLength: 500, maxLength: 1500 }), (parts) => {
        const text = parts.join('').slice(0, 4000);
        const entries = parseParcelMessage(text);
        for (const entry of entries) {
          expect(entry.codes.length).toBeGreaterThanOrEqual(1);
          expect(entry.codes.length).toBeLessThanOrEqual(10);
          for (const code of entry.codes) expect(code).toMatch(/^[A-Za-z0-9]+(?:[-_][A-Za-z0-9]+)*$/);
          expect((entry.station ?? '').length).toBeLessThanOrEqual(60);
          expect((entry.address ?? '').length).toBeLessThanOrEqual(80);
          expect((entry.source ?? '').length).toBeLessThanOrEqual(16);
          for (const field of ['station', 'address', 'source'] as const)
            if (field in entry) expect(entry[field]).not.toBe('');
        }
      }),
      { numRuns: 40 },
    );
  });

  it('never throws on any text', () => {
    fc.assert(
      fc.property(fc.string({ maxLength: 600, unit: 'grapheme' }), (text) => {
        expect(Array.isArray(parseParcelMessage(text))).toBe(true);
      }),
    );
  });
});
