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

// Which axis labels to draw so that none overlaps another. labels: [{x, width}], x the
// centre each label wants, in axis order; [left, right]: the room on the axis. A label
// is moved inwards to stay inside the room. The most labels that fit evenly spread, the
// oldest and the newest always among them (the newest alone when two do not fit), each
// `gap` from its neighbours. Returns [{index, x0}] with x0 the left edge of each label.
export function fitLabels(labels, [left, right], gap = 8) {
  const n = labels.length;
  if (n === 0) return [];
  const box = (i) => {
    const x0 = Math.max(left, Math.min(right - labels[i].width, labels[i].x - labels[i].width / 2));
    return { index: i, x0, x1: x0 + labels[i].width };
  };
  const widest = Math.max(...labels.map((l) => l.width));
  for (let k = Math.min(n, Math.floor((right - left + gap) / (widest + gap)) + 1); k >= 2; k--) {
    const picked = [...new Set(Array.from({ length: k }, (_, j) => Math.round((j * (n - 1)) / (k - 1))))].map(box);
    if (picked.every((b, j) => j === 0 || b.x0 >= picked[j - 1].x1 + gap)) return picked.map(({ index, x0 }) => ({ index, x0 }));
  }
  const last = box(n - 1);
  return [{ index: last.index, x0: last.x0 }];
}

// The mean of points' values weighted by their `weight` (1 when missing). For
// consumption weighted by distance this is the fuel over the distance, the figure a
// logbook's headline gives, not the plain mean of the refuels' figures.
export function weightedMean(points) {
  let sum = 0;
  let weights = 0;
  for (const p of points) {
    const w = p.weight > 0 ? p.weight : 1;
    sum += p.value * w;
    weights += w;
  }
  return weights > 0 ? sum / weights : null;
}

// Points that share a day ({day, x, value, weight}, in time order) as one point: their
// weighted mean at their mean time, with `count` and the summed weight. A split fill or two
// fills on one trip would otherwise stand as a vertical wall on an axis of years.
export function mergeByDay(points) {
  const out = [];
  let group = [];
  const flush = () => {
    if (group.length === 0) return;
    const weight = group.reduce((s, p) => s + (p.weight > 0 ? p.weight : 1), 0);
    out.push({
      ...group.at(-1),
      x: group.reduce((s, p) => s + p.x, 0) / group.length,
      value: weightedMean(group),
      weight,
      count: group.length,
    });
    group = [];
  };
  for (const p of points) {
    if (group.length > 0 && group[0].day !== p.day) flush();
    group.push(p);
  }
  flush();
  return out;
}
