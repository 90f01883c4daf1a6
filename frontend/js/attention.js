// The start page's counts of reminders per vehicle, apart from reminders.js so that the
// first page loads none of the reminders' words. Pure: no DOM.

// Open reminders that want attention, counted per vehicle: Map(vehicle_id -> {overdue,
// soon}). Vehicles with nothing soon or overdue are left out.
export function attentionByVehicle(reminders) {
  const counts = new Map();
  for (const r of reminders) {
    if (r.status !== 'overdue' && r.status !== 'soon') continue;
    const c = counts.get(r.vehicle_id) ?? { overdue: 0, soon: 0 };
    c[r.status] += 1;
    counts.set(r.vehicle_id, c);
  }
  return counts;
}
