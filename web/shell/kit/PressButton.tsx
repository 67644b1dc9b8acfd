import type { ComponentPropsWithRef } from 'react';
import { LazyMotion, m, type Transition } from 'motion/react';
import { useReducedMotion } from './useReducedMotion';

export const pressSpring: Transition = { type: 'spring', damping: 20, stiffness: 300, mass: 0.6 };
export const pressedSpring: Transition = { type: 'spring', damping: 30, stiffness: 600, mass: 0.4 };
export const pressedScale = 0.97;

const loadFeatures = () => import('./motionFeatures').then((mod) => mod.default);

export type PressButtonProps = ComponentPropsWithRef<'button'>;

type MotionButtonProps = Parameters<typeof m.button>[0];

/** The standard button: a plain button of type "button" that gives a little when pressed. */
export function PressButton(props: PressButtonProps) {
  const reduced = useReducedMotion();
  const animated = !props.disabled && !reduced;
  // React's animation and drag handlers share names with motion's own; the
  // button passes them through unchanged, so the types are only widened here.
  const buttonProps = { type: 'button', ...props } as MotionButtonProps;
  return (
    <LazyMotion features={loadFeatures}>
      <m.button
        {...buttonProps}
        transition={pressSpring}
        whileTap={animated ? { scale: pressedScale, transition: pressedSpring } : undefined}
      />
    </LazyMotion>
  );
}
