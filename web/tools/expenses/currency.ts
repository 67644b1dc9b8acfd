// Currencies of the expense ledger: codes, minor digits, amounts typed by the
// user, display, and conversion through built-in or custom rates.
//
// Minor digits come from a table pinned here rather than from the running
// engine's Intl data: engines ship different locale data (WebKitGTK's and
// Node's answers differ for HUF, IDR, COP and PKR), and an amount stored in
// minor units must mean the same on every device. The table holds the digits
// of current common locale data (CLDR 48) for every code that is not 2.

import { hasOwn } from '../../model/util';
import { numberFormat } from '../../model/intl';

export type CurrencyCode = string;

const CODE = /^[A-Z]{3}$/;

export function isCurrencyCode(value: unknown): value is CurrencyCode {
  return typeof value === 'string' && CODE.test(value);
}

/** A code from any case ("twd" → "TWD"), or undefined. */
export function cleanCurrencyCode(value: unknown): CurrencyCode | undefined {
  if (typeof value !== 'string') return undefined;
  const code = value.trim().toUpperCase();
  return CODE.test(code) ? code : undefined;
}

const NOT_TWO_DIGITS: Readonly<Record<string, number>> = Object.freeze({
  ...Object.fromEntries(
    (
      'AFN ALL BIF CLP COP DJF GNF HUF IDR IQD IRR ISK JPY KMF KPW KRW LAK LBP MGA MMK PKR PYG RWF SOS ' +
      'SYP UGX VND VUV XAF XOF XPF YER'
    )
      .split(' ')
      .map((code) => [code, 0]),
  ),
  ...Object.fromEntries('BHD JOD KWD LYD OMR TND'.split(' ').map((code) => [code, 3])),
});

/** The number of minor digits of a code: 0, 2 or 3. */
export function currencyDecimals(code: CurrencyCode): number {
  return hasOwn(NOT_TWO_DIGITS, code) ? NOT_TWO_DIGITS[code] : 2;
}

/** The largest amount of a currency in minor units: 1,000,000,000 major units. */
export function maxMinorAmount(code: CurrencyCode): number {
  return 1_000_000_000 * 10 ** currencyDecimals(code);
}

export function isValidMinorAmount(value: unknown, code: CurrencyCode): value is number {
  return (
    typeof value === 'number' && Number.isSafeInteger(value) && value > 0 && value <= maxMinorAmount(code)
  );
}

/** Integer part with commas only in groups of three ("1,234,567"), or no commas at all. */
const AMOUNT = /^(\d{1,12}|\d{1,3}(?:,\d{3}){1,3})(?:\.(\d{1,6}))?$/;

/**
 * Minor units of an amount the user typed ("1,234.50"), or null. Commas are accepted only as
 * thousands groups, so "1,23" is refused rather than read as 123.
 */
export function parseExpenseAmount(value: unknown, currency: CurrencyCode): number | null {
  let text: string;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return null;
    text = String(value);
  } else if (typeof value === 'string') {
    text = value.trim();
  } else {
    return null;
  }
  if (!isCurrencyCode(currency)) return null;
  const match = AMOUNT.exec(text);
  if (!match) return null;
  const whole = match[1].replace(/,/g, '');
  if (whole.length > 12) return null;
  const digits = currencyDecimals(currency);
  const fraction = (match[2] ?? '').replace(/0+$/, '');
  if (fraction.length > digits) return null;
  const minor = Number(whole) * 10 ** digits + Number(fraction.padEnd(digits, '0') || '0');
  return isValidMinorAmount(minor, currency) ? minor : null;
}

/** The amount as plain text in major units, without trailing zeros (1050 TWD → "10.5"). */
export function formatMinorAmount(minor: number, currency: CurrencyCode): string {
  const digits = currencyDecimals(currency);
  const whole = Math.trunc(Number.isFinite(minor) ? minor : 0);
  const sign = whole < 0 ? '-' : '';
  const abs = Math.abs(whole);
  if (digits === 0) return `${sign}${abs}`;
  const unit = 10 ** digits;
  const fraction = String(abs % unit)
    .padStart(digits, '0')
    .replace(/0+$/, '');
  const major = Math.floor(abs / unit);
  return fraction ? `${sign}${major}.${fraction}` : `${sign}${major}`;
}

