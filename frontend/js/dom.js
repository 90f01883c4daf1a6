// The app's only DOM builders. Text children become text nodes, never markup, so texts from
// the API (a vehicle named "<img onerror=...>") always show as the characters they are.

function build(el, attrs, children) {
  for (const [k, v] of Object.entries(attrs ?? {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k.startsWith('on') && typeof v === 'function') el.addEventListener(k.slice(2), v);
    else if (k === 'style')
      throw new Error('inline styles are not allowed'); // the CSP refuses them
    else if (k === 'value' || k === 'checked' || k === 'selected') el[k] = v;
    else el.setAttribute(k, v === true ? '' : String(v));
  }
  const nodes = children
    .flat(Infinity)
    .filter((c) => c !== null && c !== undefined && c !== false)
    .map((c) => (c instanceof Node ? c : String(c)));
  // In slices: spreading a very long list into one call overflows the stack.
  for (let i = 0; i < nodes.length; i += 4096) el.append(...nodes.slice(i, i + 4096));
  return el;
}

// h('li', {class: 'entry'}, h('span', {}, log.note))
export const h = (tag, attrs, ...children) => build(document.createElement(tag), attrs, children);

// The same for SVG elements.
export const s = (tag, attrs, ...children) => build(document.createElementNS('http://www.w3.org/2000/svg', tag), attrs, children);

// A figure with its unit ("17,10 kWh/100 km"): the two may wrap apart on a narrow card, the
// unit never within itself.
export function figure(text) {
  const at = String(text).indexOf(' ');
  if (at < 0) return text;
  return [h('span', { class: 'figure-number' }, text.slice(0, at)), ' ', h('span', { class: 'figure-unit' }, text.slice(at + 1))];
}

// An icon from the sprite in index.html.
export const icon = (name, cls = 'icon') => s('svg', { class: cls, 'aria-hidden': 'true', focusable: 'false' }, s('use', { href: `/static/icons/sprite.svg#${name}` }));

let idCounter = 0;
export const uid = (prefix = 'f') => `${prefix}-${++idCounter}`;
