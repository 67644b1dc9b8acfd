import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../../testing/timeZones';
import {
  budgetStatus,
  convertAmount,
  currencyDecimals,
  dueRecurringExpenses,
  emptyExpenseLedger,
  exchangeRateOf,
  formatMinorAmount,
  formatMoney,
  guessExpenseCategory,
  materializeRecurringExpenses,
  mergeExpenseRows,
  monthSummary,
  normalizeExpenseLedger,
  normalizeRecurringExpenses,
  normalizeRecurringRule,
  newExpenseId,
  newRecurringRuleId,
  parseExpenseAmount,
  putExpenseEntry,
  recurringExpenseEntryId,
  removeExpenseEntry,
  resolvePendingExpenses,
  setCurrencyMode,
  setDefaultCurrency,
  setExpenseWatermark,
  setMonthlyBudget,
  type ExpenseEntry,
  type ExpenseLedger,
} from './index';

const T = (iso: string) => Date.parse(iso);
const ID = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;

const entry = (n: number, fields: Partial<ExpenseEntry> = {}): ExpenseEntry => ({
  id: ID(n),
  day: '2026-03-10',
  direction: 'expense',
  amountMinor: 1000,
  currency: 'TWD',
  category: 'food',
  title: `item ${n}`,
  source: 'manual',
  createdAt: '2026-03-10T08:00:00.000Z',
  updatedAt: '2026-03-10T08:00:00.000Z',
  ...fields,
});

const ledgerOf = (...entries: ExpenseEntry[]): ExpenseLedger =>
  normalizeExpenseLedger({ entries: Object.fromEntries(entries.map((e) => [e.id, e])) });

describe('currencies and amounts', () => {
  it('pins minor digits so every engine agrees', () => {
    // Engines ship different locale data for these four; the ledger must not follow them.
    const cases: [string, number][] = [
      ['HUF', 0],
      ['IDR', 0],
      ['COP', 0],
      ['PKR', 0],
      ['JPY', 0],
      ['XPF', 0],
      ['TWD', 2],
      ['USD', 2],
      ['KWD', 3],
      ['TND', 3],
      ['ZZZ', 2],
    ];
    for (const [code, digits] of cases) expect(currencyDecimals(code), code).toBe(digits);
  });

  it('parses typed amounts with the texts and limits of the form', () => {
    const cases: [unknown, string, number | null][] = [
      ['1,234.50', 'TWD', 123450],
      [' 12.3 ', 'TWD', 1230],
      ['12.345', 'TWD', null],
      ['12.3400', 'TWD', 1234],
      ['500', 'JPY', 500],
      ['500.5', 'JPY', null],
      ['500.000', 'JPY', 50000000 / 100000],
      ['1.234', 'KWD', 1234],
      ['1,234', 'KWD', 1234000],
      ['1,23', 'TWD', null],
      ['12,34,567', 'TWD', null],
      [',123', 'TWD', null],
      ['1000000000', 'USD', 100000000000],
      ['1,000,000,000.01', 'USD', null],
      ['1000000000.01', 'USD', null],
      ['0', 'USD', null],
      ['0.00', 'USD', null],
      ['-5', 'USD', null],
      ['1e3', 'USD', null],
      ['.5', 'USD', null],
      ['1234567890123', 'JPY', null],
      [12.5, 'USD', 1250],
      [Number.NaN, 'USD', null],
      [{}, 'USD', null],
      ['5', 'usd', null],
    ];
    for (const [text, code, expected] of cases)
      expect(parseExpenseAmount(text, code), String(text)).toBe(expected);
  });

  it('formats amounts as plain text and for a locale', () => {
    expect(formatMinorAmount(1050, 'TWD')).toBe('10.5');
    expect(formatMinorAmount(1000, 'TWD')).toBe('10');
    expect(formatMinorAmount(5, 'USD')).toBe('0.05');
    expect(formatMinorAmount(5000, 'JPY')).toBe('5000');
    expect(formatMinorAmount(1234, 'KWD')).toBe('1.234');
    expect(formatMinorAmount(-1050, 'TWD')).toBe('-10.5');
    expect(formatMoney(123450, 'USD', 'en-US')).toBe('$1,234.50');
    expect(formatMoney(123450, 'USD', 'en-US', { code: true })).toBe('USD 1,234.50');
    expect(formatMoney(5000, 'JPY', 'ja-JP', { code: true })).toBe('JPY 5,000');
    expect(formatMoney(1000, 'HKD', 'yue')).toBe(formatMoney(1000, 'HKD', 'zh-HK'));
    expect(formatMoney(1000, 'USD', 'not a locale!')).toBe('USD 10.00');
  });

  it('finds rates: custom either way, then the built-in table', () => {
    expect(exchangeRateOf('TWD', 'TWD')).toEqual({ rate: 1, custom: false });
    expect(exchangeRateOf('JPY', 'TWD')?.rate).toBeCloseTo(32.4 / 154, 12);
    expect(exchangeRateOf('USD', 'TWD', { USD_TWD: 30 })).toEqual({ rate: 30, custom: true });
    expect(exchangeRateOf('TWD', 'USD', { USD_TWD: 32 })).toEqual({ rate: 1 / 32, custom: true });
    expect(exchangeRateOf('USD', 'XCG')).toBeNull();
    expect(exchangeRateOf('usd', 'TWD')).toBeNull();
    const cases: [number, string, string, unknown, number | null][] = [
      [15400, 'JPY', 'TWD', null, 324000],
      [100, 'USD', 'JPY', null, 154],
      [100, 'USD', 'XCG', null, null],
      [999, 'TWD', 'TWD', null, 999],
      [1000, 'USD', 'KWD', { USD_KWD: 0.307 }, 3070],
    ];
    for (const [minor, from, to, rates, expected] of cases)
      expect(convertAmount(minor, from, to, rates as never)).toBe(expected);
  });
});

