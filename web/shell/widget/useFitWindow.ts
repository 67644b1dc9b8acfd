// The widget window always fits its content: whenever the page's outer
// element changes height, the window is set to the widget's width and that
// height (rounded up). An unchanged height is not set again; failures change
// nothing.

import { useEffect, type RefObject } from 'react';
import { setWidgetHeight } from './widgetHost';

export function useFitWindow(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    let lastHeight = 0;
    const fit = () => {
      const height = Math.ceil(element.getBoundingClientRect().height);
      if (height === 0 || height === lastHeight) return;
      lastHeight = height;
      setWidgetHeight(height).catch(() => {
        // the window keeps its size
      });
    };
    const observer = new ResizeObserver(fit);
    observer.observe(element);
    fit();
    return () => observer.disconnect();
  }, [ref]);
}
