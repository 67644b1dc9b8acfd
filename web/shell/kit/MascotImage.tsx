import type { MascotMood } from './mascot';
import { mascotImageUrl } from './mascot';
import { useDarkTheme } from './useDarkTheme';

export interface MascotImageProps {
  /** A mood outside the known set shows the idle art; the class still names it. */
  mood: MascotMood | (string & {});
}

/** The mascot as a 120 × 120 picture, decorative only. */
export function MascotImage({ mood }: MascotImageProps) {
  const dark = useDarkTheme();
  return (
    <svg
      className={`mascot mascot--${mood}`}
      width={120}
      height={120}
      viewBox="0 0 120 120"
      aria-hidden="true"
      focusable="false"
    >
      <image
        href={mascotImageUrl(mood, dark)}
        x={0}
        y={0}
        width={120}
        height={120}
        preserveAspectRatio="xMidYMid meet"
      />
    </svg>
  );
}
