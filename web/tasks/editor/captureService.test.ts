import { beforeAll, describe, expect, it } from 'vitest';
import { loadLocale } from '../../shell/i18n';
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
});
