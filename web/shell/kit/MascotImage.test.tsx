// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MascotImage } from './MascotImage';
import { mascotImagesDark, mascotImagesLight, mascotMoods } from './mascot';
import { darkScheme, installFakeMedia, type FakeMedia } from './testing/fakeMedia';

let media: FakeMedia;
beforeEach(() => {
  media = installFakeMedia();
  document.documentElement.removeAttribute('data-theme');
});
afterEach(() => {
  cleanup();
  media.restore();
  document.documentElement.removeAttribute('data-theme');
});

function pictureOf(container: HTMLElement) {
  const svg = container.querySelector('svg');
  if (!svg) throw new Error('no mascot drawn');
  return { svg, href: svg.querySelector('image')?.getAttribute('href') };
}

describe('MascotImage', () => {
  it('draws a decorative 120 × 120 picture with the mood classes', () => {
    const { container } = render(<MascotImage mood="happy" />);
    const { svg, href } = pictureOf(container);
    expect(svg.getAttribute('viewBox')).toBe('0 0 120 120');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.getAttribute('class')).toBe('mascot mascot--happy');
    expect(href).toBe(mascotImagesLight.happy);
  });

  it('has a distinct light and dark picture for every mood', () => {
    const all = new Set([...Object.values(mascotImagesLight), ...Object.values(mascotImagesDark)]);
    expect(all.size).toBe(mascotMoods.length * 2);
  });

  it.each(['party', '', 'constructor', '__proto__', 'Idle'])(
    'shows the idle art for the unknown mood %j',
    (mood) => {
      const { container } = render(<MascotImage mood={mood} />);
      const { svg, href } = pictureOf(container);
      expect(href).toBe(mascotImagesLight.idle);
      expect(svg.getAttribute('class')).toBe(`mascot mascot--${mood}`);
    },
  );

  it('follows the user choice over the system scheme, live', async () => {
    media.set(darkScheme, true);
    document.documentElement.setAttribute('data-theme', 'light');
    const { container } = render(<MascotImage mood="cool" />);
    expect(pictureOf(container).href).toBe(mascotImagesLight.cool);
    // The attribute is watched by a mutation observer, whose reports arrive as a microtask.
    await act(async () => document.documentElement.setAttribute('data-theme', 'dark'));
    expect(pictureOf(container).href).toBe(mascotImagesDark.cool);
    await act(async () => document.documentElement.setAttribute('data-theme', 'system'));
    expect(pictureOf(container).href).toBe(mascotImagesDark.cool);
    act(() => media.set(darkScheme, false));
    expect(pictureOf(container).href).toBe(mascotImagesLight.cool);
  });

  it('switches every mascot on screen when the system turns dark under "system", without a reload', async () => {
    document.documentElement.setAttribute('data-theme', 'system');
    const { container } = render(
      <>
        <MascotImage mood="idle" />
        <MascotImage mood="celebrate" />
      </>,
    );
    const hrefs = () => [...container.querySelectorAll('image')].map((el) => el.getAttribute('href'));
    expect(hrefs()).toEqual([mascotImagesLight.idle, mascotImagesLight.celebrate]);
    act(() => media.set(darkScheme, true));
    expect(hrefs()).toEqual([mascotImagesDark.idle, mascotImagesDark.celebrate]);
    act(() => media.set(darkScheme, false));
    expect(hrefs()).toEqual([mascotImagesLight.idle, mascotImagesLight.celebrate]);
  });
});