describe('ledger records', () => {
  it('normalises stored ledgers tolerantly', () => {
    expect(normalizeExpenseLedger('x')).toEqual(emptyExpenseLedger());
    const upper = ID(1).toUpperCase();
    const ledger = normalizeExpenseLedger({
      entries: {
        [upper]: {
          ...entry(1),
          id: upper,
          currency: 'twd',
          title: '  two   words ',
          note: '  ',
          minute: 2000,
        },
        [ID(2)]: entry(2, { updatedAt: 'never' }),
        [ID(3)]: entry(4),
        [ID(5)]: entry(5, { updatedAt: '2026-03-12T00:00:00.000Z' }),
        [ID(6)]: entry(6, { amountMinor: 0 }),
        ['__proto__']: entry(7),
      },
      cleared: {
        [ID(5)]: '2026-03-11T00:00:00Z',
        [ID(8)]: '2026-03-11T00:00:00Z',
        bad: '2026-03-11',
        [ID(9)]: 'x',
      },
      pending: { [ID(1).toUpperCase()]: true, [ID(10)]: true, [ID(8)]: true },
      cloud: { userId: 'u1', syncedAt: '2026-03-01T00:00:00+08:00' },
      defaultCurrency: 'jpy',
      monthlyBudget: { amountMinor: 5000, currency: 'JPY' },
      currencyMode: 'separate',
      exchangeRates: { usd_twd: 30, TWD_TWD: 1, EUR_USD: -1 },
    });
    expect(Object.keys(ledger.entries).sort()).toEqual([ID(1), ID(5)]);
    expect(ledger.entries[ID(1)]).toMatchObject({ currency: 'TWD', title: 'two words' });
    expect(ledger.entries[ID(1)].note).toBeUndefined();
    expect(ledger.entries[ID(1)].minute).toBeUndefined();
    expect(ledger.cleared).toEqual({ [ID(8)]: '2026-03-11T00:00:00.000Z' });
    expect(Object.keys(ledger.pending).sort()).toEqual([ID(1), ID(8)]);
    // The server's own text is kept: its microseconds place the next read.
    expect(ledger.cloud).toEqual({ userId: 'u1', syncedAt: '2026-03-01T00:00:00+08:00' });
    expect(ledger).toMatchObject({ defaultCurrency: 'JPY', exchangeRates: { USD_TWD: 30 } });
    expect(ledger.currencyMode).toBeUndefined();
    expect(Object.getPrototypeOf(ledger.entries)).toBe(Object.prototype);
  });

  it('stamps every put with a fresh version and ignores no-op puts', () => {
    const now = T('2026-03-10T09:00:00Z');
    const put = putExpenseEntry(
      emptyExpenseLedger(),
      { ...entry(1), updatedAt: '2030-01-01T00:00:00Z' },
      now,
    );
    expect(put.entries[ID(1)].updatedAt).toBe('2026-03-10T09:00:00.000Z');
    expect(put.pending).toEqual({ [ID(1)]: true });
    // the same content again leaves the ledger as it is
    expect(putExpenseEntry(put, entry(1), now + 5000)).toBe(put);
    // a change at an earlier clock still moves the version forward by 1 ms
    const changed = putExpenseEntry(
      put,
      entry(1, { amountMinor: 2000, createdAt: '2020-01-01T00:00:00Z' }),
      now - 60000,
    );
    expect(changed.entries[ID(1)]).toMatchObject({
      updatedAt: '2026-03-10T09:00:00.001Z',
      createdAt: '2026-03-10T08:00:00.000Z',
    });
    expect(putExpenseEntry(put, { ...entry(2), amountMinor: -1 }, now)).toBe(put);
    const removed = removeExpenseEntry(changed, ID(1).toUpperCase(), now - 1);
    expect(removed.entries).toEqual({});
    expect(removed.cleared[ID(1)]).toBe('2026-03-10T09:00:00.002Z');
    expect(removeExpenseEntry(removed, ID(1), now)).toBe(removed);
    // a put after a deletion clears the tombstone
    const back = putExpenseEntry(removed, entry(1), now);
    expect(back.cleared).toEqual({});
    expect(back.entries[ID(1)].updatedAt).toBe('2026-03-10T09:00:00.003Z');
  });

  it('changes settings only for valid, different values', () => {
    const ledger = emptyExpenseLedger();
    expect(setDefaultCurrency(ledger, 'usd').defaultCurrency).toBe('USD');
    expect(setDefaultCurrency(ledger, 'US')).toBe(ledger);
    const budget = setMonthlyBudget(ledger, { amountMinor: 5000, currency: 'JPY' });
    expect(setMonthlyBudget(budget, { amountMinor: 5000, currency: 'JPY' })).toBe(budget);
    expect(setMonthlyBudget(budget, { amountMinor: 0, currency: 'JPY' })).toBe(budget);
    expect(setMonthlyBudget(budget, null).monthlyBudget).toBeUndefined();
    const all = setCurrencyMode(ledger, 'all');
    expect(all.currencyMode).toBe('all');
    expect(setCurrencyMode(all, 'all')).toBe(all);
    expect(setCurrencyMode(all, 'fancy')).toBe(all);
    expect('currencyMode' in setCurrencyMode(all, 'separate')).toBe(false);
  });
});

