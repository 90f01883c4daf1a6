// The only module that talks to the server. Every call returns the decoded reply or throws
// an ApiError: kind "http" with the API's own message, or kind "network" when no answer came.
// Reads take {signal} last: an aborted read rejects with the signal's reason (an
// "AbortError"), never with an ApiError, so nobody shows it as a failure. Writes take no
// signal: a request that may have stored something is never abandoned halfway.

export class ApiError extends Error {
  constructor(kind, status, message) {
    super(message);
    this.kind = kind;
    this.status = status;
  }
}

// A query's text: parameters in the order given, empty ones (undefined, null, '') left out.
// The data cache's keys are made the same way (data-cache.js).
export function queryText(params = {}) {
  const search = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v !== undefined && v !== null && v !== '') search.set(k, String(v));
  return search.toString();
}

function query(params) {
  const qs = queryText(params);
  return qs ? `?${qs}` : '';
}

// `rawBody`: a JSON text sent as it is; `raw`: the reply's text is the result, unparsed.
// `ifMatch`: the tag the change is meant for; `tagged`: resolves {data, etag} with the reply's ETag.
async function request(method, path, { params, body, rawBody, raw = false, ifMatch, tagged = false, signal } = {}) {
  let response;
  let text;
  const headers = body === undefined && rawBody === undefined ? { Accept: 'application/json' } : { Accept: 'application/json', 'Content-Type': 'application/json' };
  if (ifMatch) headers['If-Match'] = ifMatch;
  try {
    response = await fetch(path + query(params), {
      method,
      headers,
      body: rawBody ?? (body === undefined ? undefined : JSON.stringify(body)),
      signal,
    });
    text = await response.text();
  } catch (error) {
    if (signal?.aborted) throw error;
    throw new ApiError('network', 0, '');
  }
  signal?.throwIfAborted();
  let payload = null;
  try {
    payload = JSON.parse(text);
  } catch {
    // Plain-text answers (a 404 page, a 413 from the server) keep their text as the message.
  }
  if (!response.ok) {
    const message = (payload && typeof payload.error === 'string' && payload.error) || text.trim() || `${response.status}`;
    throw new ApiError('http', response.status, message);
  }
  if (raw) return text;
  if (payload === null) throw new ApiError('http', response.status, 'invalid reply');
  if (tagged) return { data: payload.data, etag: response.headers.get('ETag') ?? '' };
  return payload;
}

const data = (reply) => reply.data;

const vehiclePath = (id) => `/api/vehicles/${encodeURIComponent(id)}`;
const logPath = (id) => `/api/logs/${encodeURIComponent(id)}`;

// Vehicle filters: name, manufacturer, model, license_plate, year, fuel_id; paging: limit, offset.
export const listFuels = ({ signal } = {}) => request('GET', '/api/fuels', { signal }).then(data);
export const listVehicles = (params, { signal } = {}) => request('GET', '/api/vehicles', { params, signal });
export const getVehicle = (id, { signal } = {}) => request('GET', `/api/vehicles/${encodeURIComponent(id)}`, { signal }).then(data);
export const createVehicle = (body) => request('POST', '/api/vehicles', { body }).then(data);
// Corrections. Reads resolve {data, etag}; a change sent with the etag it was read with
// fails with 412 when someone changed it meanwhile, and without one the last write wins.
export const getVehicleTagged = (id, { signal } = {}) => request('GET', vehiclePath(id), { tagged: true, signal });
export const updateVehicle = (id, body, { etag } = {}) => request('PUT', vehiclePath(id), { body, ifMatch: etag }).then(data);
// Resolves {vehicle, entries_removed}; a vehicle with entries goes only withEntries.
export const deleteVehicle = (id, { withEntries = false, etag } = {}) =>
  request('DELETE', vehiclePath(id), { params: { with_entries: withEntries ? 'true' : undefined }, ifMatch: etag }).then(data);
export const getLog = (id, { signal } = {}) => request('GET', logPath(id), { tagged: true, signal });
export const updateLog = (id, body, { etag } = {}) => request('PUT', logPath(id), { body, ifMatch: etag, tagged: true });
// Resolves the removed entry, so that it can be put back.
export const deleteLog = (id, { etag } = {}) => request('DELETE', logPath(id), { ifMatch: etag }).then(data);
// Bounds: date_from, date_to (texts compared with the stored entry times).
// The logbook's currency and default units.
export const getSettings = ({ signal } = {}) => request('GET', '/api/settings', { signal }).then(data);
export const putSettings = (body) => request('PUT', '/api/settings', { body }).then(data);
export const getConsumption = (id, bounds, { signal } = {}) => request('GET', `/api/vehicles/${encodeURIComponent(id)}/consumption`, { params: bounds, signal }).then(data);
// Full-to-full consumption per fill, distance, costs and prices of a period, in one read.
export const getStatistics = (id, bounds, { signal } = {}) => request('GET', `/api/vehicles/${encodeURIComponent(id)}/statistics`, { params: bounds, signal }).then(data);
// The start page's cards: the filters and paging of listVehicles.
export const listVehicleSummaries = (params, { signal } = {}) => request('GET', '/api/vehicle-summaries', { params, signal });
// Filters: vehicle_id, log_type, date_from, date_to; paging: limit, offset. Listed by entry
// time, newest first: the server's default, creation order, puts a late-recorded or
// imported refuel above newer ones.
export const listLogs = (params, { signal } = {}) => request('GET', '/api/logs', { params: { sort: 'datetime', ...params }, signal });
// Every member a string, as the API reads them.
export const createLog = (body) => request('POST', '/api/logs', { body }).then(data);

// Reminders. Filters: vehicle_id, status (overdue, soon, ok, done, or open for the first
// two and ok); paging: limit, offset. Each carries its computed status and predicted_date.
const reminderPath = (id) => `/api/reminders/${encodeURIComponent(id)}`;
export const listReminders = (params, { signal } = {}) => request('GET', '/api/reminders', { params, signal });
export const getReminder = (id, { signal } = {}) => request('GET', reminderPath(id), { signal }).then(data);
export const createReminder = (body) => request('POST', '/api/reminders', { body }).then(data);
export const updateReminder = (id, body) => request('PUT', reminderPath(id), { body }).then(data);
export const deleteReminder = (id) => request('DELETE', reminderPath(id));
// Records the entry the reminder stands for and moves it on, in one go: resolves {log, reminder}.
export const markReminderDone = (id, body) => request('POST', `${reminderPath(id)}/done`, { body }).then(data);
// The calendar feed a phone subscribes to (not fetched by the app): all vehicles or one.
export const calendarAddress = (origin, vehicleId) => `${origin}/api/reminders.ics${query({ vehicle_id: vehicleId })}`;

// The whole logbook as the server writes it (its text, kept byte for byte), and the
// restore of such a text into an empty logbook ({fuels, vehicles, logs}: the counts).
export const getBackup = () => request('GET', '/api/backup', { raw: true });
export const restoreBackup = (text) => request('POST', '/api/backup', { rawBody: text }).then(data);

// A signal for each load of one part of a page: starting the next load aborts the one
// before (a filter changed while the last answer was on its way), and the page's own
// signal aborts them all.
//   const nextLoad = newestOnly(ctx.signal);
//   async function load() { const signal = nextLoad(); ... listLogs(query, { signal }) ... }
export function newestOnly(parent) {
  let last = null;
  return () => {
    last?.abort();
    last = new AbortController();
    return AbortSignal.any([parent, last.signal]);
  };
}
