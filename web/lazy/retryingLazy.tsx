// A component whose code loads on first use and loads again when its page is
// retried. React's lazy component keeps a failed load for good, so a page
// whose chunk could not be fetched would fail again on every retry; here the
// page's error boundary counts its attempts, and a later attempt starts a
// fresh load of a component whose last load failed.

import { createContext, lazy, useContext, type ComponentType, type FunctionComponent } from 'react';

/** The attempt of the page boundary around; it grows with each retry. */
export const PageAttempt = createContext(0);

interface Load<P> {
  attempt: number;
  failed: boolean;
  Component: ComponentType<P>;
}

export function retryingLazy<P extends object>(load: () => Promise<ComponentType<P>>): FunctionComponent<P> {
  const start = (attempt: number): Load<P> => {
    const entry: Load<P> = { attempt, failed: false, Component: () => null };
    entry.Component = lazy(() =>
      load().then(
        (component) => ({ default: component }),
        (error: unknown) => {
          entry.failed = true;
          throw error;
        },
      ),
    );
    return entry;
  };
  // Started by the first render, in that render's attempt.
  let current: Load<P> | null = null;
  return function RetryingLazy(props: P) {
    const attempt = useContext(PageAttempt);
    // The render that shows the failure runs in the same attempt and keeps the failed load.
    if (current === null || (current.failed && attempt > current.attempt)) current = start(attempt);
    const { Component } = current;
    return <Component {...props} />;
  };
}