describe('summaries', () => {
  const march = [
    entry(1, { amountMinor: 12000, category: 'housing' }),
    entry(2, { amountMinor: 300, minute: 600 }),
    entry(3, { amountMinor: 154, currency: 'JPY', category: 'fun', day: '2026-03-11' }),
    entry(4, { direction: 'income', category: 'salary', amountMinor: 500000, day: '2026-03-01' }),
    entry(5, { amountMinor: 999, day: '2026-04-01' }),
  ];

  it('keeps other currencies apart unless the mode converts them', () => {
    const separate = monthSummary(march, '2026-03', 'TWD');
    expect(separate).toMatchObject({
      primaryCurrency: 'TWD',
      expenseTotal: 12300,
      otherExpenseTotals: [{ currency: 'JPY', amountMinor: 154 }],
      incomeTotal: 500000,
      balance: 487700,
      topCategories: [
        { category: 'housing', amountMinor: 12000 },
        { category: 'food', amountMinor: 300 },
      ],
    });
    expect(separate.hasConverted).toBeUndefined();
    expect(separate.days.map((d) => [d.day, d.expenseMinor, d.count])).toEqual([
      ['2026-03-01', 0, 1],
      ['2026-03-10', 12300, 2],
      ['2026-03-11', 0, 1],
    ]);
    const all = monthSummary(march, '2026-03', 'TWD', { currencyMode: 'all' });
    expect(all.expenseTotal).toBe(12300 + 3240);
    expect(all.otherExpenseTotals).toEqual([]);
    expect(all.hasConverted).toBe(true);
    expect(all.categories[0]).toEqual({ category: 'housing', amountMinor: 12000 });
  });

  it('shows a month of foreign entries in their own currency', () => {
    const usd = [
      entry(1, { currency: 'USD', createdAt: '2026-03-10T09:00:00Z' }),
      entry(2, { currency: 'EUR' }),
    ];
    expect(monthSummary(usd, '2026-03', 'TWD').primaryCurrency).toBe('EUR');
    expect(monthSummary(usd, '2026-03', 'TWD', { currencyMode: 'budgetOnly' }).primaryCurrency).toBe('EUR');
    expect(monthSummary(usd, '2026-03', 'TWD', { currencyMode: 'all' }).primaryCurrency).toBe('TWD');
    expect(monthSummary([], '2026-03', 'TWD').primaryCurrency).toBe('TWD');
  });

  it('measures the budget, converting when the mode says so', () => {
    const budget = { amountMinor: 20000, currency: 'TWD' };
    expect(budgetStatus(march, '2026-03', budget)).toEqual({
      budgetMinor: 20000,
      currency: 'TWD',
      spentMinor: 12300,
      remainingMinor: 7700,
      ratio: 0.615,
      over: false,
    });
    expect(budgetStatus(march, '2026-03', budget, { currencyMode: 'budgetOnly' })).toMatchObject({
      spentMinor: 15540,
      convertedCount: 1,
    });
    expect(budgetStatus(march, '2026-03', { amountMinor: 10000, currency: 'TWD' })).toMatchObject({
      ratio: 1,
      over: true,
      remainingMinor: -2300,
    });
    expect(budgetStatus(march, '2026-03', null)).toBeNull();
    expect(budgetStatus(march, '2026-03', { amountMinor: 0, currency: 'TWD' })).toBeNull();
  });

  it('guesses categories in table order', () => {
    const cases: [string, 'expense' | 'income', string, boolean][] = [
      ['coffee shop rent', 'expense', 'housing', true],
      ['星巴克 拿鐵', 'expense', 'food', true],
      ['Uber to airport', 'expense', 'transport', true],
      ['busy day', 'expense', 'other', false],
      ['MRT', 'expense', 'other', false],
      ['ETC 過路費', 'expense', 'transport', true],
      ['年終 bonus', 'income', 'bonus', true],
      ['refund of a gift', 'income', 'refund', true],
      ['anything', 'income', 'otherIncome', false],
    ];
    for (const [title, direction, category, guessed] of cases)
      expect(guessExpenseCategory(title, direction), title).toEqual({ category, guessed });
  });
});

