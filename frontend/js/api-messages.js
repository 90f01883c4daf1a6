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
  'title is required': 'apiError.titleRequired',
  'vehicle_id is required': 'apiError.vehicleKindRequired',
  'due_date or due_odometer is required': 'apiError.dueRequired',
  'reminder not found': 'apiError.reminderNotFound',
  'invalid reminder ID': 'apiError.invalidReminder',
  'reminder is closed': 'apiError.reminderClosed',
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
  title: 'reminderForm.name',
};

// A reminder's members as its form labels them; "invalid <member>" names one of these.
const REMINDER_FIELDS = {
  title: 'reminderForm.name',
  note: 'reminderForm.note',
  due_date: 'reminderForm.dueDate',
  due_odometer: 'reminderForm.dueReading',
  repeat_months: 'reminderForm.repeatMonths',
  repeat_km: 'reminderForm.repeatKm',
  soon_days: 'reminderForm.soonDays',
  soon_km: 'reminderForm.soonKm',
};

// The request's member a refusal is about ("invalid due_date", "title is required"), so that
// a form can show it at that field; null when it names none.
export function apiField(message) {
  const text = String(message ?? '').trim();
  if (text === 'due_date or due_odometer is required') return 'due_date';
  const m = /^(?:invalid (\w+)|(\w+) is required|(\w+) too long)$/.exec(text);
  return m ? (m[1] ?? m[2] ?? m[3]) : null;
}

// The text for an API message, or null when it has none.
export function apiMessage(t, message) {
  const text = String(message ?? '').trim();
  if (PHRASES[text]) return t(PHRASES[text]);
  const tooLong = /^(\w+) too long$/.exec(text);
  if (tooLong && FIELDS[tooLong[1]]) return t('apiError.tooLong', { field: t(FIELDS[tooLong[1]]) });
  const invalid = /^invalid (odometer|cost|quantity)$/.exec(text);
  if (invalid) return t('apiError.invalidNumber', { field: t(FIELDS[invalid[1]]) });
  const member = /^invalid (\w+)$/.exec(text);
  if (member && REMINDER_FIELDS[member[1]]) return t('apiError.invalidValue', { field: t(REMINDER_FIELDS[member[1]]) });
  if (/^failed to /.test(text)) return t('apiError.storeFailed');
  return null;
}
