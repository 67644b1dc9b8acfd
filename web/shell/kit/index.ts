export { PressButton, type PressButtonProps } from './PressButton';
export { MascotImage, type MascotImageProps } from './MascotImage';
export {
  mascotMoods,
  isMascotMood,
  mascotImagesLight,
  mascotImagesDark,
  mascotImageUrl,
  type MascotMood,
} from './mascot';
export { isDarkTheme, subscribeDarkTheme } from './theme';
export { useDarkTheme } from './useDarkTheme';
export { useReducedMotion, prefersReducedMotion } from './useReducedMotion';
export { PageAttempt, retryingLazy } from './retryingLazy';
export { useFitInView } from './useFitInView';
export { NoticeFocusContext, useNoticeFocus, type NoticeFocus, type NoticeFocusReturn } from './noticeFocus';
export { useDeleteFocus, type DeleteFocus, type DeleteFocusPlaces } from './useDeleteFocus';
export { useTabPanel, type TabPanelAttributes } from './useTabPanel';
export { useMediaElement } from './useMediaElement';
