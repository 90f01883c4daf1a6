// Two small SVG charts drawn for this app (a line chart and stacked bars), each with its
// figures as a table for screen readers and for anyone who prefers numbers. Written by hand
// to keep the front end free of dependencies; the arithmetic lives in scale.js.
import { h, s, uid } from './dom.js';
import { fitLabels, linearScale, niceTicks } from './scale.js';

const HEIGHT = 230;
const PAD = { top: 24, right: 12, bottom: 28, left: 44 };
// What one character of an 11 px tick label takes, a little more than a digit needs.
const CHAR_WIDTH = 6.5;

// role "group": the chart holds focusable points, which an image may not.
function frame(width, titleId, descId) {
  return s('svg', {
    class: 'chart-svg',
    width,
    height: HEIGHT,
    viewBox: `0 0 ${width} ${HEIGHT}`,
    role: 'group',
    'aria-labelledby': titleId,
    'aria-describedby': descId,
  });
}

// Grid lines with their figures, and the unit above them ("L/100 km", "€").
function yAxis(svg, ticks, y, width, label, unit) {
  for (const v of ticks.ticks) {
    const py = y(v);
    svg.append(
      s('line', { class: 'grid', x1: PAD.left, x2: width - PAD.right, y1: py, y2: py }),
      s('text', { class: 'tick', x: PAD.left - 6, y: py, 'text-anchor': 'end', 'dominant-baseline': 'middle' }, label(v)),
    );
  }
  svg.append(s('text', { class: 'tick axis-unit', x: 0, y: 10 }, unit));
}

// Date (or period) labels under the axis, as many as fit without touching.
function xLabels(svg, items, width) {
  const labels = items.map(({ x, text }) => ({ x, width: text.length * CHAR_WIDTH }));
  for (const { index, x0 } of fitLabels(labels, [PAD.left, width - PAD.right])) {
    svg.append(s('text', { class: 'tick', x: x0, y: HEIGHT - 8, 'text-anchor': 'start' }, items[index].text));
  }
}

// Every point or bar takes focus and a tap, and names its figure in the line above the
// plot. One of them is in the tab order (the newest); the arrow keys walk the others, so a
// chart of a hundred refuels is one tab stop.
function readable(svg, width, marks) {
  const readout = s('text', { class: 'readout', x: width - PAD.right, y: 10, 'text-anchor': 'end' });
  svg.append(readout);
  const show = (i) => {
    readout.textContent = marks[i].text;
    marks.forEach((m, j) => m.el.classList.toggle('active', i === j));
  };
  marks.forEach((m, i) => {
    m.el.setAttribute('tabindex', i === marks.length - 1 ? '0' : '-1');
    m.el.setAttribute('role', 'img');
    m.el.setAttribute('aria-label', m.text);
    m.el.addEventListener('focus', () => show(i));
    m.el.addEventListener('click', () => m.el.focus());
  });
  svg.addEventListener('keydown', (event) => {
    const at = marks.findIndex((m) => m.el === document.activeElement);
    if (at < 0) return;
    const to = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: marks.length - 1 }[event.key];
    if (to === undefined || to < 0 || to >= marks.length) return;
    event.preventDefault();
    marks[at].el.setAttribute('tabindex', '-1');
    marks[to].el.setAttribute('tabindex', '0');
    marks[to].el.focus();
  });
}