/** Display text of an amount for a locale: the narrow currency symbol, or the code when asked. */
export function formatMoney(
  minor: number,
  currency: CurrencyCode,
  locale: string,
  options: { code?: boolean } = {},
): string {
  const digits = currencyDecimals(currency);
  const major = minor / 10 ** digits;
  const tag = locale === 'yue' ? 'zh-HK' : locale;
  try {
    if (options.code) {
      const number = numberFormat(
        tag,
        {
          minimumFractionDigits: digits,
          maximumFractionDigits: digits,
        },
        'exact',
      ).format(major);
      return `${currency} ${number}`;
    }
    return numberFormat(
      tag,
      {
        style: 'currency',
        currency,
        currencyDisplay: 'narrowSymbol',
        minimumFractionDigits: digits,
        maximumFractionDigits: digits,
      },
      'exact',
    ).format(major);
  } catch {
    return `${currency} ${major.toFixed(digits)}`;
  }
}

// --- rates --------------------------------------------------------------------------------

/** Units of each currency per 1 USD. */
export const referenceRates: Readonly<Record<string, number>> = Object.freeze({
  USD: 1,
  CNY: 7.24,
  HKD: 7.78,
  MOP: 8.01,
  TWD: 32.4,
  JPY: 154,
  KRW: 1395,
  EUR: 0.94,
  GBP: 0.79,
  SGD: 1.34,
  AUD: 1.54,
  CAD: 1.4,
  NZD: 1.69,
  CHF: 0.88,
  SEK: 10.9,
  NOK: 11,
  DKK: 7.02,
  PLN: 4.08,
  CZK: 23.9,
  HUF: 386,
  RON: 4.69,
  TRY: 34.5,
  RUB: 100,
  UAH: 41.4,
  ILS: 3.72,
  AED: 3.67,
  SAR: 3.75,
  EGP: 49.5,
  THB: 34.6,
  MYR: 4.46,
  VND: 25400,
  IDR: 15900,
  PHP: 58.9,
  INR: 84.4,
  PKR: 278,
  BDT: 119.5,
  BRL: 5.8,
  MXN: 20.3,
  ARS: 1005,
  CLP: 975,
  COP: 4400,
  ZAR: 18.1,
  NGN: 1660,
});

export type ExchangeRates = Record<string, number>;

const isRate = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 && value <= 1_000_000_000;

/** Custom rates keyed "FROM_TO" of two different codes; anything else is dropped. Undefined when none remain. */
export function normalizeExchangeRates(value: unknown): ExchangeRates | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const rates: ExchangeRates = {};
  let count = 0;
  for (const key of Object.keys(value)) {
    const rate = (value as Record<string, unknown>)[key];
    const match = /^([A-Z]{3})_([A-Z]{3})$/.exec(key.toUpperCase());
    if (!match || match[1] === match[2] || !isRate(rate)) continue;
    rates[`${match[1]}_${match[2]}`] = rate;
    count += 1;
  }
  return count > 0 ? rates : undefined;
}

export interface RateAnswer {
  rate: number;
  custom: boolean;
}

const customRate = (rates: ExchangeRates | undefined, key: string) =>
  rates && hasOwn(rates, key) && isRate(rates[key]) ? rates[key] : undefined;

/** Units of `to` per unit of `from`: custom rates first (either direction), then the built-in table. */
export function exchangeRateOf(from: unknown, to: unknown, rates?: ExchangeRates | null): RateAnswer | null {
  if (!isCurrencyCode(from) || !isCurrencyCode(to)) return null;
  if (from === to) return { rate: 1, custom: false };
  const custom = rates ?? undefined;
  const direct = customRate(custom, `${from}_${to}`);
  if (direct !== undefined) return { rate: direct, custom: true };
  const reverse = customRate(custom, `${to}_${from}`);
  if (reverse !== undefined && isRate(1 / reverse)) return { rate: 1 / reverse, custom: true };
  if (hasOwn(referenceRates, from) && hasOwn(referenceRates, to)) {
    return { rate: referenceRates[to] / referenceRates[from], custom: false };
  }
  return null;
}

/** The amount in the target currency's minor units, or null without a rate. */
export function convertAmount(
  minor: number,
  from: CurrencyCode,
  to: CurrencyCode,
  rates?: ExchangeRates | null,
): number | null {
  if (from === to && isCurrencyCode(from)) return minor;
  const answer = exchangeRateOf(from, to, rates);
  if (!answer) return null;
  const major = minor / 10 ** currencyDecimals(from);
  const result = Math.round(major * answer.rate * 10 ** currencyDecimals(to));
  return Number.isSafeInteger(result) && result >= 0 ? result : null;
}
