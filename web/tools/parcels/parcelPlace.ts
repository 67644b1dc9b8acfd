// Where a parcel waits: the sender tag, the station and the address of a chunk.

import { normalizeParcelText } from './parcelText';
import {
  ADDRESS_UNIT,
  ARRIVAL,
  BARE_BRANDS,
  BRACKET_BRAND_ONLY_RE,
  CARRIER_LABEL_RE,
  CJK_RE,
  KIND,
  NON_STATION_WORDS,
  SHELF_WORD,
  STATION_KIND_SET,
  STATION_LABEL,
  STORE_BRAND,
} from './parcelWords';
import { LABEL_LEAD_RE } from './parcelText';

export const STATION_LIMIT = 60;
export const ADDRESS_LIMIT = 80;
export const SOURCE_LIMIT = 16;
export const SHORT_LINE = 60;

/** Whitespace runs as one space, trimmed, leading 的/在/到/至 removed, cut to the limit; undefined when empty. */
export function cleanPlaceText(text: string | undefined, limit: number): string | undefined {
  if (text === undefined) return undefined;
  const value = text
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/^[的在到至]+/, '')
    .trim()
    .slice(0, limit);
  return value === '' ? undefined : value;
}

// --- sender tags ------------------------------------------------------------------------------

export interface SenderTag {
  index: number;
  end: number;
  inner: string;
}

const TAG_CANDIDATE = /[【[〖]([^】\]〗\n]{1,40})[】\]〗]/g;

/** Whether a bracket's inner text is a sender tag: a bracket brand, or at most 15 characters each side of an ideograph. */
export function isSenderTagText(raw: string): boolean {
  const inner = raw.trim();
  if (BRACKET_BRAND_ONLY_RE.test(inner)) return true;
  for (let k = 0; k < inner.length && k <= 15; k += 1) {
    if (CJK_RE.test(inner[k]) && inner.length - k - 1 <= 15) return true;
  }
  return false;
}

export function senderTags(text: string): SenderTag[] {
  const tags: SenderTag[] = [];
  TAG_CANDIDATE.lastIndex = 0;
  for (let match = TAG_CANDIDATE.exec(text); match; match = TAG_CANDIDATE.exec(text)) {
    if (isSenderTagText(match[1])) {
      tags.push({ index: match.index, end: match.index + match[0].length, inner: match[1].trim() });
    }
    TAG_CANDIDATE.lastIndex = match.index + 1;
  }
  return tags;
}

export function parcelSourceOf(text: string): string | undefined {
  const tag = senderTags(text)[0];
  const raw = tag ? tag.inner : CARRIER_LABEL_RE.exec(text)?.[1]?.trim();
  if (!raw || LABEL_LEAD_RE.test(raw)) return undefined;
  return cleanPlaceText(raw, SOURCE_LIMIT);
}

export function startsWithSourceTag(text: string): boolean {
  return parcelSourceOf(text) !== undefined && senderTags(text)[0]?.index === 0;
}

// --- stations ---------------------------------------------------------------------------------

const NAME = '[\\u4e00-\\u9fa5A-Za-z0-9#·-]';
const REMARK = '\\([^()\\n]{1,40}\\)';
const STATION_TOKEN = `(?:${NAME}{0,24}${KIND}(?:${REMARK})?|${NAME}{0,24}${REMARK}${NAME}{0,20}${KIND})`;
const STATION_TOKEN_RE = new RegExp(STATION_TOKEN);
const STATION_LINE_RE = new RegExp(`^[【[]?${STATION_TOKEN}[】\\]]?$`);

const STORE_LABEL_RE =
  /(?:取貨|取货|取件|收件|配達|配达)?(?:門市|门市|店舖|店铺)(?:名稱|名称)?\s{0,4}[:：]\s{0,4}([^\n，。,；;！!]{2,40})/;
const STORE_NAME = '[\\u3400-\\u9fffA-Za-z0-9]{1,16}?(?:門市|门市|店)';
const BRAND_STORE_RE = new RegExp(`(?<![A-Za-z0-9])${STORE_BRAND}[ \\t\\-·]{0,4}${STORE_NAME}`, 'gi');
const ARRIVAL_STORE_RE = new RegExp(`${ARRIVAL}${STORE_NAME}`, 'g');
const STORE_SOURCE_RE = new RegExp(`^(?:${STORE_BRAND}|蝦皮|虾皮)`, 'i');

const isBareBrand = (text: string) => BARE_BRANDS.has(text.replace(/\s/g, ''));

