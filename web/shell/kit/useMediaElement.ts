import { useCallback, useRef, type RefCallback, type RefObject } from 'react';

/**
 * A ref for an audio or video element that lets go of its media when the
 * element leaves the page (its view closes, or a `key` change replaces it).
 * A detached element that still has a source keeps its decoding pipeline and
 * that pipeline's threads alive until the script engine happens to collect
 * it, so every closing of a view that played something would otherwise leave
 * one behind. Emptying the source and loading again is how the HTML standard
 * releases an element's media at once.
 *
 * Returns the current element (for play, pause and seeking) and the ref
 * callback to put on the element.
 */
export function useMediaElement<T extends HTMLMediaElement>(): [RefObject<T | null>, RefCallback<T>] {
  const current = useRef<T | null>(null);
  const attach = useCallback<RefCallback<T>>((element) => {
    current.current = element;
    if (!element) return;
    return () => {
      if (current.current === element) current.current = null;
      releaseMedia(element);
    };
  }, []);
  return [current, attach];
}

function releaseMedia(element: HTMLMediaElement): void {
  element.pause?.();
  element.removeAttribute('src');
  element.load?.();
}
