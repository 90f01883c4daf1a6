// The only module that talks to the server. Every call returns the decoded reply or throws
// an ApiError: kind "http" with the API's own message, or kind "network" when no answer came.

export class ApiError extends Error {
  constructor(kind, status, message) {
    super(message);
    this.kind = kind;
    this.status = status;
  }
}

function query(params = {}) {
  const search = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v !== undefined && v !== null && v !== '') search.set(k, String(v));
  const qs = search.toString();
  return qs ? `?${qs}` : '';
}

async function request(method, path, params, body) {
  let response;
  let text;
  try {
    response = await fetch(path + query(params), {
      method,
      headers: body === undefined ? { Accept: 'application/json' } : { Accept: 'application/json', 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    text = await response.text();
  } catch {
    throw new ApiError('network', 0, '');
  }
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
  if (payload === null) throw new ApiError('http', response.status, 'invalid reply');
  return payload;
}

// Vehicle filters: name, manufacturer, model, license_plate, year, fuel_id; paging: limit, offset.
export const listFuels = () => request('GET', '/api/fuels').then((r) => r.data);
export const listVehicles = (params) => request('GET', '/api/vehicles', params);
export const getVehicle = (id) => request('GET', `/api/vehicles/${encodeURIComponent(id)}`).then((r) => r.data);
export const createVehicle = (body) => request('POST', '/api/vehicles', undefined, body).then((r) => r.data);
// Bounds: date_from, date_to (texts compared with the stored entry times).
export const getConsumption = (id, bounds) => request('GET', `/api/vehicles/${encodeURIComponent(id)}/consumption`, bounds).then((r) => r.data);
// Filters: vehicle_id, log_type, date_from, date_to; paging: limit, offset.
export const listLogs = (params) => request('GET', '/api/logs', params);
// Every member a string, as the API reads them.
export const createLog = (body) => request('POST', '/api/logs', undefined, body).then((r) => r.data);
