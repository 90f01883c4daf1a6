// Hash routes: "#/vehicles/3?period=year" <-> {parts: ['vehicles', '3'], query: {period: 'year'}}.
// All view state lives here, so reload, back and shared links show the same screen.

// An address with a broken escape ("#/%") parses as {parts: null}: no screen matches it.
export function parseHash(hash) {
  const text = String(hash ?? '').replace(/^#\/?/, '');
  const [path, search = ''] = text.split(/\?(.*)/s);
  const query = {};
  for (const [k, v] of new URLSearchParams(search)) if (v !== '' && !(k in query)) query[k] = v;
  let parts;
  try {
    parts = path.split('/').filter(Boolean).map(decodeURIComponent);
  } catch {
    parts = null;
  }
  return { parts, query };
}

// Ids in addresses are whole numbers written in digits: "1%2Fconsumption" or "1e3" is no id,
// so it never reaches an API path.
const ID = /^[0-9]{1,15}$/;

// The screen a route shows: {screen, id?}; 'notFound' for every address the app does not have.
export function matchRoute({ parts }) {
  if (!parts) return { screen: 'notFound' };
  const [a = 'vehicles', b, ...rest] = parts;
  // "#/vehicles/3/edit", "#/logs/7/edit": the form filled in with what is stored.
  if (rest.length === 1 && rest[0] === 'edit' && ID.test(b)) {
    if (a === 'vehicles') return { screen: 'vehicleForm', id: b };
    if (a === 'logs') return { screen: 'entryForm', id: b };
    if (a === 'reminders') return { screen: 'reminderForm', id: b };
  }
  // "#/reminders/4/done": the entry form filled in from the reminder, saved as its Done.
  if (rest.length === 1 && rest[0] === 'done' && a === 'reminders' && ID.test(b)) return { screen: 'reminderDone', id: b };
  if (rest.length > 0) return { screen: 'notFound' };
  if (a === 'vehicles' && b === undefined) return { screen: 'vehicles' };
  if (a === 'vehicles' && b === 'new') return { screen: 'vehicleForm' };
  if (a === 'vehicles' && ID.test(b)) return { screen: 'vehicle', id: b };
  if (a === 'logs' && b === undefined) return { screen: 'logs' };
  if (a === 'logs' && b === 'new') return { screen: 'entryForm' };
  if (a === 'reminders' && b === 'new') return { screen: 'reminderForm' };
  if (a === 'import' && b === undefined) return { screen: 'import' };
  if (a === 'settings' && b === undefined) return { screen: 'settings' };
  return { screen: 'notFound' };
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
