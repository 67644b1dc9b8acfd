import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import iconv from 'iconv-lite';
import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../../testing/timeZones';
import {
  decodeStatementBytes,
  emptyExpenseLedger,
  expenseCsv,
  importStatementCandidates,
  isStatementFileTooLarge,
  normalizeExpenseLedger,
  parseStatement,
  parseStatementAmount,
  parseStatementTime,
  putExpenseEntry,
  removeExpenseEntry,
  statementEntryId,
  statementImportFeedback,
  StatementImportError,
  zoneOffsetOf,
  type ExpenseCsvLabels,
  type ExpenseEntry,
} from './index';

const NOW = Date.parse('2026-03-15T12:00:00Z');
const lines = (...rows: string[]) => rows.join('\r\n') + '\r\n';

const codeOf = (run: () => unknown) => {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(StatementImportError);
    return (error as StatementImportError).code;
  }
  return 'no error';
};

// A WeChat Pay bill export: a preface, the column names, and one row per transaction.
const WECHAT = lines(
  '微信支付账单明细,,,,,,,,,,',
  '微信昵称：[小林],,,,,,,,,,',
  '起始时间：[2026-03-01 00:00:00] 终止时间：[2026-03-15 23:59:59],,,,,,,,,,',
  '----------------------微信支付账单明细列表--------------------,,,,,,,,,,',
  '交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注',
  '2026-03-10 12:30:00,商户消费,星巴克,拿铁,支出,¥12.50,零钱,支付成功,4200001234567890,M001,/',
  '2026-03-11 09:00:00,转账,张三,/,支出,¥100.00,零钱,支付成功,1000050001202603110012,/,/',
  '2026-03-12 18:00:00,商户消费,美团,外卖,收入,¥20.00,零钱,已存入零钱,4200001234567891,/,/',
  '2026-03-13 08:00:00,商户消费,6222 0212 3456 7890 12,/,支出,¥8.00,零钱,支付成功,4200001234567892,/,/',
  '2026-03-14 07:45:00,扫二维码付款,早餐店,豆浆,支出,¥5,零钱,已支付,`4200001234567893,/,/',
  '2026-03-20 10:00:00,商户消费,未来,/,支出,¥1.00,零钱,支付成功,4200001234567894,/,/',
  '2026-03-14 07:50:00,商户消费,早餐店,/,支出,¥5.001,零钱,支付成功,4200001234567895,/,/',
  '2026-03-14 07:55:00,商户消费,短行,支出',
);

// An Alipay export, written in GB18030 as the service does.
const ALIPAY = lines(
  '------------------------------------------------------------------------------------',
  '导出信息：',
  '姓名：小林',
  '交易时间,交易分类,交易对方,对方账号,商品说明,收/支,金额,收/付款方式,交易状态,交易订单号,商家订单号,备注,',
  '2026-03-09 20:15:33,餐饮美食,肯德基,kfc***@x.com,汉堡套餐,支出,35.50,花呗,交易成功,2026030922001412345678901234\t,,,',
  '2026-03-09 21:00:00,转账红包,李四,li***@x.com,转账,支出,50.00,余额,交易成功,2026030922001412345678901235\t,,,',
  '2026-03-10 08:00:00,交通出行,地铁,/,地铁车票,支出,4.00,余额,交易关闭,2026030922001412345678901236\t,,,',
  '2026-03-10 09:00:00,日用百货,超市,/,日用品,不计收支,4.00,余额,交易成功,2026030922001412345678901237\t,,,',
);

const PAYPAL_HEAD =
  '"Date","Time","TimeZone","Name","Type","Status","Currency","Gross","Fee","Net","Transaction ID","Item Title"';
const paypal = (...rows: string[]) => lines(PAYPAL_HEAD, ...rows);
const pp = (
  date: string,
  fields: Partial<Record<'zone' | 'type' | 'status' | 'gross' | 'id' | 'title', string>> = {},
) =>
  [
    date,
    '10:15:00',
    fields.zone ?? 'PST',
    'Coffee Roasters',
    fields.type ?? 'Express Checkout Payment',
    fields.status ?? 'Completed',
    'USD',
    fields.gross ?? '-12.50',
    '0.00',
    fields.gross ?? '-12.50',
    fields.id ?? `8AB12345CD${date.replace(/\D/g, '')}`,
    fields.title ?? 'Beans 1kg',
  ]
    .map((cell) => `"${cell.replace(/"/g, '""')}"`)
    .join(',');