// A figure over time. points: [{x (ms), value (as plotted), stored (as the API gives it,
// for the texts), unit, datetime}], oldest first. label(point) names a point's figure; the
// y axis shows `digits` decimals in `unit`; average, if given, is drawn dashed at its value
// (as plotted): the figure the chart's caption names. The axis spans the points, the
// average and `cover`, the caption's other figures (its lowest and highest, which points
// merged by day may not reach).
export function lineChart({ points, width, fmt, titleId, descId, label = (p) => fmt.consumption(p.stored ?? p.value, p.unit), digits = 1, unit, average = null, cover = [] }) {
  const svg = frame(width, titleId, descId);
  const values = [...points.map((p) => p.value), ...cover, average].filter((v) => v !== null && Number.isFinite(v));
  const ticks = niceTicks(Math.min(...values) * 0.9, Math.max(...values) * 1.05, 4);
  const y = linearScale([ticks.min, ticks.max], [HEIGHT - PAD.bottom, PAD.top]);
  const xs = points.map((p) => p.x);
  const x = linearScale([Math.min(...xs), Math.max(...xs)], [PAD.left + 8, width - PAD.right - 8]);
  yAxis(svg, ticks, y, width, (v) => fmt.number(v, digits), unit);
  xLabels(
    svg,
    points.map((p) => ({ x: x(p.x), text: fmt.date(p.datetime) })),
    width,
  );
  if (average !== null && Number.isFinite(average)) svg.append(s('line', { class: 'avg-line', x1: PAD.left, x2: width - PAD.right, y1: y(average), y2: y(average) }));
  const path = points.map((p, i) => `${i ? 'L' : 'M'}${x(p.x).toFixed(1)},${y(p.value).toFixed(1)}`).join('');
  svg.append(
    s('path', { class: 'area', d: `${path}L${x(points.at(-1).x).toFixed(1)},${HEIGHT - PAD.bottom}L${x(points[0].x).toFixed(1)},${HEIGHT - PAD.bottom}Z` }),
    s('path', { class: 'line', d: path }),
  );
  const marks = points.map((p) => {
    // A wide, invisible target around the small dot makes it easy to hit on a phone.
    const el = s('g', { class: 'mark' }, s('circle', { class: 'hit', cx: x(p.x), cy: y(p.value), r: 12 }), s('circle', { class: 'point', cx: x(p.x), cy: y(p.value), r: 3.5 }));
    svg.append(el);
    return { el, text: `${fmt.date(p.datetime)}: ${label(p)}` };
  });
  readable(svg, width, marks);
  return svg;
}

// Costs per period stacked by kind. months: [{y, mo, kinds: {kind: cost}, total}], one per
// bar, every one of them drawn (narrower when many) so that the bars cover the range the
// caption names; label(m) and longLabel(m) name a bar on the axis and in its readout.
export function barChart({ months, kinds, width, fmt, label, longLabel, titleId, descId, unit }) {
  const svg = frame(width, titleId, descId);
  const ticks = niceTicks(0, Math.max(...months.map((m) => m.total), 1), 4);
  const y = linearScale([0, ticks.max], [HEIGHT - PAD.bottom, PAD.top]);
  yAxis(svg, ticks, y, width, (v) => fmt.number(v, 0), unit);
  const slot = (width - PAD.left - PAD.right) / months.length;
  const barWidth = Math.max(1, Math.min(36, slot * 0.62));
  const centre = (i) => PAD.left + slot * (i + 0.5);
  const marks = months.map((m, i) => {
    const cx = centre(i);
    // The whole column takes the tap, not just the bar, which may be a sliver.
    const el = s(
      'g',
      { class: 'bar-slot', 'data-period': longLabel(m) },
      s('rect', { class: 'hit', x: cx - slot / 2, y: PAD.top, width: slot, height: HEIGHT - PAD.top - PAD.bottom }),
    );
    let base = 0;
    for (const kind of kinds) {
      const v = m.kinds[kind] ?? 0;
      if (v <= 0) continue;
      const top = y(base + v);
      el.append(s('rect', { class: `bar kind-${kind}`, x: cx - barWidth / 2, y: top, width: barWidth, height: Math.max(1, y(base) - top), rx: Math.min(2, barWidth / 2) }));
      base += v;
    }
    svg.append(el);
    return { el, text: `${longLabel(m)}: ${fmt.sum(m.total)}` };
  });
  xLabels(
    svg,
    months.map((m, i) => ({ x: centre(i), text: label(m) })),
    width,
  );
  readable(svg, width, marks);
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
