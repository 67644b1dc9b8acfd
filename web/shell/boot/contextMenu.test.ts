// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { allowsNativeMenu, installContextMenuPolicy } from './contextMenu';

function element(html: string): Element {
  document.body.innerHTML = html;
  return document.querySelector('[data-target]') as Element;
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('context-menu policy', () => {
  it.each([
    ['a plain label', '<span data-target>Label</span>', false],
    ['a text field', '<input data-target />', true],
    ['a search field in upper case', '<input type="SEARCH" data-target />', true],
    ['a read-only field', '<input readonly data-target />', false],
    ['a disabled field', '<input disabled data-target />', false],
    ['a check box', '<input type="checkbox" data-target />', false],
    ['a text area', '<textarea data-target></textarea>', true],
    ['a read-only text area', '<textarea readonly data-target></textarea>', false],
    ['text inside an editable region', '<div contenteditable="true"><b data-target>x</b></div>', true],
    ['a region marked not editable', '<div contenteditable="false"><b data-target>x</b></div>', false],
  ])('on %s: native menu %s', (_name, html, allowed) => {
    expect(allowsNativeMenu(element(html), '')).toBe(allowed);
  });

  it('opens the native menu anywhere while text is selected, and never for a target that is no element', () => {
    expect(allowsNativeMenu(element('<span data-target>Label</span>'), ' chosen ')).toBe(true);
    expect(allowsNativeMenu(document, '')).toBe(false);
    expect(allowsNativeMenu(null, '   ')).toBe(false);
  });

  it('cancels requests only inside the desktop host', () => {
    const label = element('<span data-target>Label</span>');
    const fire = () => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      label.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const removeBrowser = installContextMenuPolicy(false);
    expect(fire()).toBe(false);
    removeBrowser();
    const remove = installContextMenuPolicy(true);
    expect(fire()).toBe(true);
    remove();
  });
});
