// A number field with minus-one and plus-one buttons, rounded to two decimals.

import { Minus, Plus } from 'lucide-react';
import { useId } from 'react';
import type { TaskWorkspaceCopy } from '../copy';

export interface NumberStepperProps {
  label: string;
  value: number | undefined;
  copy: Pick<TaskWorkspaceCopy, 'decreaseOne' | 'increaseOne'>;
  disabled?: boolean;
  /** percent mode: clamped to 0..100 */
  percent?: boolean;
  onChange(value: number | undefined): void;
}

const round2 = (value: number) => Math.round(value * 100) / 100;

export function NumberStepper({ label, value, copy, disabled, percent, onChange }: NumberStepperProps) {
  const id = useId();
  const current = value ?? 0;
  const clamp = (next: number) => (percent ? Math.min(100, Math.max(0, next)) : next);
  const step = (delta: number) => onChange(clamp(round2(current + delta)));
  return (
    <div className="tw-field tw-stepper">
      <label htmlFor={id}>{label}</label>
      <div>
        <button
          type="button"
          className="tw-icon"
          aria-label={copy.decreaseOne}
          disabled={disabled || (percent && current <= 0)}
          onClick={() => step(-1)}
        >
          <Minus size={14} aria-hidden="true" />
        </button>
        <input
          id={id}
          type="number"
          step="any"
          min={percent ? 0 : undefined}
          max={percent ? 100 : undefined}
          value={value === undefined || Number.isNaN(value) ? '' : value}
          disabled={disabled}
          onChange={(event) => onChange(event.target.value === '' ? undefined : Number(event.target.value))}
        />
        <button
          type="button"
          className="tw-icon"
          aria-label={copy.increaseOne}
          disabled={disabled || (percent && current >= 100)}
          onClick={() => step(1)}
        >
          <Plus size={14} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
