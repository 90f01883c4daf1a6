// Hash routes: "#/vehicles/3?period=year" <-> {parts: ['vehicles', '3'], query: {period: 'year'}}.
// All view state lives here, so reload, back and shared links show the same screen.

export function parseHash(hash) {
  const text = String(hash ?? '').replace(/^#\/?/, '');
  const [path, search = ''] = text.split(/\?(.*)/s);
  const parts = path.split('/').filter(Boolean).map(decodeURIComponent);
  const query = {};
  for (const [k, v] of new URLSearchParams(search)) if (v !== '' && !(k in query)) query[k] = v;
  return { parts, query };
}

// Builds a hash; empty and absent query values are left out.
export function formatHash(parts, query = {}) {
  const path = parts.map((p) => encodeURIComponent(String(p))).join('/');
  const search = new URLSearchParams();
  for (const [k, v] of Object.entries(query)) if (v !== undefined && v !== null && v !== '') search.set(k, String(v));
  const qs = search.toString();
  return `#/${path}${qs ? `?${qs}` : ''}`;
}

// Calls onRoute with the parsed route now ({first: true}) and on every hash change.
export function startRouter(onRoute) {
  window.addEventListener('hashchange', () => onRoute(parseHash(window.location.hash), { first: false }));
  onRoute(parseHash(window.location.hash), { first: true });
}

export function navigate(parts, query) {
  window.location.hash = formatHash(parts, query);
}

// Records a view's new filters in the address without a re-render or a history entry.
export function replaceQuery(parts, query) {
  window.history.replaceState(null, '', formatHash(parts, query));
}
