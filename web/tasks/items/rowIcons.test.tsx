import { Check, Ellipsis, Flag, MapPin, Play, Repeat } from 'lucide-react';
import type { ComponentType } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import {
  CheckIcon,
  EllipsisIcon,
  FlagIcon,
  MapPinIcon,
  PlayIcon,
  RepeatIcon,
  type RowIconProps,
} from './rowIcons';

// The row's own icons stand in for the library's: the markup must stay the library's to the
// attribute and its order, so that an upgrade of the library that redraws an icon shows here.
const pairs: [string, ComponentType<RowIconProps>, ComponentType<RowIconProps>][] = [
  ['check', CheckIcon, Check],
  ['ellipsis', EllipsisIcon, Ellipsis],
  ['flag', FlagIcon, Flag],
  ['map pin', MapPinIcon, MapPin],
  ['play', PlayIcon, Play],
  ['repeat', RepeatIcon, Repeat],
];
const uses: RowIconProps[] = [
  { size: '1rem', 'aria-hidden': 'true' },
  { size: '1em', role: 'img', 'aria-label': 'Repeats' },
];

describe('row icons', () => {
  it.each(pairs)('%s draws what the icon library draws', (_, Own, Library) => {
    for (const props of uses) {
      const own = renderToStaticMarkup(<Own {...props} />);
      expect(own).toBe(renderToStaticMarkup(<Library {...props} />));
      expect(own).toContain(`width="${props.size}"`);
    }
  });
});