describeInTimeZones(
  'statement import',
  () => {
    it('reads a WeChat Pay export: yuan amounts at UTC+8, skipped rows counted', () => {
      const result = parseStatement('\uFEFF' + WECHAT, NOW);
      expect(result.source).toBe('wechat');
      expect(result.candidates).toEqual([
        {
          day: '2026-03-10',
          minute: 750,
          initialVersionAt: '2026-03-10T04:30:00.000Z',
          title: '星巴克',
          direction: 'expense',
          currency: 'CNY',
          amountMinor: 1250,
          category: 'food',
          source: 'payment',
          transactionId: '4200001234567890',
        },
        expect.objectContaining({ title: 'WeChat Pay', amountMinor: 800, transactionId: '4200001234567892' }),
        expect.objectContaining({ title: '早餐店', amountMinor: 500, transactionId: '4200001234567893' }),
      ]);
      // transfer, income, future, too many decimals, short row
      expect(result.skipped).toBe(5);
    });

    it('reads an Alipay export written in GB18030', () => {
      const bytes = iconv.encode(ALIPAY, 'gb18030');
      expect(() => new TextDecoder('utf-8', { fatal: true }).decode(bytes)).toThrow();
      const result = parseStatement(decodeStatementBytes(bytes), NOW);
      expect(result.source).toBe('alipay');
      expect(result.candidates).toEqual([
        expect.objectContaining({
          title: '肯德基',
          amountMinor: 3550,
          currency: 'CNY',
          initialVersionAt: '2026-03-09T12:15:33.000Z',
          transactionId: '2026030922001412345678901234',
        }),
      ]);
      expect(result.skipped).toBe(3);
    });

    it('reads PayPal dates in the order the file shows', () => {
      const now = Date.parse('2026-05-01T00:00:00Z');
      const dayFirst = parseStatement(paypal(pp('03/04/2026'), pp('14/03/2026')), now);
      expect(dayFirst.candidates.map((c) => [c.day, c.initialVersionAt])).toEqual([
        ['2026-04-03', '2026-04-03T18:15:00.000Z'],
        ['2026-03-14', '2026-03-14T18:15:00.000Z'],
      ]);
      const undecided = parseStatement(paypal(pp('03/04/2026'), pp('03/05/2026'), pp('03/03/2026')), now);
      expect(undecided.candidates.map((c) => c.day)).toEqual(['2026-03-03']);
      expect(undecided.skipped).toBe(2);
      const rows = parseStatement(
        paypal(
          pp('2026-03-01', { title: '' }),
          pp('2026-03-02', { gross: '12.50' }),
          pp('2026-03-03', { type: 'General Currency Conversion' }),
          pp('2026-03-04', { type: 'Payment Refund' }),
          pp('2026-03-05', { zone: 'Mars/Base' }),
          pp('2026-03-06', { zone: '' }),
          pp('2026-03-07', { status: 'Pending' }),
          pp('2026-03-08', { id: '' }),
          pp('2026-03-09', { type: 'Mobile Payment', title: '=HYPERLINK("x")' }),
        ),
        now,
      );
      expect(rows.candidates.map((c) => [c.day, c.title])).toEqual([
        ['2026-03-01', 'Coffee Roasters'],
        ['2026-03-09', '=HYPERLINK("x")'],
      ]);
      expect(rows.skipped).toBe(7);
    });

    it('re-imports this program’s own export, English and Chinese', () => {
      const entries: ExpenseEntry[] = [
        entry('a', { title: '=SUM(A1)', category: 'fun', minute: 605, note: 'has, "quotes"' }),
        entry('b', { title: 'Rent', category: 'housing', amountMinor: 1500000 }),
        entry('c', { title: 'Pay', direction: 'income', category: 'salary' }),
        entry('d', { title: 'Ramen', currency: 'JPY', amountMinor: 980, category: 'food' }),
      ];
      const english: ExpenseCsvLabels = {
        date: 'Date',
        category: 'Category',
        title: 'Title',
        amount: 'Amount',
        currency: 'Currency',
        note: 'Note',
        categoryName: (key) => key,
      };
      const chinese = {
        ...english,
        date: '日期',
        category: '分類',
        title: '標題',
        amount: '金額',
        currency: '幣別',
        note: '備註',
      };
      for (const labels of [english, chinese]) {
        const result = parseStatement(expenseCsv(entries, '2026-03', labels), NOW);
        expect(result.source).toBe('generic');
        expect(result.skipped).toBe(1);
        expect(
          result.candidates.map((c) => [
            c.day,
            c.minute,
            c.title,
            c.category,
            c.amountMinor,
            c.currency,
            c.note,
          ]),
        ).toEqual([
          ['2026-03-10', undefined, 'Ramen', 'food', 980, 'JPY', undefined],
          ['2026-03-10', undefined, 'Rent', 'housing', 1500000, 'TWD', undefined],
          ['2026-03-10', 605, '=SUM(A1)', 'fun', 1200, 'TWD', 'has, "quotes"'],
        ]);
      }
    });

    it('reads generic files with other separators and decimal commas', () => {
      const semicolons = lines(
        'Datum;Title;Amount;Currency;Category;Status',
        'ignored;preface',
        'date;title;amount;currency;category;status',
        '2026-03-01;Bäckerei;-1.234,56;EUR;;paid',
        '2026-03-02;Kino;-12,5;EUR;fun;',
        '2026-03-03;Transfer to savings;-100;EUR;transfer;',
        '2026-03-04;Salary;100;EUR;;',
        '2026-03-05;Fee;-1,234;KWD;;',
        '2026-03-06;Fee;-1.234;KWD;;',
        '2026-03-07;Unknown;-5;XYZ;;',
        '2026-03-08;Declined;-5;EUR;;failed',
      );
      const result = parseStatement(semicolons, NOW);
      expect(result.candidates.map((c) => [c.title, c.amountMinor, c.currency, c.category])).toEqual([
        ['Bäckerei', 123456, 'EUR', 'other'],
        ['Kino', 1250, 'EUR', 'fun'],
        ['Fee', 1234, 'KWD', 'other'],
      ]);
      expect(result.skipped).toBe(5);
      const tabs = parseStatement(
        '日期\t名稱\t金額\t幣別\n2026-03-01\t捷運\t-30\tTWD\n2026-03-01\t捷運\t-30\tTWD\n',
        NOW,
      );
      expect(tabs.candidates.map((c) => [c.category, c.transactionId])).toEqual([
        ['transport', 'row:["2026-03-01",null,"TWD",3000,"捷運"]:1'],
        ['transport', 'row:["2026-03-01",null,"TWD",3000,"捷運"]:2'],
      ]);
    });

    it('refuses whole files it cannot read', () => {
      const head = 'date,title,amount,currency';
      const row = '2026-03-01,x,-1,USD';
      const cases: [string, string][] = [
        ['no header at all', 'format'],
        [lines('a,b', '1,2'), 'format'],
        [lines('date,title,amount,currency,title', row + ',y'), 'format'],
        [lines(head, '2026-03-01,"x"y,-1,USD'), 'format'],
        [lines(head, '2026-03-01,x"y,-1,USD'), 'format'],
        [lines(head, '2026-03-01,"open,-1,USD'), 'format'],
        [lines(head, row + ','.repeat(128)), 'format'],
        [lines(head, `2026-03-01,${'x'.repeat(5001)},-1,USD`), 'format'],
        [lines(head, `2026-03-01,${'x'.repeat(5000)},-1,USD`), 'ok'],
        [lines(head, ...Array(2500).fill(row)), 'ok'],
        [lines(head, ...Array(2501).fill(row)), 'tooLarge'],
        [lines(...Array(2601).fill(row)), 'tooLarge'],
        [head + '\n' + 'x'.repeat(1_000_001), 'tooLarge'],
        [head + '\n' + '記'.repeat(340_000), 'tooLarge'],
        [lines(head, '2026-03-01,x\u0000,-1,USD'), 'encoding'],
        [lines(head, '2026-03-01,\uFFFD,-1,USD'), 'encoding'],
      ];
      for (const [text, expected] of cases) {
        const code = codeOf(() => parseStatement(text, NOW));
        expect(code, `${text.slice(0, 60)}…`).toBe(expected === 'ok' ? 'no error' : expected);
      }
      // a quoted field may span lines and hold doubled quotes
      const quoted = parseStatement(lines(head, '2026-03-01,  "multi\r\nline ""x"""  ,-1,USD'), NOW);
      expect(quoted.candidates[0].title).toBe('multi line "x"');
    });

    it('reads statement times and amounts', () => {
      const times: [string, number | undefined, unknown][] = [
        [
          '2026-03-10 12:30',
          480,
          { day: '2026-03-10', minute: 750, initialVersionAt: '2026-03-10T04:30:00.000Z' },
        ],
        [
          '2026/3/5 7:05:09.5Z',
          undefined,
          { day: '2026-03-05', minute: 425, initialVersionAt: '2026-03-05T07:05:09.500Z' },
        ],
        [
          '2026-03-10T12:30:00+0530',
          480,
          { day: '2026-03-10', minute: 750, initialVersionAt: '2026-03-10T07:00:00.000Z' },
        ],
        ['2026-03-10 12:30 +14:30', undefined, null],
        ['2026-02-29 10:00', 0, null],
        ['1899-12-31', 0, null],
        ['2026-03-10 24:00', 0, null],
        ['2026-03-16', 0, null],
        ['10/03/2026', 0, null],
      ];
      for (const [text, offset, expected] of times)
        expect(parseStatementTime(text, NOW, offset), text).toEqual(expected);
      const local = parseStatementTime('2026-03-10', NOW);
      expect(local?.initialVersionAt).toBe(new Date(2026, 2, 10).toISOString());
      expect(local?.minute).toBeUndefined();

      const zones: [string, number | null][] = [
        ['HKT', 480],
        ['PDT', -420],
        ['Z', 0],
        ['UTC+05:45', 345],
        ['-1400', -840],
        ['+14:30', null],
        ['+12:60', null],
        ['Asia/Taipei', null],
        ['', null],
      ];
      for (const [zone, minutes] of zones) expect(zoneOffsetOf(zone), zone).toBe(minutes);

      const amounts: [string, string, number | null][] = [
        ['1,234.56', 'USD', 123456],
        ['1.234,56', 'EUR', 123456],
        ['12,5', 'EUR', 1250],
        ['1,234', 'USD', 123400],
        ['1,234', 'KWD', null],
        ['１２.５０', 'CNY', 1250],
        ['12.345', 'USD', null],
        ['12.00', 'JPY', null],
        ['1,23', 'USD', 123],
        ['1.2.3', 'USD', null],
      ];
      for (const [text, code, expected] of amounts)
        expect(parseStatementAmount(text, code), `${text} ${code}`).toBe(expected);
    });
  },
  ['Pacific/Kiritimati', 'America/Los_Angeles'],
);