describe('merging rows', () => {
  const rowOf = (e: ExpenseEntry) => ({
    id: e.id,
    day: e.day,
    minute: e.minute ?? null,
    direction: e.direction,
    amount_minor: String(e.amountMinor),
    currency: e.currency,
    category: e.category,
    title: e.title,
    note: e.note ?? null,
    source: e.source,
    task_id: null,
    created_at: e.createdAt,
    updated_at: e.updatedAt,
    deleted_at: null,
    synced_at: '2026-03-10T10:00:00.000000+00:00',
  });
  const deletion = (id: string, at: string) => ({ id, updated_at: at, created_at: at, deleted_at: at });

  it('adopts newer remote versions and sends newer local ones', () => {
    const local = ledgerOf(
      entry(1, { updatedAt: '2026-03-10T09:00:00Z' }),
      entry(2, { updatedAt: '2026-03-10T11:00:00Z' }),
    );
    const result = mergeExpenseRows(local, [
      deletion(ID(1), '2026-03-10T10:00:00Z'),
      deletion(ID(2), '2026-03-10T10:00:00Z'),
      rowOf(entry(3, { amountMinor: 4200 })),
      rowOf(entry(3, { amountMinor: 1, updatedAt: '2026-03-09T00:00:00Z' })),
      { id: 'not-a-uuid', updated_at: '2026-03-10T10:00:00Z' },
      { ...rowOf(entry(4)), amount_minor: 'lots' },
      null,
    ]);
    expect(result.changed).toBe(true);
    expect(result.data.entries[ID(1)]).toBeUndefined();
    expect(result.data.cleared[ID(1)]).toBe('2026-03-10T10:00:00.000Z');
    expect(result.data.entries[ID(3)].amountMinor).toBe(4200);
    expect(result.data.entries[ID(4)]).toBeUndefined();
    expect(result.data.pending).toEqual({ [ID(2)]: true });
    expect(result.toPush.map((row) => [row.id, row.amount_minor])).toEqual([[ID(2), 1000]]);
    // the local ledger is untouched
    expect(local.entries[ID(1)]).toBeDefined();
  });

  it('keeps a pending local change on a tie and leaves an equal copy alone', () => {
    const now = T('2026-03-10T09:00:00Z');
    const pending = putExpenseEntry(emptyExpenseLedger(), entry(1, { amountMinor: 777 }), now);
    const tie = mergeExpenseRows(pending, [rowOf(entry(1, { updatedAt: '2026-03-10T09:00:00.000Z' }))]);
    expect(tie.data.entries[ID(1)].amountMinor).toBe(777);
    expect(tie.toPush).toHaveLength(1);
    expect(tie.changed).toBe(false);
    expect(tie.data).toBe(pending);
    const synced = ledgerOf(entry(1));
    const same = mergeExpenseRows(synced, [rowOf(entry(1))]);
    expect(same).toEqual({ data: synced, toPush: [], changed: false });
    expect(same.data).toBe(synced);
  });

  it('clears pending marks only for the version the server returned, and moves the cursor forward', () => {
    const now = T('2026-03-10T09:00:00Z');
    const ledger = putExpenseEntry(putExpenseEntry(emptyExpenseLedger(), entry(1), now), entry(2), now);
    const rows = mergeExpenseRows(ledger, []).toPush;
    const resolved = resolvePendingExpenses(ledger, [
      rows[0],
      { ...rows[1], updated_at: '2026-03-10T08:00:00Z' },
    ]);
    expect(resolved.pending).toEqual({ [ID(2)]: true });
    expect(resolvePendingExpenses(ledger, 'nothing')).toBe(ledger);
    const pair = {
      syncedAt: '2026-03-10T10:00:00.000001+00:00',
      after: [ID(1)],
      reachedAt: '2026-03-10T10:00:05Z',
    };
    const cursor = setExpenseWatermark(ledger, 'u1', pair);
    expect(cursor.cloud).toEqual({ userId: 'u1', ...pair });
    expect(setExpenseWatermark(cursor, 'u1', { ...pair })).toBe(cursor);
    expect(setExpenseWatermark(cursor, 'u1', { syncedAt: 'later' })).toBe(cursor);
    expect(setExpenseWatermark(cursor, 'u1', null)).toBe(cursor);
    expect(setExpenseWatermark(cursor, 'u2', { syncedAt: '2026-03-01T00:00:00Z' }).cloud).toEqual({
      userId: 'u2',
      syncedAt: '2026-03-01T00:00:00Z',
    });
  });

  it('converges: two devices merging each other’s rows agree', () => {
    const version = fc.record({
      n: fc.integer({ min: 1, max: 4 }),
      minute: fc.integer({ min: 0, max: 50 }),
      amount: fc.integer({ min: 1, max: 5 }),
      deleted: fc.boolean(),
    });
    const build = (list: { n: number; minute: number; amount: number; deleted: boolean }[]) => {
      let ledger = emptyExpenseLedger();
      for (const v of list) {
        const now = T('2026-03-10T09:00:00Z') + v.minute * 60000;
        ledger = v.deleted
          ? removeExpenseEntry(ledger, ID(v.n), now)
          : putExpenseEntry(ledger, entry(v.n, { amountMinor: v.amount }), now);
      }
      return ledger;
    };
    fc.assert(
      fc.property(fc.array(version, { maxLength: 8 }), fc.array(version, { maxLength: 8 }), (a, b) => {
        let one = build(a);
        let two = build(b);
        // one exchange each way through a shared table (the server keeps the last write per id)
        const table = new Map<string, unknown>();
        const push = (ledger: ExpenseLedger) => {
          const merged = mergeExpenseRows(ledger, [...table.values()]);
          for (const row of merged.toPush) table.set(row.id, row);
          return resolvePendingExpenses(merged.data, merged.toPush);
        };
        one = push(one);
        two = push(two);
        one = push(one);
        const view = (l: ExpenseLedger) => ({ entries: l.entries, cleared: l.cleared });
        expect(view(one)).toEqual(view(two));
      }),
    );
  });
});

