// The API's messages in the user's language. The API speaks English in fixed phrases
// (docs/openapi.yaml); each known phrase has a text here, and an unknown one is shown as
// sent. Pure: the error box keeps the original beside it for a report to the admin.

// Phrases with a text of their own.
const PHRASES = {
  'invalid JSON body': 'apiError.invalidBody',
  'name is required': 'apiError.nameRequired',
  'fuel_id is required': 'apiError.fuelRequired',
  'vehicle_id and log_type are required': 'apiError.vehicleKindRequired',
  'invalid vehicle_id': 'apiError.invalidVehicle',
  'invalid vehicle ID': 'apiError.invalidVehicle',
  'vehicle not found': 'apiError.vehicleNotFound',
  '413 Request Entity Too Large': 'apiError.tooLarge',
  '404 page not found': 'apiError.notFound',
  'log not found': 'apiError.logNotFound',
  'log changed': 'apiError.logChanged',
  'vehicle changed': 'apiError.vehicleChanged',
  'vehicle has entries': 'apiError.vehicleHasEntries',
  'invalid log ID': 'apiError.invalidLog',
};

// The request's keys as the forms label them.
const FIELDS = {
  name: 'vehicle.name',
  manufacturer: 'vehicle.manufacturer',
  model: 'vehicle.model',
  plate: 'vehicle.plate',
  license_plate: 'vehicle.plate',
  purchase_date: 'vehicle.purchaseDate',
  description: 'vehicle.description',
  log_type: 'entry.kind',
  datetime: 'entry.datetime',
  unit: 'apiError.unit',
  note: 'entry.note',
  odometer: 'entry.odometer',
  cost: 'entry.cost',
  quantity: 'entry.quantity',
};

// The text for an API message, or null when it has none.
export function apiMessage(t, message) {
  const text = String(message ?? '').trim();
  if (PHRASES[text]) return t(PHRASES[text]);
  const tooLong = /^(\w+) too long$/.exec(text);
  if (tooLong && FIELDS[tooLong[1]]) return t('apiError.tooLong', { field: t(FIELDS[tooLong[1]]) });
  const invalid = /^invalid (odometer|cost|quantity)$/.exec(text);
  if (invalid) return t('apiError.invalidNumber', { field: t(FIELDS[invalid[1]]) });
  if (/^failed to /.test(text)) return t('apiError.storeFailed');
  return null;
}
