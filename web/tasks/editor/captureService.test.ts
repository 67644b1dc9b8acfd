// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { loadLocale } from '../../i18n';
import { FakeHost } from '../../testing/fakeHost';
import { createStandInCaptureService } from './captureService';

beforeAll(async () => {
  await loadLocale('en-US');
});

describe('the stand-in capture service', () => {
  it.each([
    [false, true, 'Sign in to use ZorVi, voice and photo analysis.'],
    [false, false, 'Sign in to use ZorVi, voice and photo analysis.'],
    [true, false, 'Allow AI data processing in account settings first.'],
    [true, true, ''],
  ])('signed in %s, consent %s: "%s"', (signedIn, consent, text) => {
    const service = createStandInCaptureService({
      locale: 'en-US',
      signedIn: () => signedIn,
      aiConsent: () => consent,
    });
    expect(service.unavailable()).toBe(text);
  });

  it('refuses AI reading until the cloud client is wired in, with a sentence for the user', async () => {
    const service = createStandInCaptureService({
      locale: 'en-US',
      signedIn: () => true,
      aiConsent: () => true,
    });
    const failure = await service
      .extractText('buy milk', new AbortController().signal)
      .catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect(service.errorText(failure)).not.toBe('');
  });

  describe('when the system speech settings cannot open', () => {
    afterEach(() => {
      delete window.__QUILLORA_HOST__;
    });

    it.each([
      ['linux', 'en-US', 'Linux has no system speech settings page. Quillora recognizes speech offline'],
      ['linux', 'zh-CN', 'Linux 没有系统语音设置页；Quillora 在这台电脑上离线识别'],
      ['windows', 'en-US', 'Could not open Windows Settings.'],
      ['windows', 'zh-TW', '無法開啟 Windows 設定。'],
    ])('a %s desktop in %s says so in its own words', async (platform, locale, text) => {
      const host = new FakeHost();
      (host as { platform: string }).platform = platform;
      host.fail('open_speech_settings', 'unavailable');
      window.__QUILLORA_HOST__ = host;
      const service = createStandInCaptureService({ locale, signedIn: () => true, aiConsent: () => true });
      const failure = await Promise.resolve(service.openSpeechSettings?.('privacy')).catch(
        (error: unknown) => error,
      );
      expect((failure as Error).message).toContain(text);
      expect(host.calls).toEqual([{ command: 'open_speech_settings', args: { page: 'privacy' } }]);
    });
  });
});
