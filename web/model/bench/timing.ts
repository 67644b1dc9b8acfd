// Median wall time of repeated runs, printed as one line per benchmark.

export function measure(label: string, body: () => void, runs = 15, warmUp = true): number {
  return measureAfter(label, () => undefined, body, runs, warmUp);
}

/** `measure` of `body` alone, each run after an untimed `prepare` whose answer it takes; answers the median. */
export function measureAfter<T>(
  label: string,
  prepare: () => T,
  body: (prepared: T) => void,
  runs = 15,
  warmUp = true,
): number {
  if (warmUp) body(prepare());
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const prepared = prepare();
    const start = performance.now();
    body(prepared);
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(
    `${label}: median ${median.toFixed(2)} ms, min ${times[0].toFixed(2)} ms, max ${times.at(-1)!.toFixed(2)} ms (${runs} runs)`,
  );
  return median;
}
