// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import iconv from 'iconv-lite';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ExpensesPage, type ExpensesPageProps } from './ExpensesPage';
import type { ExpenseLedger } from './ledger';
import { recurringExpenseEntryId, type RecurringExpenses } from './recurring';

afterEach(cleanup);

/** 2026-03-15 10:00 local time. */
const NOW = new Date(2026, 2, 15, 10, 0).getTime();
const STAMP = '2026-03-01T00:00:00.000Z';

let counter = 0;
function entry(fields: Record<string, unknown>) {
  counter += 1;
  const id = `00000000-0000-4000-8000-${String(counter).padStart(12, '0')}`;
  return {
    id,
    day: '2026-03-02',
    direction: 'expense',
    amountMinor: 100,
    currency: 'TWD',
    category: 'food',
    title: 'lunch',
    source: 'manual',
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

function ledgerOf(entries: Record<string, unknown>[], extra: Record<string, unknown> = {}) {
  return {
    entries: Object.fromEntries(entries.map((e) => [e.id, e])),
    cleared: {},
    pending: {},
    cloud: null,
    ...extra,
  };
}

function renderPage(props: Partial<ExpensesPageProps> = {}) {
  const onLedgerChange = vi.fn<(ledger: ExpenseLedger) => void>();
  const onRecurringChange = vi.fn<(record: RecurringExpenses) => void>();
  const download = vi.fn<(blob: Blob, name: string) => void>();
  const all: ExpensesPageProps = {
    locale: 'en-US',
    userId: null,
    cloudSyncEnabled: true,
    initialLedger: undefined,
    initialRecurring: undefined,
    onLedgerChange,
    onRecurringChange,
    now: () => NOW,
    download,
    ...props,
  };
  const view = render(<ExpensesPage {...all} />);
  const last = () => onLedgerChange.mock.lastCall?.[0] as ExpenseLedger;
  return { ...view, onLedgerChange, onRecurringChange, download, last, user: userEvent.setup() };
}

const totals = () => screen.getByTestId('expense-totals').textContent;
const rows = () => screen.queryAllByRole('listitem').map((item) => item.querySelector('span')?.textContent);

describe('month view and totals', () => {
  it('lists the month newest first and totals the home currency, other currencies apart', () => {
    const ledger = ledgerOf([
      entry({ day: '2026-03-02', amountMinor: 120000, title: 'rent share', category: 'housing' }),
      entry({ day: '2026-03-09', minute: 480, amountMinor: 500, currency: 'JPY', title: 'onigiri' }),
      entry({
        day: '2026-03-09',
        minute: 720,
        amountMinor: 5000000,
        direction: 'income',
        category: 'salary',
        title: 'pay',
      }),
      entry({ day: '2026-03-09', amountMinor: 100, title: 'no time' }),
      entry({ day: '2026-02-27', amountMinor: 999, title: 'february' }),
    ]);
    renderPage({ initialLedger: ledger });
    expect(totals()).toBe('Out $1,201.00 + ¥500 · In $50,000.00');
    expect(rows()).toEqual([
      '2026-03-09 · Salary · pay',
      '2026-03-09 · Food · onigiri',
      '2026-03-09 · Food · no time',
      '2026-03-02 · Housing · rent share',
    ]);
    const amounts = screen.getAllByRole('listitem').map((item) => item.querySelector('strong')?.textContent);
    expect(amounts).toEqual(['+$50,000.00', '-¥500', '-$1.00', '-$1,200.00']);

    fireEvent.change(screen.getByLabelText('Month'), { target: { value: '2026-02' } });
    expect(rows()).toEqual(['2026-02-27 · Food · february']);
    expect(totals()).toBe('Out $9.99 · In $0.00');
  });

  it('converts other currencies by the mode: separate, for the budget only, or for everything', async () => {
    const ledger = ledgerOf(
      [
        entry({ amountMinor: 120000 }),
        entry({ amountMinor: 15400, currency: 'JPY' }), // 15,400 JPY = 3,240 TWD at 32.4/154
      ],
      { monthlyBudget: { amountMinor: 1000000, currency: 'TWD' } },
    );
    const { user, last } = renderPage({ initialLedger: ledger });
    const percent = () =>
      screen.getByRole('progressbar', { name: 'Budget used' }).getAttribute('aria-valuenow');
    expect(totals()).toBe('Out $1,200.00 + ¥15,400 · In $0.00');
    expect(percent()).toBe('12');

    await user.selectOptions(screen.getByLabelText('Rate mode'), 'budgetOnly');
    expect(totals()).toBe('Out $1,200.00 + ¥15,400 · In $0.00');
    expect(percent()).toBe('44');
    expect(last().currencyMode).toBe('budgetOnly');

    await user.selectOptions(screen.getByLabelText('Rate mode'), 'all');
    expect(totals()).toBe('Out $4,440.00 · In $0.00');
    expect(last().currencyMode).toBe('all');

    await user.selectOptions(screen.getByLabelText('Rate mode'), 'separate');
    expect(last().currencyMode).toBeUndefined();
  });

  it('shows a month holding only another currency in that currency unless everything is converted', async () => {
    const { user } = renderPage({ initialLedger: ledgerOf([entry({ amountMinor: 1234, currency: 'USD' })]) });
    expect(totals()).toBe('Out $12.34 · In $0.00');
    await user.selectOptions(screen.getByLabelText('Home currency'), 'JPY');
    expect(totals()).toBe('Out $12.34 · In $0.00');
    await user.selectOptions(screen.getByLabelText('Rate mode'), 'all');
    expect(totals()).toBe('Out ¥1,900 · In ¥0');
  });
});

describe('budget', () => {
  it('shows a JPY budget in whole yen, keeps it on Set, and marks overspending', async () => {
    const ledger = ledgerOf([entry({ amountMinor: 6000, currency: 'JPY' })], {
      defaultCurrency: 'JPY',
      monthlyBudget: { amountMinor: 5000, currency: 'JPY' },
    });
    const { user, onLedgerChange } = renderPage({ initialLedger: ledger });
    const field = screen.getByPlaceholderText('Monthly budget');
    expect(field).toHaveProperty('value', '5000');
    const shown = screen.getByText('100%');
    expect(shown.dataset.over).toBe('true');

    await user.click(screen.getByRole('button', { name: 'Set' }));
    expect(screen.getByRole('status').textContent).toBe('Budget updated');
    expect(onLedgerChange).not.toHaveBeenCalled();
    expect(field).toHaveProperty('value', '5000');
  });

  it('sets a budget in the home currency and removes it when emptied or invalid', async () => {
    const { user, last } = renderPage({ initialLedger: ledgerOf([entry({ amountMinor: 50000 })]) });
    expect(screen.queryByRole('progressbar')).toBeNull();
    const field = screen.getByPlaceholderText('Monthly budget');
    await user.type(field, '2,000');
    await user.click(screen.getByRole('button', { name: 'Set' }));
    expect(last().monthlyBudget).toEqual({ amountMinor: 200000, currency: 'TWD' });
    expect(screen.getByText('25%').dataset.over).toBeUndefined();

    for (const text of ['', '12.345']) {
      await user.clear(field);
      if (text) await user.type(field, text);
      await user.click(screen.getByRole('button', { name: 'Set' }));
      expect(last().monthlyBudget).toBeUndefined();
      expect(screen.queryByRole('progressbar')).toBeNull();
    }
  });
});

describe('adding and deleting', () => {
  it.each([
    ['empty', ''],
    ['zero', '0'],
    ['a wrong comma group', '1,23'],
    ['too many decimals for TWD', '12.345'],
    ['over a billion', '1000000000.01'],
    ['letters', '12abc'],
  ])('refuses %s with the amount text and writes nothing', async (_name, amount) => {
    const { user, onLedgerChange } = renderPage();
    if (amount) await user.type(screen.getByPlaceholderText('Amount'), amount);
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(screen.getByRole('alert').textContent).toBe('Enter a valid amount');
    expect(onLedgerChange).not.toHaveBeenCalled();
  });

  it.each([
    ['a year before 100', '0050-03-01'],
    ['a five-digit year', '20000-03-01'],
  ])('refuses a date with %s and keeps what was typed', async (_name, day) => {
    const { user, onLedgerChange } = renderPage();
    await user.type(screen.getByPlaceholderText('Amount'), '12.50');
    await user.type(screen.getByPlaceholderText('Note'), 'lunch');
    fireEvent.change(screen.getByLabelText('Date'), { target: { value: day } });
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(screen.getByRole('alert').textContent).toBe('Choose a valid date');
    expect(screen.getByRole('status').textContent).toBe('');
    expect(onLedgerChange).not.toHaveBeenCalled();
    expect(screen.getByPlaceholderText('Amount')).toHaveProperty('value', '12.50');
    expect(screen.getByPlaceholderText('Note')).toHaveProperty('value', 'lunch');
  });

  it('adds an entry titled by its note or, without one, by its category, and guesses the category from the note', async () => {
    const { user, last } = renderPage();
    await user.type(screen.getByPlaceholderText('Amount'), '1,234.50');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    const first = Object.values(last().entries);
    expect(first).toMatchObject([
      {
        day: '2026-03-15',
        amountMinor: 123450,
        currency: 'TWD',
        category: 'food',
        title: 'food',
        source: 'manual',
      },
    ]);
    expect(last().pending).toEqual({ [first[0].id]: true });
    expect(screen.getByRole('status').textContent).toBe('Entry added');
    expect(screen.getByPlaceholderText('Amount')).toHaveProperty('value', '');

    await user.type(screen.getByPlaceholderText('Note'), 'taxi to the airport');
    expect(screen.getByLabelText('Category')).toHaveProperty('value', 'transport');
    await user.selectOptions(screen.getByLabelText('Currency'), 'JPY');
    await user.type(screen.getByPlaceholderText('Amount'), '500');
    fireEvent.change(screen.getByLabelText('Date'), { target: { value: '2026-03-14' } });
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(Object.values(last().entries).find((e) => e.currency === 'JPY')).toMatchObject({
      day: '2026-03-14',
      amountMinor: 500,
      category: 'transport',
      title: 'taxi to the airport',
    });
    expect(screen.getByPlaceholderText('Note')).toHaveProperty('value', '');
    expect(rows()).toEqual(['2026-03-15 · Food · food', '2026-03-14 · Transport · taxi to the airport']);
  });

  it('switches the categories with the direction', async () => {
    const { user, last } = renderPage();
    await user.selectOptions(screen.getByLabelText('Direction'), 'income');
    expect(screen.getByLabelText('Category')).toHaveProperty('value', 'salary');
    await user.type(screen.getByPlaceholderText('Note'), 'year-end bonus');
    expect(screen.getByLabelText('Category')).toHaveProperty('value', 'bonus');
    await user.type(screen.getByPlaceholderText('Amount'), '100');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(Object.values(last().entries)[0]).toMatchObject({ direction: 'income', category: 'bonus' });
    expect(totals()).toBe('Out $0.00 · In $100.00');
  });

  it('deletes an entry, leaving a tombstone to send', async () => {
    const keep = entry({ title: 'keep' });
    const drop = entry({ title: 'drop' });
    const { user, last } = renderPage({ initialLedger: ledgerOf([keep, drop]) });
    const row = screen.getByText(/drop/).closest('li') as HTMLElement;
    await user.click(within(row).getByRole('button', { name: 'Delete' }));
    expect(rows()).toEqual(['2026-03-02 · Food · keep']);
    expect(Object.keys(last().entries)).toEqual([keep.id]);
    expect(Object.keys(last().cleared)).toEqual([drop.id]);
    expect(last().pending).toEqual({ [drop.id]: true });
  });
});

describe('recurring expenses', () => {
  const rule = {
    id: 'rule-rent',
    title: 'Rent',
    amountMinor: 1500000,
    currency: 'TWD',
    category: 'housing',
    frequency: 'monthly',
    dayOfMonth: 31,
    startDay: '2026-01-10',
    updatedAt: STAMP,
  };
  const recurring = { version: 1, rules: { [rule.id]: rule }, cleared: {} };

  it('puts the occurrences due so far, and one deleted stays deleted when the page opens again', async () => {
    const first = renderPage({ initialRecurring: recurring });
    fireEvent.change(screen.getByLabelText('Month'), { target: { value: '2026-02' } });
    expect(rows()).toEqual(['2026-02-28 · Housing · Rent']);
    fireEvent.change(screen.getByLabelText('Month'), { target: { value: '2026-03' } });
    expect(rows()).toEqual([]);

    fireEvent.change(screen.getByLabelText('Month'), { target: { value: '2026-02' } });
    await first.user.click(screen.getByRole('button', { name: 'Delete' }));
    const stored = first.last();
    const february = recurringExpenseEntryId(rule.id, '2026-02');
    const january = recurringExpenseEntryId(rule.id, '2026-01');
    expect(Object.keys(stored.cleared)).toEqual([february]);
    // The January occurrence went along with the change, with its initial version.
    expect(stored.entries[january]).toMatchObject({
      day: '2026-01-31',
      updatedAt: '2026-01-28T00:00:00.000Z',
    });
    cleanup();

    renderPage({ initialRecurring: recurring, initialLedger: stored });
    fireEvent.change(screen.getByLabelText('Month'), { target: { value: '2026-02' } });
    expect(rows()).toEqual([]);
    fireEvent.change(screen.getByLabelText('Month'), { target: { value: '2026-01' } });
    expect(rows()).toEqual(['2026-01-31 · Housing · Rent']);
  });

  it('adds a rule from today in the home currency, its category guessed or housing', async () => {
    const { user, onRecurringChange, onLedgerChange } = renderPage({ initialRecurring: recurring });
    const toggle = screen.getByRole('button', { name: 'Recurring (1)' });
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    await user.click(toggle);
    const panel = screen.getByRole('region', { name: 'Recurring (1)' });
    expect(within(panel).getByText('Rent · Monthly')).toBeTruthy();
    expect(within(panel).getByRole('button', { name: 'Add rule' })).toHaveProperty('disabled', true);

    await user.type(within(panel).getByPlaceholderText('Rule title'), '  Netflix  ');
    await user.type(within(panel).getByPlaceholderText('Amount'), '12.345');
    await user.click(within(panel).getByRole('button', { name: 'Add rule' }));
    expect(screen.getByRole('alert').textContent).toBe('Enter a valid amount');
    expect(onRecurringChange).not.toHaveBeenCalled();

    await user.clear(within(panel).getByPlaceholderText('Amount'));
    await user.type(within(panel).getByPlaceholderText('Amount'), '390');
    await user.selectOptions(within(panel).getByLabelText('Frequency'), 'weekly');
    await user.click(within(panel).getByRole('button', { name: 'Add rule' }));
    const record = onRecurringChange.mock.lastCall?.[0] as RecurringExpenses;
    const added = Object.values(record.rules).find((r) => r.id !== rule.id);
    expect(added).toMatchObject({
      title: 'Netflix',
      amountMinor: 39000,
      currency: 'TWD',
      category: 'fun',
      frequency: 'weekly',
      dayOfMonth: 15,
      dayOfWeek: 0,
      startDay: '2026-03-15',
      enabled: true,
    });
    expect(screen.getByRole('button', { name: 'Recurring (2)' })).toBeTruthy();
    expect(within(panel).getByPlaceholderText('Rule title')).toHaveProperty('value', '');
    // A new rule makes entries the next time the page opens, not now.
    expect(onLedgerChange).not.toHaveBeenCalled();

    await user.type(within(panel).getByPlaceholderText('Rule title'), 'Parking spot');
    await user.type(within(panel).getByPlaceholderText('Amount'), '100');
    await user.click(within(panel).getByRole('button', { name: 'Add rule' }));
    const third = onRecurringChange.mock.lastCall?.[0] as RecurringExpenses;
    expect(Object.values(third.rules).map((r) => [r.title, r.category])).toContainEqual([
      'Parking spot',
      'transport',
    ]);
    await user.type(within(panel).getByPlaceholderText('Rule title'), 'Landlord');
    await user.type(within(panel).getByPlaceholderText('Amount'), '100');
    await user.click(within(panel).getByRole('button', { name: 'Add rule' }));
    const fourth = onRecurringChange.mock.lastCall?.[0] as RecurringExpenses;
    expect(Object.values(fourth.rules).map((r) => [r.title, r.category])).toContainEqual([
      'Landlord',
      'housing',
    ]);
  });
});

describe('CSV export', () => {
  it.each([
    ['en-US', 'Date,Category,Title,Amount,Currency,Note'],
    ['zh-TW', '日期,分類,標題,金額,幣別,備註'],
  ])('downloads the shown month in %s with guarded cells', async (locale, header) => {
    const ledger = ledgerOf([
      entry({
        day: '2026-03-03',
        minute: 545,
        amountMinor: 1050,
        title: '=SUM(A1)',
        note: 'a, "quoted" note',
      }),
      entry({
        day: '2026-03-01',
        amountMinor: 500000,
        direction: 'income',
        category: 'salary',
        title: 'pay',
      }),
      entry({ day: '2026-02-03', title: 'other month' }),
    ]);
    const { user, download } = renderPage({ locale, initialLedger: ledger });
    await user.click(screen.getByRole('button', { name: locale === 'en-US' ? 'Export CSV' : '匯出 CSV' }));
    const [blob, name] = download.mock.lastCall as [Blob, string];
    expect(name).toBe('quillora-expenses-2026-03.csv');
    expect(blob.type).toBe('text/csv;charset=utf-8');
    const bytes = new Uint8Array(await blob.arrayBuffer());
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder().decode(bytes)).toBe(
      `${header}\r\n` +
        '2026-03-01,salary,pay,5000,TWD,\r\n' +
        `2026-03-03 09:05,food,'=SUM(A1),-10.5,TWD,"a, ""quoted"" note"\r\n`,
    );
  });
});

describe('statement import', () => {
  const generic = [
    'Date,Category,Title,Amount,Currency,Note',
    '2026-03-03 09:05,food,Bagel,-10.5,TWD,',
    '2026-03-04,,Taxi home,-250,TWD,late',
    '2026-03-04,,Salary,1000,TWD,',
    '2026-03-20,,From the future,-10,TWD,',
  ].join('\r\n');

  async function choose(user: ReturnType<typeof userEvent.setup>, file: File, label = 'Import Statement') {
    await user.upload(screen.getByLabelText(label), file);
  }

  it('imports a generic file, counting nothing twice when the same statement comes again', async () => {
    const { user, last, onLedgerChange } = renderPage();
    const file = new File([generic], 'statement.csv', { type: 'text/csv' });
    await choose(user, file);
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('Imported 2 (generic)'));
    expect(
      Object.values(last().entries).map((e) => [
        e.day,
        e.minute,
        e.title,
        e.amountMinor,
        e.category,
        e.source,
      ]),
    ).toEqual(
      expect.arrayContaining([
        ['2026-03-03', 545, 'Bagel', 1050, 'food', 'payment'],
        ['2026-03-04', undefined, 'Taxi home', 25000, 'transport', 'payment'],
      ]),
    );
    expect(onLedgerChange).toHaveBeenCalledTimes(1);

    await choose(user, file);
    await waitFor(() =>
      expect(screen.getByRole('status').textContent).toBe('Imported 0 (generic); 2 already imported'),
    );
    expect(Object.keys(last().entries)).toHaveLength(2);
  });

  it('reads a WeChat Pay export in GB18030 with the time in UTC+8', async () => {
    const wechat = [
      '微信支付账单明细',
      '交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注',
      '2026-03-05 12:30:00,商户消费,楼下咖啡,拿铁,支出,¥12.50,零钱,支付成功,4200001234567890,M1,/',
      '2026-03-05 13:00:00,微信红包,朋友,/,收入,¥20.00,零钱,已存入零钱,4200001234567891,M2,/',
    ].join('\n');
    const file = new File([new Uint8Array(iconv.encode(wechat, 'gb18030'))], 'wechat.csv');
    const { user, last } = renderPage({ locale: 'zh-TW' });
    await choose(user, file, '匯入帳單 (微信/支付寶/PayPal/CSV)');
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('已匯入 1 筆（wechat）'));
    expect(Object.values(last().entries)).toMatchObject([
      {
        day: '2026-03-05',
        minute: 750,
        title: '楼下咖啡',
        amountMinor: 1250,
        currency: 'CNY',
        category: 'food',
        createdAt: '2026-03-05T04:30:00.000Z',
      },
    ]);
  });

  it('refuses a file over 1 MB before reading it, and shows the import error of a broken one', async () => {
    const { user, onLedgerChange } = renderPage();
    const big = new File([new Uint8Array(1_048_577)], 'big.csv');
    const read = vi.spyOn(big, 'arrayBuffer');
    await choose(user, big);
    expect(screen.getByRole('alert').textContent).toBe('File must be under 1MB');
    expect(read).not.toHaveBeenCalled();

    await choose(user, new File(['Date,Title,Amount,Currency\n2026-03-01,"open quote,-1,TWD'], 'bad.csv'));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('format'));
    await choose(user, new File([new Uint8Array([0x44, 0x61, 0x74, 0x65, 0x00, 0x0a])], 'nul.csv'));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('encoding'));
    expect(onLedgerChange).not.toHaveBeenCalled();
  });
});

