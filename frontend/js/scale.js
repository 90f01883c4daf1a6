// Chart arithmetic: axis ticks and linear scales. Pure, so node's test runner covers it.

// Round step sizes (1, 2, 2.5, 5 times a power of ten) so that about `count` ticks span
// [min, max]. Returns {min, max, step, ticks} with min and max widened to whole steps.
export function niceTicks(min, max, count = 5) {
  if (!Number.isFinite(min) || !Number.isFinite(max)) return { min: 0, max: 1, step: 1, ticks: [0, 1] };
  if (min > max) [min, max] = [max, min];
  if (min === max) {
    const pad = min === 0 ? 1 : Math.abs(min) * 0.1;
    min -= pad;
    max += pad;
  }
  const raw = (max - min) / Math.max(1, count);
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].map((f) => f * power).find((s) => s >= raw);
  const lo = Math.floor(min / step) * step;
  const hi = Math.ceil(max / step) * step;
  const ticks = [];
  // Rounding each tick to the step's precision keeps 0.30000000000000004 out of the labels.
  const digits = Math.max(0, -Math.floor(Math.log10(step)) + 1);
  for (let v = lo; v <= hi + step / 2; v += step) ticks.push(Number(v.toFixed(digits)));
  return { min: ticks[0], max: ticks[ticks.length - 1], step, ticks };
}

// Maps [d0, d1] onto [r0, r1]; a zero-width domain maps to the middle of the range.
export function linearScale([d0, d1], [r0, r1]) {
  if (d0 === d1) return () => (r0 + r1) / 2;
  const k = (r1 - r0) / (d1 - d0);
  return (v) => r0 + (v - d0) * k;
}

// Picks at most `max` evenly spread indexes out of n, always keeping the first and last,
// so axis labels never crowd on a narrow screen.
export function spreadIndexes(n, max) {
  if (n <= 0) return [];
  if (n <= max) return [...Array(n).keys()];
  if (max <= 1) return [n - 1];
  const out = new Set();
  for (let i = 0; i < max; i++) out.add(Math.round((i * (n - 1)) / (max - 1)));
  return [...out];
}
