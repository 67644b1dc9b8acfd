// Work a change causes that the screen does not wait for (a save that writes
// the whole document, the host's reminder list) runs after the frame that shows
// the change, so it never delays that frame. A window that paints no frames (hidden in the tray)
// still gets it after a short wait.

/** How long work waits at most when no frame comes. */
export const FRAME_WAIT_LIMIT_MS = 100;

/** Runs `callback` once the next frame has been painted, or after `FRAME_WAIT_LIMIT_MS`; answers a cancel. */
export function afterNextFrame(callback: () => void): () => void {
  let done = false;
  let afterPaint: ReturnType<typeof setTimeout> | undefined;
  const run = () => {
    if (done) return;
    cancel();
    callback();
  };
  // A frame callback runs just before its paint; a task it queues runs after the paint.
  const frame = requestAnimationFrame(() => {
    afterPaint = setTimeout(run, 0);
  });
  const limit = setTimeout(run, FRAME_WAIT_LIMIT_MS);
  const cancel = () => {
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(afterPaint);
    clearTimeout(limit);
  };
  return cancel;
}

/** Resolves once the next frame has been painted (see `afterNextFrame`). */
export function nextFrameDone(): Promise<void> {
  return new Promise((resolve) => afterNextFrame(resolve));
}