function entry(key: string, fields: Partial<ExpenseEntry> = {}): ExpenseEntry {
  return {
    id: `00000000-0000-4000-8000-0000000000${key.charCodeAt(0).toString(16)}`,
    day: '2026-03-10',
    direction: 'expense',
    amountMinor: 1200,
    currency: 'TWD',
    category: 'food',
    title: key,
    source: 'manual',
    createdAt: `2026-03-10T0${key.charCodeAt(0) % 10}:00:00.000Z`,
    updatedAt: '2026-03-10T09:00:00.000Z',
    ...fields,
  };
}

describe('importing a statement into the ledger', () => {
  it('skips what an earlier import of the same statement already added, deleted ones included', () => {
    const statement = parseStatement(WECHAT, NOW);
    const first = importStatementCandidates(emptyExpenseLedger(), statement, 'TWD', NOW);
    expect(first).toMatchObject({ imported: 3, alreadyImported: 0 });
    const id = statementEntryId('wechat', '4200001234567890');
    expect(first.ledger.entries[id]).toMatchObject({
      amountMinor: 1250,
      source: 'payment',
      createdAt: '2026-03-10T04:30:00.000Z',
    });
    const again = importStatementCandidates(
      first.ledger,
      parseStatement(WECHAT, NOW + 1000),
      'TWD',
      NOW + 1000,
    );
    expect(again).toMatchObject({ imported: 0, alreadyImported: 3 });
    expect(again.ledger).toBe(first.ledger);
    const deleted = removeExpenseEntry(first.ledger, id, NOW);
    expect(importStatementCandidates(deleted, statement, 'TWD', NOW).ledger.entries[id]).toBeUndefined();
    expect(statementImportFeedback('en', { ...again, source: 'wechat' })).toBe(
      'Imported 0 (wechat); 3 already imported',
    );
    expect(statementImportFeedback('zh-TW', { imported: 2, alreadyImported: 0, source: 'alipay' })).toBe(
      '已匯入 2 筆（alipay）',
    );
    // the stored ledger reads back the same
    expect(normalizeExpenseLedger(JSON.parse(JSON.stringify(first.ledger)))).toEqual(first.ledger);
  });

  it('refuses files over 1 MiB before reading, and decodes UTF-8 with or without a mark', () => {
    expect(isStatementFileTooLarge(1_048_576)).toBe(false);
    expect(isStatementFileTooLarge(1_048_577)).toBe(true);
    const utf8 = new TextEncoder().encode('\uFEFF日期,名稱\n');
    expect(decodeStatementBytes(utf8)).toBe('\uFEFF日期,名稱\n');
    expect(decodeStatementBytes(new Uint8Array([0xff, 0xfe, 0x41, 0x00]))).toBe('A');
    // bytes that are neither UTF-8 nor GB18030 surface as U+FFFD and the import says "encoding"
    expect(
      codeOf(() =>
        parseStatement(decodeStatementBytes(new Uint8Array([0x61, 0x2c, 0x62, 0x0a, 0x81, 0x30, 0xff])), NOW),
      ),
    ).toBe('encoding');
  });
});

