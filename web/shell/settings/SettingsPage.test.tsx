// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, expect, it, vi } from 'vitest';
import { buildWorkspace } from '../../testing';
import { loadLocale } from '../../i18n';
import { SettingsPage, type SettingsActions } from './SettingsPage';

beforeAll(() => loadLocale('en'));
afterEach(cleanup);

const actions = new Proxy({} as SettingsActions, { get: () => vi.fn() });

it('opens at the section another page asks for: its card brought into view whole and its heading focused', () => {
  const scrolled: Element[] = [];
  const jsdomHasNone = Element.prototype.scrollIntoView;
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled.push(this);
  };
  try {
    const props = {
      locale: 'en',
      document: buildWorkspace({ locale: 'en' }),
      desktop: false,
      widgetOffered: false,
      autostart: null,
      widget: null,
      clearing: false,
      actions,
    };
    const view = render(<SettingsPage {...props} />);
    const heading = screen.getByRole('heading', { name: 'Assistant task permissions' });
    expect(document.activeElement).not.toBe(heading);
    view.rerender(<SettingsPage {...props} focus={{ section: 'permissions', request: 1 }} />);
    expect(document.activeElement).toBe(heading);
    expect(scrolled).toEqual([heading.closest('section')]);
    // Asked again after the user moved on, it brings the section back.
    heading.blur();
    view.rerender(<SettingsPage {...props} focus={{ section: 'permissions', request: 2 }} />);
    expect(document.activeElement).toBe(heading);
  } finally {
    Element.prototype.scrollIntoView = jsdomHasNone;
  }
});
