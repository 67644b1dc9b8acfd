// A pressed-or-not button of the repeat editor's pickers and switches.

import type { ReactNode } from 'react';

export function ToggleButton({
  pressed,
  disabled,
  label,
  onPress,
  children,
}: {
  pressed: boolean;
  disabled?: boolean;
  label?: string;
  onPress: () => void;
  children: ReactNode;
}) {
  return (
    <button type="button" aria-pressed={pressed} aria-label={label} disabled={disabled} onClick={onPress}>
      {children}
    </button>
  );
}