describe('CSV export', () => {
  const labels: ExpenseCsvLabels = {
    date: 'Date',
    category: 'Category',
    title: 'Title',
    amount: 'Amount',
    currency: 'Currency',
    note: 'Note',
    categoryName: (key) => `cat:${key}`,
  };
  const entries = [
    entry('b', { title: '+cmd|calc', minute: 61, note: 'line1\nline2' }),
    entry('a', { title: '@SUM(1)', direction: 'income', category: 'salary', amountMinor: 1050 }),
    entry('c', { title: '-x', day: '2026-04-01' }),
    entry('d', { title: '\tTab', currency: 'JPY', amountMinor: 5 }),
  ];

  it('writes a BOM, CRLF line ends and guarded, quoted cells', () => {
    const csv = expenseCsv(entries, '2026-03', labels);
    expect(csv).toBe(
      '\uFEFFDate,Category,Title,Amount,Currency,Note\r\n' +
        "2026-03-10,cat:food,'\tTab,-5,JPY,\r\n" +
        "2026-03-10,cat:salary,'@SUM(1),10.5,TWD,\r\n" +
        '2026-03-10 01:01,cat:food,\'+cmd|calc,-12,TWD,"line1\nline2"\r\n',
    );
  });

  it('reads back the same cells through an independent CSV reader', () => {
    const python = spawnSync('python3', ['--version']);
    if (python.status !== 0) return;
    const dir = mkdtempSync(join(tmpdir(), 'expense-csv-'));
    try {
      const file = join(dir, 'export.csv');
      writeFileSync(file, expenseCsv(entries, '2026-03', labels), 'utf8');
      const read = spawnSync(
        'python3',
        [
          '-c',
          'import csv,json,sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))))',
          file,
        ],
        { encoding: 'utf8' },
      );
      expect(read.status).toBe(0);
      expect(JSON.parse(read.stdout)).toEqual([
        ['Date', 'Category', 'Title', 'Amount', 'Currency', 'Note'],
        ['2026-03-10', 'cat:food', "'\tTab", '-5', 'JPY', ''],
        ['2026-03-10', 'cat:salary', "'@SUM(1)", '10.5', 'TWD', ''],
        ['2026-03-10 01:01', 'cat:food', "'+cmd|calc", '-12', 'TWD', 'line1\nline2'],
      ]);
      expect(readFileSync(file).subarray(0, 3)).toEqual(Buffer.from([0xef, 0xbb, 0xbf]));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('opens in LibreOffice with guarded cells as text', () => {
    if (spawnSync('soffice', ['--version']).status !== 0) return;
    const dir = mkdtempSync(join(tmpdir(), 'expense-lo-'));
    try {
      const file = join(dir, 'export.csv');
      const formulas = [entry('e', { title: '=1+1', note: '+2+3' })];
      writeFileSync(file, expenseCsv(formulas, '2026-03', labels), 'utf8');
      // Import with formula evaluation switched on, the way a careless spreadsheet would.
      const run = spawnSync(
        'soffice',
        [
          '--headless',
          `-env:UserInstallation=file://${join(dir, 'profile')}`,
          '--infilter=CSV:44,34,76,1,,1033,false,true,false,false,false,-1,true',
          '--convert-to',
          'html',
          '--outdir',
          dir,
          file,
        ],
        // A guard against a hung converter only: a loaded machine may take minutes to start it.
        { encoding: 'utf8', timeout: 600_000 },
      );
      expect(run.status).toBe(0);
      const html = readFileSync(join(dir, 'export.html'), 'utf8');
      const cells = [...html.matchAll(/<td([^>]*)>(?:<[^>]+>)*([^<]*)/g)].map(([, attributes, text]) => ({
        text: text.trim(),
        number: attributes.includes('sdval'),
      }));
      expect(cells.slice(6)).toEqual([
        { text: '2026-03-10', number: true },
        { text: 'cat:food', number: false },
        { text: "'=1+1", number: false },
        { text: '-12', number: true },
        { text: 'TWD', number: false },
        { text: "'+2+3", number: false },
      ]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 660_000);

  it('keeps every exported month importable', () => {
    let ledger = emptyExpenseLedger();
    for (const e of entries) ledger = putExpenseEntry(ledger, e, NOW);
    const back = parseStatement(
      expenseCsv(Object.values(ledger.entries), '2026-03', { ...labels, categoryName: (k) => k }),
      NOW,
    );
    expect(back.candidates.map((c) => c.title).sort()).toEqual(['+cmd|calc', 'Tab']);
  });
});
