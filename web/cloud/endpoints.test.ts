import { describe, expect, it } from 'vitest';
import { isGatewayFailure, isMainlandChina, parseEndpointList, rewriteOntoEndpoint } from './endpoints';
import { reachableUrl } from './request';
import { RELAYS, testConfig, testCore } from './testing/fixtures';
import { manualClock, scriptedTransport } from './testing/scriptedTransport';

describe('parseEndpointList', () => {
  it.each([
    ['', []],
    [' https://a.test/ , https://b.test//,https://a.test', ['https://a.test', 'https://b.test']],
    ['HTTPS://Upper.test', ['HTTPS://Upper.test']],
    ['http://plain.test,https://x.test/path,https://user@x.test,https://sp ace.test', []],
    ['https://,https://ok.test:8443', ['https://ok.test:8443']],
  ])('%j gives %j', (input, expected) => {
    expect(parseEndpointList(input)).toEqual(expected);
  });
});

describe('isMainlandChina', () => {
  it.each([
    { timeZone: 'Asia/Shanghai', languages: ['en-US'], expected: true },
    { timeZone: 'PRC', languages: [], expected: true },
    { timeZone: 'Europe/Paris', languages: ['zh-Hans-CN', 'en'], expected: true },
    { timeZone: 'Europe/Paris', languages: ['yue-CN'], expected: true },
    { timeZone: 'Europe/Paris', languages: ['ZH-cn'], expected: true },
    { timeZone: 'Europe/Paris', languages: ['zh-TW'], expected: false },
    { timeZone: 'Europe/Paris', languages: ['zh-Hans'], expected: false },
    { timeZone: 'Europe/Paris', languages: ['en', 'zh-CN'], expected: false },
    { timeZone: 'Asia/Taipei', languages: ['zh-CN-x'], expected: false },
    { timeZone: 'Asia/Hong_Kong', languages: [], language: 'zh-CN', expected: true },
    { timeZone: undefined, languages: [], expected: false },
  ])('$timeZone with $languages: $expected', ({ expected, ...facts }) => {
    expect(isMainlandChina(facts)).toBe(expected);
  });
});

describe('isGatewayFailure', () => {
  it.each([
    [502, {}, true],
    [503, {}, true],
    [504, {}, true],
    [503, { 'sb-project-ref': 'abc' }, false],
    [500, {}, false],
    [429, {}, false],
  ])('%i with %j: %s', (status, headers, expected) => {
    expect(isGatewayFailure(new Response(null, { status, headers }))).toBe(expected);
  });
});

describe('reachableUrl', () => {
  const [HK, MAIN] = RELAYS;
  const avatar = '/storage/v1/object/public/avatars/u/a.png';

  it('moves a URL stored on another configured origin onto the endpoint in use', () => {
    const clock = manualClock();
    const core = testCore({ transport: scriptedTransport(), clock, mainland: true });
    core.endpointFailedUntil.set(HK, clock.now() + 1_000);
    expect(reachableUrl(core, HK + avatar)).toBe(MAIN + avatar);
    expect(reachableUrl(core, 'https://backend.test' + avatar)).toBe(MAIN + avatar);
    expect(reachableUrl(core, HK)).toBe(MAIN);
    expect(reachableUrl(core, MAIN + avatar)).toBe(MAIN + avatar);
    expect(reachableUrl(core, 'https://elsewhere.test' + avatar)).toBe('https://elsewhere.test' + avatar);
    // Same prefix, other host.
    expect(reachableUrl(core, HK + '.evil.test/x')).toBe(HK + '.evil.test/x');
  });

  it('answers the URL unchanged when no endpoint is usable', () => {
    const core = testCore({
      transport: scriptedTransport(),
      clock: manualClock(),
      config: { ...testConfig, anonKey: '' },
    });
    expect(reachableUrl(core, RELAYS[0] + avatar)).toBe(RELAYS[0] + avatar);
    expect(rewriteOntoEndpoint(RELAYS[0] + avatar, testConfig, RELAYS[0])).toBe(RELAYS[0] + avatar);
  });
});
