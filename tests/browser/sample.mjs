// Sample data: four years of a family van's refuels, services and a repair, plus two more
// vehicles, recorded through the API as the app would. Fixed dates and a fixed pseudo-random
// sequence, so screenshots come out the same every time.
import { post } from './harness.mjs';

function random(seed) {
  let x = seed;
  return () => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x / 2147483648;
  };
}

const pad = (n) => String(n).padStart(2, '0');
const stamp = (d) => `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:00`;

export async function seedSample(base) {
  const van = await post(base, '/api/vehicles', {
    name: 'Familienbus',
    manufacturer: 'VW',
    model: 'T6 Multivan',
    year: 2019,
    plate: 'B-VW 1234',
    fuel_id: 0,
    power_kw: '110',
    weight: '2100',
    purchase_date: '2019-06-14',
    current_odometer: '41250',
    description: 'Sommerreifen im Keller, Winterreifen montiert am 28.10.',
  });
  const zoe = await post(base, '/api/vehicles', { name: 'Stadtflitzer', manufacturer: 'Renault', model: 'Zoe', year: 2021, plate: 'B-EV 42E', fuel_id: 4, power_kw: '100' });
  await post(base, '/api/vehicles', { name: 'Motorrad', manufacturer: 'Honda', model: 'CB500F', year: 2017, plate: 'B-MC 77', fuel_id: 1, power_kw: '35' });

  const rnd = random(7);
  let odometer = 41250;
  const day = new Date(Date.UTC(2023, 0, 4, 17, 40));
  const entries = [];
  while (day < Date.UTC(2026, 11, 10)) {
    const distance = 520 + Math.round(rnd() * 260);
    odometer += distance;
    const month = day.getUTCMonth();
    const winter = month < 2 || month > 9 ? 0.8 : 0;
    const per100 = 6.7 + winter + rnd() * 0.9;
    const litres = Math.round(distance * per100) / 100;
    const price = 1.63 + rnd() * 0.2;
    entries.push({ log_type: 'tankung', fuel_id: '0', odometer: String(odometer), quantity: litres.toFixed(2), cost: (litres * price).toFixed(2), datetime: stamp(day) });
    // Now and then a second fill on the same day, after a short trip (a jerrycan, a trailer).
    if (entries.length % 23 === 11) {
      odometer += 35;
      day.setUTCMinutes(day.getUTCMinutes() + 50);
      entries.push({ log_type: 'tankung', fuel_id: '0', odometer: String(odometer), quantity: '2.80', cost: (2.8 * price).toFixed(2), datetime: stamp(day) });
    }
    day.setUTCDate(day.getUTCDate() + 17 + Math.round(rnd() * 12));
    day.setUTCHours(7 + Math.round(rnd() * 12), Math.round(rnd() * 59));
  }
  // Services and notes at the odometer reading of their day, between the refuels around them.
  const readingAt = (datetime) => {
    const after = entries.findIndex((e) => e.datetime > datetime);
    const a = entries[after - 1];
    const b = entries[after];
    const ms = (text) => Date.parse(text.replace(' ', 'T') + 'Z');
    const share = (ms(datetime) - ms(a.datetime)) / (ms(b.datetime) - ms(a.datetime));
    return String(Math.round(Number(a.odometer) + share * (Number(b.odometer) - Number(a.odometer))));
  };
  const others = [
    { log_type: 'wartung', cost: '342.00', datetime: '2023-05-09 09:00:00', note: 'Inspektion' },
    { log_type: 'reparatur', cost: '118.40', datetime: '2023-11-02 16:20:00', note: 'Batterie getauscht' },
    { log_type: 'wartung', cost: '365.00', datetime: '2024-04-17 08:30:00', note: 'Inspektion mit Ölwechsel' },
    { log_type: 'wartung', cost: '74.90', datetime: '2024-10-24 10:00:00', note: 'Reifenwechsel auf Winterreifen' },
    { log_type: 'wartung', cost: '371.50', datetime: '2025-03-28 08:00:00', note: 'Inspektion' },
    { log_type: 'wartung', cost: '389.00', datetime: '2026-03-12 08:15:00', note: 'Inspektion mit Ölwechsel, Luftfilter' },
    { log_type: 'reparatur', cost: '264.50', datetime: '2026-07-21 14:30:00', note: 'Bremsbeläge vorne erneuert' },
    { log_type: 'wartung', cost: '79.90', datetime: '2026-10-28 10:00:00', note: 'Reifenwechsel auf Winterreifen' },
    { log_type: 'notiz', datetime: '2026-11-14 19:05:00', note: 'Kleiner Steinschlag in der Frontscheibe, beobachten' },
  ];
  for (const e of others) entries.push({ ...e, odometer: readingAt(e.datetime) });
  entries.sort((a, b) => a.datetime.localeCompare(b.datetime));
  for (const e of entries) await post(base, '/api/logs', { vehicle_id: String(van.id), ...e });

  let kwh = 18400;
  for (let i = 0; i < 8; i++) {
    kwh += 180 + Math.round(rnd() * 80);
    const amount = (kwh % 7) + 26 + rnd() * 8;
    await post(base, '/api/logs', {
      vehicle_id: String(zoe.id),
      log_type: 'tankung',
      fuel_id: '4',
      odometer: String(kwh),
      quantity: amount.toFixed(1),
      cost: (amount * 0.39).toFixed(2),
      datetime: `2026-${pad(4 + i)}-${pad(3 + i * 2)} 18:30:00`,
    });
  }
  return { van, zoe };
}