describeInTimeZones(
  'recurring expenses',
  () => {
    const rule = (fields: Record<string, unknown>) => ({
      id: 'r1',
      title: 'Rent',
      amountMinor: 1500000,
      currency: 'twd',
      category: 'housing',
      startDay: '2026-01-10',
      ...fields,
    });
    const at = (day: string) => new Date(`${day}T12:00:00`).getTime();

    it('normalises rules and the stored record', () => {
      expect(
        normalizeRecurringRule(rule({ dayOfMonth: 40, frequency: 'daily', enabled: 'no', updatedAt: 'x' })),
      ).toEqual({
        id: 'r1',
        title: 'Rent',
        direction: 'expense',
        amountMinor: 1500000,
        currency: 'TWD',
        category: 'housing',
        frequency: 'monthly',
        dayOfMonth: 31,
        startDay: '2026-01-10',
        enabled: true,
        updatedAt: '1970-01-01T00:00:00.000Z',
      });
      expect(normalizeRecurringRule(rule({ frequency: 'yearly' }))?.monthOfYear).toBe(1);
      expect(normalizeRecurringRule(rule({ frequency: 'weekly', dayOfWeek: -3 }))?.dayOfWeek).toBe(0);
      for (const bad of [
        { amountMinor: 0 },
        { amountMinor: 1.5 },
        { startDay: '2026-02-30' },
        { title: ' ' },
        { currency: 'NT$' },
      ])
        expect(normalizeRecurringRule(rule(bad))).toBeNull();
      const many = Object.fromEntries(
        Array.from({ length: 120 }, (_, i) => [`r${i}`, rule({ id: `r${i}` })]),
      );
      const record = normalizeRecurringExpenses({
        version: 1,
        rules: many,
        cleared: { r5: 'x', gone: '2026-01-01' },
      });
      expect(Object.keys(record.rules)).toHaveLength(100);
      expect(record.cleared).toEqual({ gone: '2026-01-01' });
      expect(normalizeRecurringExpenses({ version: 2, rules: many })).toEqual({
        version: 1,
        rules: {},
        cleared: {},
      });
    });

    it('derives the same uuid-shaped id for a rule and period', () => {
      const id = recurringExpenseEntryId('r1', '2026-02');
      expect(id).toBe(recurringExpenseEntryId('r1', '2026-02'));
      expect(id).not.toBe(recurringExpenseEntryId('r1', '2026-03'));
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(newRecurringRuleId(T('2026-03-15T00:00:00Z'))).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4/);
      expect(newExpenseId()).toMatch(/^[0-9a-f-]{36}$/);
    });

    it('lists due occurrences per frequency', () => {
      const monthly = dueRecurringExpenses([rule({ dayOfMonth: 31 })], at('2026-03-15'));
      expect(monthly.map((o) => o.day)).toEqual(['2026-01-31', '2026-02-28']);
      expect(monthly[1]).toMatchObject({
        id: recurringExpenseEntryId('r1', '2026-02'),
        initialVersionAt: '2026-02-25T00:00:00.000Z',
        source: 'manual',
        currency: 'TWD',
      });
      expect(
        dueRecurringExpenses([rule({ dayOfMonth: 31, startDay: '2024-01-01' })], at('2024-03-01')).map(
          (o) => o.day,
        ),
      ).toEqual(['2024-01-31', '2024-02-29']);
      const yearly = dueRecurringExpenses(
        [rule({ frequency: 'yearly', monthOfYear: 2, dayOfMonth: 29, startDay: '2019-01-01' })],
        at('2026-03-15'),
      );
      expect(yearly.map((o) => o.day)).toEqual([
        '2022-02-28',
        '2023-02-28',
        '2024-02-29',
        '2025-02-28',
        '2026-02-28',
      ]);
      const weekly = dueRecurringExpenses(
        [rule({ frequency: 'weekly', dayOfWeek: 1, startDay: '2023-01-01' })],
        at('2026-03-15'),
      );
      expect(weekly).toHaveLength(156);
      expect(weekly.at(-1)?.day).toBe('2026-03-09');
      expect(weekly[0].day >= '2023-03-19').toBe(true);
      const longMonthly = dueRecurringExpenses([rule({ startDay: '2020-01-01' })], at('2026-03-15'));
      expect(longMonthly).toHaveLength(36);
      expect(dueRecurringExpenses([rule({ enabled: false })], at('2026-03-15'))).toEqual([]);
      expect(dueRecurringExpenses([rule({ startDay: '2026-04-01' })], at('2026-03-15'))).toEqual([]);
    });

    it('materialises occurrences once, with their initial version, so a deletion elsewhere wins', () => {
      const rules = { version: 1, rules: { r1: rule({ dayOfMonth: 31 }) } };
      const now = at('2026-03-15');
      const opened = materializeRecurringExpenses(emptyExpenseLedger(), rules, now);
      const ids = Object.keys(opened.entries);
      expect(ids).toHaveLength(2);
      const feb = opened.entries[recurringExpenseEntryId('r1', '2026-02')];
      expect(feb.updatedAt).toBe('2026-02-25T00:00:00.000Z');
      expect(materializeRecurringExpenses(opened, rules, now)).toBe(opened);
      // deleted here: reopening does not bring it back
      const deleted = removeExpenseEntry(opened, feb.id, now);
      expect(materializeRecurringExpenses(deleted, rules, now).entries[feb.id]).toBeUndefined();
      // deleted on another device yesterday; this device materialises today, then merges
      const other = removeExpenseEntry(opened, feb.id, at('2026-03-14'));
      const late = materializeRecurringExpenses(emptyExpenseLedger(), rules, now);
      const merged = mergeExpenseRows(late, mergeExpenseRows(other, []).toPush);
      expect(merged.data.entries[feb.id]).toBeUndefined();
      expect(merged.data.cleared[feb.id]).toBeDefined();
    });
  },
  ['Pacific/Kiritimati', 'America/Los_Angeles'],
);
