// A derived value that a component works out again from its own last one:
// `next(last, ...args)` patches what changed (see model/taskListChange.ts)
// instead of deriving everything again on every render. Each component keeps
// its own last value; a render React throws away may leave a value newer than
// the next render's arguments, which `next` patches back like any other change.

import { useState } from 'react';

type Next<S, A extends unknown[]> = (last: S | null, ...args: A) => S;

function patchedCell<S, A extends unknown[]>(next: Next<S, A>): (...args: A) => S {
  let last: S | null = null;
  return (...args) => {
    last = next(last, ...args);
    return last;
  };
}

/** `next(last, ...args)` with the value this component got the last time; `next` must stay the same function. */
export function usePatched<S, A extends unknown[]>(next: Next<S, A>, ...args: A): S {
  const [cell] = useState(() => patchedCell(next));
  return cell(...args);
}
