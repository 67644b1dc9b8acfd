// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cloudCopy, cloudErrorText, errorTable } from './index';
import { cloudTextsReady, loadCloudTexts, translationCode } from './translations';
import { withCloudTexts } from './withCloudTexts';

// Korean's module fails to load here, as a chunk missing from a broken install would.
vi.mock('./rows/ko', () => {
  throw new Error('chunk missing');
});

afterEach(cleanup);

describe('cloud texts per language', () => {
  it.each([
    ['de', 'de'],
    ['fr-CA', 'fr'],
    ['es-MX', 'es'],
    ['pt', 'pt-BR'],
    ['pt-PT', 'pt-PT'],
    ['no', 'no'],
    ['zh-CN', undefined],
    ['en-GB', undefined],
    ['xx', undefined],
  ])('reads %s from the texts of %s', (locale, code) => {
    expect(translationCode(locale)).toBe(code);
  });

  it('shows English until a language has loaded, then its own texts; Chinese and English need nothing', async () => {
    expect(cloudTextsReady('zh-TW') && cloudTextsReady('en')).toBe(true);
    expect(cloudTextsReady('it')).toBe(false);
    expect(cloudErrorText('it', { code: 'timeout' })).toBe(errorTable.timeout[1]);
    const once = loadCloudTexts('it');
    expect(loadCloudTexts('it')).toBe(once);
    await once;
    expect(cloudTextsReady('it')).toBe(true);
    expect(cloudErrorText('it', { code: 'timeout' })).not.toBe(errorTable.timeout[1]);
    expect(cloudCopy('it', 'logout')).not.toBe(cloudCopy('en', 'logout'));
  });

  it('settles a language whose module fails, leaving its texts in English', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(loadCloudTexts('ko')).resolves.toBeUndefined();
    expect(cloudTextsReady('ko')).toBe(true);
    expect(cloudErrorText('ko', { code: 'auth' })).toBe(errorTable.auth[1]);
    expect(errors).toHaveBeenCalled();
    errors.mockRestore();
  });
});

describe('a page that shows cloud texts', () => {
  // Every render of the page, with whether its locale's texts were present then.
  const renders: Array<[string, boolean]> = [];
  function Probe({ locale }: { locale: string }) {
    renders.push([locale, cloudTextsReady(locale)]);
    return <p>{`${locale}: ${cloudErrorText(locale, { code: 'network' })}`}</p>;
  }
  const Page = withCloudTexts(() => Promise.resolve(Probe));
  const shown = (locale: string) => (
    <Suspense fallback={<p>loading</p>}>
      <Page locale={locale} />
    </Suspense>
  );

  it('renders only with loaded texts, keeping the old language while a new one loads', async () => {
    let view!: ReturnType<typeof render>;
    await act(async () => {
      view = render(shown('sv'));
      await loadCloudTexts('sv');
    });
    expect(screen.getByText(/^sv: /).textContent).not.toContain(errorTable.network[1]);

    view.rerender(shown('fi'));
    // No English and no blank page while Finnish loads: the page stays in Swedish.
    expect(cloudTextsReady('fi')).toBe(false);
    expect(screen.getByText(/^sv: /)).toBeTruthy();
    await act(() => loadCloudTexts('fi'));
    expect(screen.getByText(/^fi: /).textContent).not.toContain(errorTable.network[1]);

    expect(renders.length).toBeGreaterThan(0);
    expect(renders.filter(([, ready]) => !ready)).toEqual([]);
    expect(screen.queryByText('loading')).toBeNull();
  });

  it('renders at once in a language that needs no loading', async () => {
    await act(async () => {
      render(shown('en'));
    });
    expect(screen.getByText(`en: ${errorTable.network[1]}`)).toBeTruthy();
  });
});
