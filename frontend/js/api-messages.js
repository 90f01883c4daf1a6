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
  'logbook is not empty': 'apiError.logbookNotEmpty',
  'invalid log_type': 'apiError.invalidKind',
  // The server's own refusals before any route, sent as plain status lines.
  '400 Bad Request': 'apiError.badRequest',
  '403 Forbidden': 'apiError.forbidden',
  '431 Request Header Fields Too Large': 'apiError.headersTooLarge',
  '500 Internal Server Error': 'apiError.serverError',
};

// What a restore refuses in a backup file, after the place it names ("logs[3].odometer:
// not a number"); the place is kept as written, it points into the file.
const BACKUP_FAULTS = {
  required: 'backupFault.required',
  'too long': 'backupFault.tooLong',
  'not a finite number': 'backupFault.notNumber',
  'not a number': 'backupFault.notNumber',
  'not a whole number': 'backupFault.notWhole',
  'beyond the limit': 'backupFault.beyondLimit',
  'not a text': 'backupFault.notText',
  'not a text or number': 'backupFault.notText',
  'not a list': 'backupFault.notList',
  'not an object': 'backupFault.notObject',
  'not a JSON object': 'backupFault.notObject',
  'used twice': 'backupFault.usedTwice',
  'name used twice': 'backupFault.nameTwice',
  'out of range': 'backupFault.outOfRange',
  'not a date': 'backupFault.notDate',
  'not a boolean or number': 'backupFault.notMarker',
  'not a valid setting': 'backupFault.notSetting',
  'names no vehicle': 'backupFault.noVehicle',
  'names no fuel': 'backupFault.noFuel',
  'not a Velumo backup': 'backupFault.notBackup',
  'unknown version': 'backupFault.unknownVersion',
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

// Members whose "invalid <member>" says the value is not valid: a refuel's markers and a
// reminder's members, as the forms label them.
const MEMBER_FIELDS = {
  full_tank: 'entry.fullTank',
  missed_before: 'entry.missedBefore',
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
  if (member && MEMBER_FIELDS[member[1]]) return t('apiError.invalidValue', { field: t(MEMBER_FIELDS[member[1]]) });
  if (/^failed to /.test(text)) return t('apiError.storeFailed');
  const backup = /^((?:backup|format|version|vehicles|fuels|logs|reminders|settings)(?:\[\d+\])?(?:\.(\w+))?): (.+)$/.exec(text);
  const fault = backup && (BACKUP_FAULTS[`${backup[2]} ${backup[3]}`] ?? BACKUP_FAULTS[backup[3]]);
  if (fault) return t('apiError.backupFault', { where: backup[1], fault: t(fault) });
  return null;
}