describe('sync button', () => {
  const USER = '0f8fad5b-d9cb-469f-a165-70867728950e';
  const REMOTE = '22222222-2222-4222-8222-222222222222';

  it('is shown only with a cloud client and a user, and exchanges the ledger once pressed', async () => {
    renderPage({ cloud: { request: vi.fn() }, userId: null });
    expect(screen.queryByRole('button', { name: 'Sync expenses' })).toBeNull();
    cleanup();

    const local = entry({ title: 'local' });
    const request = vi
      .fn()
      .mockResolvedValueOnce([
        {
          id: REMOTE,
          day: '2026-03-10',
          minute: null,
          direction: 'expense',
          amount_minor: '880',
          currency: 'TWD',
          category: 'food',
          title: 'from the phone',
          note: null,
          source: 'manual',
          task_id: null,
          created_at: STAMP,
          updated_at: STAMP,
          deleted_at: null,
          synced_at: '2026-03-15T01:00:00.000000+00:00',
        },
      ])
      .mockImplementationOnce(
        async (_path: string, options: { body: Record<string, unknown>[] }) => options.body,
      );
    const { user, last } = renderPage({
      cloud: { request },
      userId: USER,
      initialLedger: ledgerOf([local], { pending: { [local.id]: true } }),
    });
    await user.click(screen.getByRole('button', { name: 'Sync expenses' }));
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('Expenses synced'));
    expect(request.mock.calls[0][0]).toMatch(/^\/rest\/v1\/expense_entries\?select=.*&user_id=eq\./);
    expect(request.mock.calls[1][1].body).toMatchObject([{ id: local.id, user_id: USER, title: 'local' }]);
    expect(last().pending).toEqual({});
    expect(last().cloud).toMatchObject({ userId: USER, syncedAt: '2026-03-15T01:00:00.000000+00:00' });
    expect(rows()).toContain('2026-03-10 · Food · from the phone');
  });

  it('hands nothing on when the page was left while the sync was out', async () => {
    let answer: (rows: unknown[]) => void = () => {};
    const request = vi.fn().mockImplementation(() => new Promise<unknown[]>((resolve) => (answer = resolve)));
    const { user, onLedgerChange, unmount } = renderPage({
      cloud: { request },
      userId: USER,
      initialLedger: ledgerOf([entry({ title: 'local' })]),
    });
    await user.click(screen.getByRole('button', { name: 'Sync expenses' }));
    unmount();
    answer([
      {
        id: REMOTE,
        day: '2026-03-10',
        direction: 'expense',
        amount_minor: 880,
        currency: 'TWD',
        category: 'food',
        title: 'from the phone',
        source: 'manual',
        created_at: STAMP,
        updated_at: STAMP,
        deleted_at: null,
        synced_at: '2026-03-15T01:00:00Z',
      },
    ]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(request).toHaveBeenCalledTimes(1);
    expect(onLedgerChange).not.toHaveBeenCalled();
  });

  it('reports a failure and changes nothing; with cloud sync off it asks nothing', async () => {
    const request = vi.fn().mockRejectedValue(Object.assign(new Error('network'), { code: 'network' }));
    const { user, onLedgerChange } = renderPage({ cloud: { request }, userId: 'u1' });
    await user.click(screen.getByRole('button', { name: 'Sync expenses' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('network'));
    expect(onLedgerChange).not.toHaveBeenCalled();
    cleanup();

    const off = vi.fn();
    const second = renderPage({ cloud: { request: off }, userId: 'u1', cloudSyncEnabled: false });
    await second.user.click(screen.getByRole('button', { name: 'Sync expenses' }));
    expect(off).not.toHaveBeenCalled();
  });
});

describe('Chinese texts', () => {
  it.each([
    ['zh-TW', '記帳與預算', '記一筆', '請輸入有效金額', '週期記帳 (0)'],
    ['zh-HK', '記帳與預算', '記一筆', '請輸入有效金額', '週期記帳 (0)'],
    ['zh-CN', '记账与预算', '记一笔', '请输入有效金额', '周期记账 (0)'],
  ])('writes the Chinese texts for %s', async (locale, heading, add, invalid, recurring) => {
    const { user } = renderPage({ locale });
    expect(screen.getByRole('heading', { name: heading })).toBeTruthy();
    expect(totals()).toMatch(/^支出 .* · 收入 /);
    await user.click(screen.getByRole('button', { name: add }));
    expect(screen.getByRole('alert').textContent).toBe(invalid);
    expect(screen.getByRole('button', { name: recurring })).toBeTruthy();
    // The selects name the stored category and rate-mode keys.
    expect(screen.getAllByRole('option').some((option) => option.textContent === 'food')).toBe(false);
    expect(screen.getAllByRole('option').some((option) => option.textContent === 'separate')).toBe(false);
  });
});

it('opens on a damaged stored ledger and rule record', () => {
  renderPage({
    initialLedger: { entries: { x: 'nonsense' }, cleared: 5, monthlyBudget: { amountMinor: -1 } },
    initialRecurring: { version: 1, rules: { r: { id: 'r', title: 'x', amountMinor: -5 } } },
  });
  expect(rows()).toEqual([]);
  expect(screen.queryByRole('progressbar')).toBeNull();
  expect(screen.getByRole('button', { name: 'Recurring (0)' })).toBeTruthy();
});
