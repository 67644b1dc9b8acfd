// Times the parcel parser on pastes at the 4,000-character limit, ordinary and
// adversarial (repeated labels, digit runs, dashes, spaces). Prints medians;
// the budget (well under 50 ms a paste) is read from the output.

import { parseParcelMessage } from '../index';

function measure(label: string, text: string, runs = 15): void {
  parseParcelMessage(text);
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    parseParcelMessage(text);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(
    `${label}: median ${median.toFixed(2)} ms, max ${times.at(-1)!.toFixed(2)} ms (${text.length} chars)`,
  );
}

const fill = (unit: string) => unit.repeat(Math.ceil(4000 / unit.length)).slice(0, 4000);

export function run(): void {
  measure(
    'ordinary messages',
    fill('【菜鸟驿站】您的包裹已到阳光小区菜鸟驿站，取件码 3-2-1234，请尽快领取。\n'),
  );
  measure('repeated labels', fill('取件码 '));
  measure('labels and digits', fill('取件码 12345 '));
  measure('labels and dashes', fill('取件码 1-2-3-'));
  measure('digit run', fill('1'));
  measure('dash run', fill('-'));
  measure('spaced digits', fill('1 '));
  measure('spaces after a label', `取件码${' '.repeat(3990)}1234`);
  measure('code lines over label lines', fill('1234\n取件码\nx\n'));
  measure('vouchers', fill('凭12345来取'));
  measure('digit lines over label lines', fill('1234\n取件码\n'));
  measure(
    'bare lines over label lines near a station',
    `阳光小区菜鸟驿站\n${fill('包裹 1234\n取件码\n').slice(9)}`,
  );
  measure('arrival words', fill('在到于'));
  measure('station words', fill('驿站'));
  measure('brackets', fill('【菜鸟'));
  measure('parcel sentence tokens', fill('包裹 A1B2 '));
}