function firstStore(re: RegExp, text: string, strip?: RegExp): string | undefined {
  re.lastIndex = 0;
  for (let match = re.exec(text); match; match = re.exec(text)) {
    const value = cleanPlaceText(strip ? match[0].replace(strip, '') : match[0], STATION_LIMIT);
    if (value && !isBareBrand(value)) return value;
    re.lastIndex = match.index + 1;
  }
  return undefined;
}

const ARRIVAL_PREFIX_RE = new RegExp(`^${ARRIVAL}`);

export function storeStationOf(text: string, source: string | undefined): string | undefined {
  const label = STORE_LABEL_RE.exec(text);
  if (label) {
    const value = cleanPlaceText(label[1], STATION_LIMIT);
    if (value && !['門市', '门市', '店'].includes(value)) return value;
  }
  const brand = firstStore(BRAND_STORE_RE, text);
  if (brand) return brand;
  if (source && STORE_SOURCE_RE.test(source)) {
    // the arrival word itself is no part of the store's name
    return firstStore(ARRIVAL_STORE_RE, text, ARRIVAL_PREFIX_RE);
  }
  return undefined;
}

const STATION_CHAR = '[^，。,；;：:\\n【】「」()]';
const ARRIVAL_STATION_RE = new RegExp(
  `${ARRIVAL}\\s{0,4}[【「]?(${STATION_CHAR}{0,60}?${KIND}(?:${REMARK})?|${STATION_CHAR}{0,60}?${REMARK}${STATION_CHAR}{0,20}?${KIND})`,
);
const PARCEL_PREFIX_RE = /^[\s\S]*?(?:包裹|快件|订单|訂單)(?:(?:已|将|將)(?:到达|到達|到|在))?/;
const DESTINATION_BEFORE_RE = /[到至在于於往]\s{0,4}$/;

function dropSourceTag(text: string): string {
  const tag = senderTags(text)[0];
  if (!tag || DESTINATION_BEFORE_RE.test(text.slice(0, tag.index))) return text;
  return text.slice(0, tag.index) + ' '.repeat(tag.end - tag.index) + text.slice(tag.end);
}

export function parcelStationOf(text: string, source: string | undefined): string | undefined {
  const body = dropSourceTag(text);
  const store = storeStationOf(body, source);
  if (store) return store;
  let found: string | undefined;
  let byArrival = false;
  const arrival = ARRIVAL_STATION_RE.exec(body);
  if (arrival) {
    found = arrival[1];
    byArrival = true;
  } else {
    found = STATION_TOKEN_RE.exec(body)?.[0];
    if (!found && !hasParcelAddress(text)) {
      const tag = senderTags(text)[0];
      if (tag) found = STATION_TOKEN_RE.exec(tag.inner)?.[0];
    }
  }
  if (!found) return undefined;
  const station = cleanPlaceText(found.replace(PARCEL_PREFIX_RE, ''), STATION_LIMIT);
  if (!station) return undefined;
  if (!byArrival && station === source && hasParcelAddress(text)) return undefined;
  return station;
}

export function isStationKindOnly(text: string | undefined): boolean {
  if (!text) return false;
  return STATION_KIND_SET.has(normalizeParcelText(text).replace(/\s/g, ''));
}

export function isStationLine(line: string, yieldsLabelledCodes: (text: string) => boolean): boolean {
  const trimmed = line.trim();
  return trimmed.length <= SHORT_LINE && STATION_LINE_RE.test(trimmed) && !yieldsLabelledCodes(trimmed);
}

export function refineKindOnlyStation(
  chunk: string,
  station: string | undefined,
  yieldsLabelledCodes: (text: string) => boolean,
): string | undefined {
  if (!isStationKindOnly(station)) return station;
  for (const line of chunk.split('\n')) {
    if (!isStationLine(line, yieldsLabelledCodes)) continue;
    const own = parcelStationOf(line, parcelSourceOf(line));
    if (own && !isStationKindOnly(own)) return own;
  }
  return station;
}

const LINK_INSTRUCTION = /^[请請]?(?:點擊|点击|點此|点此|點這裡|点这里|按此|按這裡|按这里|查看|查詢|查询)/;
const SHELF_END = /(?:架|货位|貨位|库位|庫位|格口|[0-9一二三四五六七八九十][号號]?[柜櫃格])$/;

export function plausibleStationName(text: string | undefined, labelled: boolean): boolean {
  if (!text || isStationKindOnly(text) || NON_STATION_WORDS.has(text)) return false;
  if (/包裹|快件|取件码|取件碼|\d{5}|https?:|www\./i.test(text)) return false;
  if (/快递|快遞/.test(text)) {
    const allowed =
      labelled && !LINK_INSTRUCTION.test(text) && /.(?:快递|快遞|服務|服务)(?:中心|站|點|点)$/.test(text);
    if (!allowed) return false;
  }
  return !SHELF_END.test(text);
}

