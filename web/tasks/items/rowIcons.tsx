// The task row's icons, drawn as the icon library draws them (the same elements and attributes in
// the same order) but without its general builder, which merges class lists and spreads attribute
// sets anew for every icon on every render. A list's first showing (the calendar's day agenda
// with the month) renders dozens of these before the engine has compiled any of that.

import type { ReactNode } from 'react';

export interface RowIconProps {
  size: string;
  role?: 'img';
  'aria-label'?: string;
  'aria-hidden'?: 'true';
}

function rowIcon(className: string, shape: ReactNode) {
  return function RowIcon({ size, ...described }: RowIconProps) {
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={2}
        strokeLinecap="round"
        strokeLinejoin="round"
        className={className}
        {...described}
      >
        {shape}
      </svg>
    );
  };
}

export const CheckIcon = rowIcon('lucide lucide-check', <path d="M20 6 9 17l-5-5" />);

export const EllipsisIcon = rowIcon(
  'lucide lucide-ellipsis lucide-more-horizontal',
  <>
    <circle cx="12" cy="12" r="1" />
    <circle cx="19" cy="12" r="1" />
    <circle cx="5" cy="12" r="1" />
  </>,
);

export const FlagIcon = rowIcon(
  'lucide lucide-flag',
  <path d="M4 22V4a1 1 0 0 1 .4-.8A6 6 0 0 1 8 2c3 0 5 2 7.333 2q2 0 3.067-.8A1 1 0 0 1 20 4v10a1 1 0 0 1-.4.8A6 6 0 0 1 16 16c-3 0-5-2-8-2a6 6 0 0 0-4 1.528" />,
);

export const MapPinIcon = rowIcon(
  'lucide lucide-map-pin',
  <>
    <path d="M20 10c0 4.993-5.539 10.193-7.399 11.799a1 1 0 0 1-1.202 0C9.539 20.193 4 14.993 4 10a8 8 0 0 1 16 0" />
    <circle cx="12" cy="10" r="3" />
  </>,
);

export const PlayIcon = rowIcon(
  'lucide lucide-play',
  <path d="M5 5a2 2 0 0 1 3.008-1.728l11.997 6.998a2 2 0 0 1 .003 3.458l-12 7A2 2 0 0 1 5 19z" />,
);

export const RepeatIcon = rowIcon(
  'lucide lucide-repeat',
  <>
    <path d="m17 2 4 4-4 4" />
    <path d="M3 11v-1a4 4 0 0 1 4-4h14" />
    <path d="m7 22-4-4 4-4" />
    <path d="M21 13v1a4 4 0 0 1-4 4H3" />
  </>,
);
