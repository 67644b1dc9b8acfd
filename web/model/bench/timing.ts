// Median wall time of repeated runs, printed as one line per benchmark.

export function measure(label: string, body: () => void, runs = 15, warmUp = true): void {
  if (warmUp) body();
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    body();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(
    `${label}: median ${median.toFixed(2)} ms, min ${times[0].toFixed(2)} ms, max ${times.at(-1)!.toFixed(2)} ms (${runs} runs)`,
  );
}