const STATION_LABEL_RE = new RegExp(`${STATION_LABEL}\\s{0,4}([^\\n。；;，,！!]{2,40})`);

export function labelledStationOf(text: string): string | undefined {
  const match = STATION_LABEL_RE.exec(text);
  const value = cleanPlaceText(match?.[1], STATION_LIMIT);
  return plausibleStationName(value, true) ? value : undefined;
}

const PLACEMENT_RE =
  /(?:已到達|已到达|已到|已存入|已放入|已放至|已放在|存放在|存放于|存放於|放在)了?\s{0,4}[【「]?([^，。,；;：:\n【】「」！!]{2,40}?)[】」]?(?=\s{0,4}(?:[，。,；;！!\n]|请|請|凭|憑|取件|领取|領取|取货|取貨|$))/;

export function arrivalStationOf(text: string): string | undefined {
  const labelled = labelledStationOf(text);
  if (labelled) return labelled;
  const value = cleanPlaceText(PLACEMENT_RE.exec(text)?.[1], STATION_LIMIT);
  return plausibleStationName(value, false) ? value : undefined;
}

// --- addresses --------------------------------------------------------------------------------

const ADDRESS_LABEL_RE = /(?:地址|位置|地點|地点)\s{0,4}(?:[:：为為是])\s{0,4}([^。；;\n]{2,160})/;
const ADDRESS_CUT_RE =
  /[,，]\s{0,4}(?:请|請|电话|電話|联系|聯繫|取件|取货|取貨|提货|提貨|营业|營業|备注|備註)/;

export function labelledAddressOf(text: string): string | undefined {
  const match = ADDRESS_LABEL_RE.exec(text);
  if (!match) return undefined;
  const cut = ADDRESS_CUT_RE.exec(match[1]);
  return cleanPlaceText(cut ? match[1].slice(0, cut.index) : match[1], ADDRESS_LIMIT);
}

const ADDR_CHAR_A = '[\\u3400-\\u9fffA-Za-z·]';
const ADDR_CHAR_B = '[\\u3400-\\u9fffA-Za-z0-9·\\- ]';
const NOT_PLACE_VERB = '(?![到至在于於往])';
const HOUSE = `\\d{1,5}(?:-\\d{1,4})?\\s{0,2}(?:号|號)(?!${SHELF_WORD})`;
const MORE_PARTS = `(?:\\s{0,2}\\d{1,5}(?:-\\d{1,4})?\\s{0,2}(?:(?:号|號)(?!${SHELF_WORD})|栋|棟|幢|楼|樓|层|層|室|单元|單元|座|门|門|户|戶)|楼|樓|栋|棟|幢){0,6}`;
const PATTERN_ADDRESS_RE = new RegExp(
  `(?:^|\\n|\\(|${ARRIVAL})\\s{0,4}[【「]?(?![A-Za-z]{1,2}\\s{0,2}[区區])((?:${NOT_PLACE_VERB}${ADDR_CHAR_A}){0,30}${ADDRESS_UNIT}(?:${NOT_PLACE_VERB}${ADDR_CHAR_B}){0,20}?${HOUSE}${MORE_PARTS}(?:\\([^()\\n]{1,40}\\))?)`,
);

export function patternAddressOf(text: string): string | undefined {
  return cleanPlaceText(PATTERN_ADDRESS_RE.exec(text)?.[1], ADDRESS_LIMIT);
}

export function hasParcelAddress(text: string): boolean {
  return labelledAddressOf(text) !== undefined || patternAddressOf(text) !== undefined;
}

export function parcelAddressOf(chunk: string, station: string | undefined): string | undefined {
  const labelled = labelledAddressOf(chunk);
  if (labelled) return labelled;
  const pattern = patternAddressOf(chunk);
  if (pattern && station && station.includes(pattern)) return undefined;
  return pattern;
}

/** Two place texts that name one pickup place. */
export function sameParcelPlace(a: unknown, b: unknown): boolean {
  const key = (value: unknown) =>
    typeof value === 'string' ? normalizeParcelText(value).replace(/\s/g, '').toUpperCase() : '';
  const x = key(a);
  const y = key(b);
  if (x === '' || y === '' || x.includes(y) || y.includes(x)) return true;
  return STATION_KIND_SET.has(x) || STATION_KIND_SET.has(y);
}
