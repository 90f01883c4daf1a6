// Two small SVG charts drawn for this app (a line chart and stacked bars), each with its
// figures as a table for screen readers and for anyone who prefers numbers. Written by hand
// to keep the front end free of dependencies; the arithmetic lives in scale.js.
import { h, s, uid } from './dom.js';
import { linearScale, niceTicks, spreadIndexes } from './scale.js';

const HEIGHT = 220;
const PAD = { top: 14, right: 12, bottom: 28, left: 44 };

function frame(width, titleId, descId) {
  return s('svg', {
    class: 'chart-svg',
    width,
    height: HEIGHT,
    viewBox: `0 0 ${width} ${HEIGHT}`,
    role: 'img',
    'aria-labelledby': titleId,
    'aria-describedby': descId,
  });
}

function yAxis(svg, ticks, y, width, label) {
  for (const v of ticks.ticks) {
    const py = y(v);
    svg.append(
      s('line', { class: 'grid', x1: PAD.left, x2: width - PAD.right, y1: py, y2: py }),
      s('text', { class: 'tick', x: PAD.left - 6, y: py, 'text-anchor': 'end', 'dominant-baseline': 'middle' }, label(v)),
    );
  }
}

// Consumption per refuel over time. points: [{x (ms), value (as plotted), stored (as the
// API gives it, for the texts), unit, datetime}], oldest first.
// label(point) names a point's figure; the y axis shows `digits` decimals.
export function lineChart({ points, width, fmt, titleId, descId, label = (p) => fmt.consumption(p.stored ?? p.value, p.unit), digits = 1 }) {
  const svg = frame(width, titleId, descId);
  const values = points.map((p) => p.value);
  const ticks = niceTicks(Math.min(...values) * 0.9, Math.max(...values) * 1.05, 4);
  const y = linearScale([ticks.min, ticks.max], [HEIGHT - PAD.bottom, PAD.top]);
  const xs = points.map((p) => p.x);
  const x = linearScale([Math.min(...xs), Math.max(...xs)], [PAD.left + 8, width - PAD.right - 8]);
  yAxis(svg, ticks, y, width, (v) => fmt.number(v, digits));

  const labelCount = Math.max(2, Math.floor((width - PAD.left) / 90));
  const labelled = spreadIndexes(points.length, labelCount);
  for (const i of labelled) {
    // The outer labels align inwards so they never run past the edges.
    const anchor = labelled.length > 1 && i === 0 ? 'start' : labelled.length > 1 && i === points.length - 1 ? 'end' : 'middle';
    const px = anchor === 'start' ? PAD.left : anchor === 'end' ? width - PAD.right : x(points[i].x);
    svg.append(s('text', { class: 'tick', x: px, y: HEIGHT - 8, 'text-anchor': anchor }, fmt.date(points[i].datetime)));
  }
  const avg = values.reduce((a, b) => a + b, 0) / values.length;
  svg.append(s('line', { class: 'avg-line', x1: PAD.left, x2: width - PAD.right, y1: y(avg), y2: y(avg) }));
  const path = points.map((p, i) => `${i ? 'L' : 'M'}${x(p.x).toFixed(1)},${y(p.value).toFixed(1)}`).join('');
  svg.append(
    s('path', { class: 'area', d: `${path}L${x(points.at(-1).x).toFixed(1)},${HEIGHT - PAD.bottom}L${x(points[0].x).toFixed(1)},${HEIGHT - PAD.bottom}Z` }),
    s('path', { class: 'line', d: path }),
  );
  for (const p of points) {
    svg.append(s('circle', { class: 'point', cx: x(p.x), cy: y(p.value), r: 3.5 }, s('title', {}, `${fmt.dateTime(p.datetime)}: ${label(p)}`)));
  }
  return svg;
}

// Costs per period stacked by kind. months: [{y, mo, kinds: {kind: cost}, total}], one per
// bar; label(m) and longLabel(m) name a bar on the axis and in its tooltip.
export function barChart({ months, kinds, width, fmt, label, longLabel, titleId, descId }) {
  const svg = frame(width, titleId, descId);
  const fit = Math.max(3, Math.floor((width - PAD.left - PAD.right) / 22));
  const shown = months.slice(-fit);
  const ticks = niceTicks(0, Math.max(...shown.map((m) => m.total), 1), 4);
  const y = linearScale([0, ticks.max], [HEIGHT - PAD.bottom, PAD.top]);
  yAxis(svg, ticks, y, width, (v) => fmt.number(v, 0));
  const slot = (width - PAD.left - PAD.right) / shown.length;
  const barWidth = Math.max(4, Math.min(36, slot * 0.62));
  const labelEvery = new Set(spreadIndexes(shown.length, Math.max(2, Math.floor((width - PAD.left) / 56))));
  shown.forEach((m, i) => {
    const cx = PAD.left + slot * (i + 0.5);
    let base = 0;
    for (const kind of kinds) {
      const v = m.kinds[kind] ?? 0;
      if (v <= 0) continue;
      const top = y(base + v);
      svg.append(
        s(
          'rect',
          { class: `bar kind-${kind}`, x: cx - barWidth / 2, y: top, width: barWidth, height: Math.max(1, y(base) - top), rx: 2 },
          s('title', {}, `${longLabel(m)}: ${fmt.sum(v)}`),
        ),
      );
      base += v;
    }
    if (labelEvery.has(i)) svg.append(s('text', { class: 'tick', x: cx, y: HEIGHT - 8, 'text-anchor': 'middle' }, label(m)));
  });
  return svg;
}

// A titled chart that redraws at the width it gets, with its table underneath, until signal
// aborts. draw(width) returns the SVG; table() the text alternative, built when the table is
// first opened (most visits never open it). note: a line under the summary, or null.
export function chartCard({ title, summary, note, draw, table, tableLabel, legend, signal }) {
  const titleId = uid('chart');
  const descId = `${titleId}-d`;
  const holder = h('div', { class: 'chart-holder' });
  let lastWidth = 0;
  const redraw = () => {
    const width = Math.floor(holder.clientWidth);
    if (width <= 0 || width === lastWidth) return;
    lastWidth = width;
    holder.replaceChildren(draw(width, titleId, descId));
  };
  const observer = new ResizeObserver(redraw);
  observer.observe(holder);
  signal.addEventListener('abort', () => observer.disconnect());
  const details = h('details', { class: 'chart-table' }, h('summary', {}, tableLabel));
  details.addEventListener('toggle', () => {
    if (details.open && details.children.length === 1) details.append(table());
  });
  return h(
    'section',
    { class: 'card chart-card' },
    h('h3', { id: titleId }, title),
    h('p', { id: descId, class: 'muted small' }, summary),
    note ? h('p', { class: 'muted small chart-note' }, note) : null,
    legend ?? null,
    holder,
    details,
  );
}
