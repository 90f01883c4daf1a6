// The real server against docs/openapi.yaml: the README tour's requests and every error
// case of the endpoints, the router and the middleware, each reply checked for status,
// headers and body against the description, and each case pinned to the status and
// message it is meant to reach.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import ICAL from 'ical.js';
import { loadDescription } from './description.mjs';
import { readmeTour } from './readme.mjs';
import { startServer } from './server.mjs';

const description = loadDescription();

const FRONTEND = {
  'index.html': '<!doctype html><title>Velumo contract test</title>\n',
  'app.css': 'body { color: #123456; }\n',
  'sub/index.html': '<p>sub index</p>\n',
  'manifest.webmanifest': '{"name":"Velumo"}\n',
  'icon.svg': '<svg xmlns="http://www.w3.org/2000/svg"/>\n',
  'sw.js': 'self.addEventListener("fetch", () => {});\n',
  'empty/.keep': '',
};

// Sends one request, checks the reply against the description and the expected status
// (and error message, for JSON errors), and returns it.
async function expectReply(server, { method = 'GET', path, body, headers }, status, error) {
  const reply = await server.request({ method, path, body, headers });
  const where = `${method} ${path}${body === undefined ? '' : ' ' + body.slice(0, 120)}`;
  assert.deepEqual(description.check(method, path, reply), [], `${where}\n${reply.status} ${reply.body.slice(0, 300)}`);
  assert.equal(reply.status, status, `${where}: ${reply.body.slice(0, 300)}`);
  if (error !== undefined) assert.equal(JSON.parse(reply.body).error, error, where);
  return reply;
}

// Runs a table of [name, request, status, error] rows as subtests.
function cases(server, rows) {
  for (const [name, req, status, error] of rows) {
    test(name, () => expectReply(server(), req, status, error));
  }
}

function withServer() {
  const holder = {};
  before(async () => (holder.server = await startServer({ files: FRONTEND })));
  after(() => holder.server?.stop());
  return () => holder.server;
}

const post = (path, body) => ({ method: 'POST', path, body });

test('the examples list their members in the described order', () => {
  assert.deepEqual(description.exampleOrderProblems(), []);
});

describe('the README tour', () => {
  const server = withServer();
  const tour = readmeTour();
  test('has requests', () => assert.ok(tour.length > 0, 'no curl commands found in README.md'));
  for (const step of tour) {
    test(`${step.method} ${step.target}`, async () => {
      const reply = await server().request({ method: step.method, path: step.target, body: step.body });
      assert.deepEqual(description.check(step.method, step.target, reply), [], reply.body);
      assert.ok(reply.status === 200 || reply.status === 201, `${reply.status} ${reply.body}`);
    });
  }
});

describe('vehicles and fuels', () => {
  const server = withServer();
  before(async () => {
    await expectReply(server(), post('/api/vehicles', '{"name":"Van","fuel_id":0}'), 201);
    // Vehicle 2, with every member the creation takes.
    await expectReply(
      server(),
      post(
        '/api/vehicles',
        '{"name":"Full","fuel_id":"4","manufacturer":12,"model":true,"year":2.9,"description":"d",' +
          '"license_plate":"AB-1","purchase_date":"2020-05-01","weight":"0","power":85,' +
          '"max_odometer":"1e6","current_odometer":"12.5"}',
      ),
      201,
    );
    // A vehicle whose fuel id names no fuel, which the API itself never stores.
    server().sql("INSERT INTO vehicles (id, name, fuel_id) VALUES (7, 'Orphan', 99)");
  });
  cases(server, [
    ['the fuel list', { path: '/api/fuels?ignored=1' }, 200],
    ['a vehicle with every member, read back', { path: '/api/vehicles/2' }, 200],
    ['a vehicle whose fuel is unknown', { path: '/api/vehicles/7' }, 200],
    ['an id with a sign and zeros', { path: '/api/vehicles/+007' }, 200],
    ['the list with filters that drop out', { path: '/api/vehicles?fuel_id=abc&year=&limit=0&offset=-3' }, 200],
    ['the list with a name filter', { path: '/api/vehicles?name=VAN&name=other' }, 200],
    ['the list past its end', { path: '/api/vehicles?offset=10' }, 200],
    ['the list with slashes around the path', { path: '//api/vehicles//' }, 200],
    ['an empty body', post('/api/vehicles', ''), 400, 'invalid JSON body'],
    ['a body that is no JSON', post('/api/vehicles', 'name=Van'), 400, 'invalid JSON body'],
    ['a body that is a list', post('/api/vehicles', '[]'), 400, 'invalid JSON body'],
    ['a name that is a number', post('/api/vehicles', '{"name":5,"fuel_id":0}'), 400, 'invalid JSON body'],
    ['a number too large for a double', post('/api/vehicles', '{"name":"Van","fuel_id":0,"weight":1e999}'), 400, 'invalid JSON body'],
    ['a body that is null', post('/api/vehicles', 'null'), 400, 'name is required'],
    ['an empty name', post('/api/vehicles', '{"name":"","fuel_id":0}'), 400, 'name is required'],
    ['no fuel_id', post('/api/vehicles', '{"name":"Van"}'), 400, 'fuel_id is required'],
    ['a fuel_id that is no integer', post('/api/vehicles', '{"name":"Van","fuel_id":"two"}'), 400, 'fuel_id is required'],
    ['a fuel_id that names no fuel', post('/api/vehicles', '{"name":"Van","fuel_id":42}'), 500, 'failed to create vehicle'],
    ['an id that is no integer', { path: '/api/vehicles/abc' }, 400, 'invalid vehicle ID'],
    ['an empty id after a trailing slash', { path: '/api/vehicles/1/' }, 400, 'invalid vehicle ID'],
    ['an id with a blank', { path: '/api/vehicles/%201' }, 400, 'invalid vehicle ID'],
    ['an id that no vehicle has', { path: '/api/vehicles/999' }, 404, 'vehicle not found'],
    ['a negative id', { path: '/api/vehicles/-1' }, 404, 'vehicle not found'],
  ]);
});

describe('log entries and consumption', () => {
  const server = withServer();
  before(async () => {
    await expectReply(server(), post('/api/vehicles', '{"name":"Van","fuel_id":0}'), 201);
    await expectReply(server(), post('/api/vehicles', '{"name":"Car","fuel_id":4}'), 201);
  });
  const log = (fields) => post('/api/logs', JSON.stringify(fields));
  cases(server, [
    ['an entry with only the required members', log({ vehicle_id: '1', log_type: 'notiz' }), 201],
    [
      'a refuelling with a fuel',
      log({ vehicle_id: '1', log_type: 'tankung', fuel_id: '0', odometer: '1_000', quantity: '40', cost: '68.40', unit: 'kWh', datetime: '2024-05-01 10:00:00' }),
      201,
    ],
    [
      'a refuelling that gets a consumption',
      log({ vehicle_id: '1', log_type: 'tankung', odometer: '1500', quantity: '36', cost: '0x1p4', datetime: '2024-06-01T10:00:00+02:00', note: '<&>' }),
      201,
    ],
    [
      'an entry of another kind with number texts that become 0',
      log({ vehicle_id: '+2', log_type: 'Tankung', fuel_id: 'abc', odometer: '12,5', cost: 'inf', quantity: ' 1', datetime: '1714550400.5' }),
      201,
    ],
    ['two refuels at one reading', log({ vehicle_id: '2', log_type: 'tankung', odometer: '100', quantity: '5', datetime: '2024-01-01' }), 201],
    ['and the second', log({ vehicle_id: '2', log_type: 'tankung', odometer: '100', quantity: '6', datetime: '2024-01-02' }), 201],
    ['null members and unknown keys', post('/api/logs', '{"VEHICLE_ID":"1","log_type":"wartung","note":null,"extra":[1]} trailing'), 201],
    [
      'a partial refuel after a missed one',
      log({ vehicle_id: '1', log_type: 'tankung', odometer: '1800', quantity: '20', datetime: '2024-06-10', full_tank: 'false', missed_before: 'true' }),
      201,
    ],
    [
      'markers at their defaults',
      log({ vehicle_id: '1', log_type: 'tankung', odometer: '2200', quantity: '30', datetime: '2024-06-20', full_tank: 'true', missed_before: 'false' }),
      201,
    ],
    ['the list', { path: '/api/logs' }, 200],
    ['the list with filters that drop out', { path: '/api/logs?vehicle_id=abc&limit=x&offset=-1' }, 200],
    ['the list with every filter', { path: '/api/logs?vehicle_id=1abc&log_type=tankung&date_from=2024-01-01&date_to=2024-12-31' }, 200],
    ['the list with nothing on the page', { path: '/api/logs?log_type=none' }, 200],
    ['the list by entry time', { path: '/api/logs?sort=datetime&limit=3' }, 200],
    ['the list with an unknown order', { path: '/api/logs?sort=odometer' }, 200],
    ['a consumption with a period', { path: '/api/vehicles/1/consumption?date_from=2024-01-01&date_to=2024-12-31' }, 200],
    ['a consumption without a distance', { path: '/api/vehicles/2/consumption?date_from=' }, 200],
    ['the statistics', { path: '/api/vehicles/1/statistics' }, 200],
    ['the statistics of a period', { path: '/api/vehicles/1/statistics?date_from=2024-06-01&date_to=2024-12-31' }, 200],
    ['the statistics without a distance', { path: '/api/vehicles/2/statistics' }, 200],
    ['the vehicle summaries', { path: '/api/vehicle-summaries' }, 200],
    ['the vehicle summaries filtered and paged', { path: '/api/vehicle-summaries?name=car&limit=1&offset=0' }, 200],
    ['the vehicle summaries past the end', { path: '/api/vehicle-summaries?offset=9' }, 200],
    ['an empty body', post('/api/logs', ''), 400, 'invalid JSON body'],
    ['a body that is no JSON', post('/api/logs', '{"vehicle_id":'), 400, 'invalid JSON body'],
    ['a vehicle_id that is a JSON number', post('/api/logs', '{"vehicle_id":1,"log_type":"notiz"}'), 400, 'invalid JSON body'],
    ['a note that is a list', post('/api/logs', '{"vehicle_id":"1","log_type":"notiz","note":[]}'), 400, 'invalid JSON body'],
    ['a body that is null', post('/api/logs', 'null'), 400, 'vehicle_id and log_type are required'],
    ['no vehicle_id', log({ log_type: 'notiz' }), 400, 'vehicle_id and log_type are required'],
    ['an empty log_type', log({ vehicle_id: '1', log_type: '' }), 400, 'vehicle_id and log_type are required'],
    ['a vehicle_id with a blank', log({ vehicle_id: ' 1', log_type: 'notiz' }), 400, 'invalid vehicle_id'],
    ['a vehicle_id that is no integer', log({ vehicle_id: 'one', log_type: 'notiz' }), 400, 'invalid vehicle_id'],
    ['a full_tank that is no marker', log({ vehicle_id: '1', log_type: 'tankung', full_tank: 'no' }), 400, 'invalid full_tank'],
    ['a full_tank that is a JSON boolean', post('/api/logs', '{"vehicle_id":"1","log_type":"tankung","full_tank":false}'), 400, 'invalid full_tank'],
    ['a missed_before that is no marker', log({ vehicle_id: '1', log_type: 'tankung', missed_before: 'TRUE' }), 400, 'invalid missed_before'],
    ['a fuel_id that names no fuel', log({ vehicle_id: '1', log_type: 'tankung', fuel_id: '99' }), 500, 'failed to create log'],
    ['a vehicle_id that names no vehicle', log({ vehicle_id: '999', log_type: 'notiz' }), 500, 'failed to create log'],
    ['a consumption id that is no integer', { path: '/api/vehicles/abc/consumption' }, 400, 'invalid vehicle ID'],
    ['an empty consumption id', { path: '/api/vehicles//consumption' }, 400, 'invalid vehicle ID'],
    ['a consumption of no vehicle', { path: '/api/vehicles/999/consumption' }, 500, 'failed to get consumption data'],
    ['a statistics id that is no integer', { path: '/api/vehicles/abc/statistics' }, 400, 'invalid vehicle ID'],
    ['the statistics of no vehicle', { path: '/api/vehicles/999/statistics' }, 404, 'vehicle not found'],
  ]);
});

describe('correcting entries and vehicles', () => {
  const server = withServer();
  before(async () => {
    await expectReply(server(), post('/api/vehicles', '{"name":"Van","fuel_id":0,"current_odometer":"5000"}'), 201);
    await expectReply(server(), post('/api/vehicles', '{"name":"Car","fuel_id":4}'), 201);
    for (const odometer of ['108000', '11000']) {
      await expectReply(server(), post('/api/logs', JSON.stringify({ vehicle_id: '1', log_type: 'tankung', fuel_id: '0', odometer, quantity: '40' })), 201);
    }
  });
  const entry = JSON.stringify({ vehicle_id: '1', log_type: 'tankung', fuel_id: '0', odometer: '10800', quantity: '36', cost: '61.20' });
  const put = (path, body, ifMatch) => ({ method: 'PUT', path, body, headers: ifMatch ? { 'If-Match': ifMatch } : undefined });
  const del = (path, ifMatch) => ({ method: 'DELETE', path, headers: ifMatch ? { 'If-Match': ifMatch } : undefined });
  const stale = '"0123456789abcdef"';
  cases(server, [
    ['an entry', { path: '/api/logs/1' }, 200],
    ['a vehicle with its tag', { path: '/api/vehicles/1' }, 200],
    ['an entry replaced', put('/api/logs/1', entry, '*'), 200],
    ['an entry replaced on a stale tag', put('/api/logs/1', entry, stale), 412, 'log changed'],
    ['an entry removed on a stale tag', del('/api/logs/1', stale), 412, 'log changed'],
    ['an entry id that is no integer', { path: '/api/logs/abc' }, 400, 'invalid log ID'],
    ['a replacement with an empty id', put('/api/logs/', entry), 404],
    ['a replacement of no entry', put('/api/logs/99', entry), 404, 'log not found'],
    ['a replacement body that is refused', put('/api/logs/1', '{"vehicle_id":"1"}'), 400, 'vehicle_id and log_type are required'],
    ['a replacement naming no vehicle', put('/api/logs/1', '{"vehicle_id":"9","log_type":"notiz"}'), 500, 'failed to update log'],
    ['an entry removed', del('/api/logs/2'), 200],
    ['a removal of no entry', del('/api/logs/2'), 404, 'log not found'],
    ['a vehicle replaced', put('/api/vehicles/1', '{"name":"Family Van","fuel_id":0,"current_odometer":"5000"}'), 200],
    ['a vehicle renamed, keeping its hand reading', put('/api/vehicles/1', '{"name":"Van","fuel_id":0}'), 200],
    ['a vehicle replaced on a stale tag', put('/api/vehicles/1', '{"name":"Van","fuel_id":0}', stale), 412, 'vehicle changed'],
    ['a vehicle replacement that is refused', put('/api/vehicles/1', '{"fuel_id":0}'), 400, 'name is required'],
    ['a replacement of no vehicle', put('/api/vehicles/9', '{"name":"Van","fuel_id":0}'), 404, 'vehicle not found'],
    ['a vehicle with entries', del('/api/vehicles/1'), 409, 'vehicle has entries'],
    ['a vehicle removed with its entries', del('/api/vehicles/1?with_entries=true'), 200],
    ['a vehicle without entries removed', del('/api/vehicles/2', '*'), 200],
    ['a removal of no vehicle', del('/api/vehicles/2'), 404, 'vehicle not found'],
  ]);
});

describe('backup and restore', () => {
  const server = withServer();
  let document;
  before(async () => {
    await expectReply(server(), post('/api/vehicles', '{"name":"Van","fuel_id":0,"purchase_date":"1714550400","current_odometer":"5000"}'), 201);
    await expectReply(server(), post('/api/logs', JSON.stringify({ vehicle_id: '1', log_type: 'tankung', fuel_id: '0', odometer: '10000', datetime: '1714550400.5' })), 201);
    await expectReply(server(), { method: 'PUT', path: '/api/settings', body: '{"currency":"EUR","distance":"mi"}' }, 200);
  });
  test('a backup', async () => {
    document = (await expectReply(server(), { path: '/api/backup' }, 200)).body;
  });
  cases(server, [
    [
      'a restore into a logbook in use',
      { method: 'POST', path: '/api/backup', body: '{"format":"velumo-backup","version":1,"fuels":[],"vehicles":[],"logs":[]}' },
      409,
      'logbook is not empty',
    ],
    // A logbook in use refuses before the document is read, whatever it holds.
    ['a malformed document into a logbook in use', post('/api/backup', '{"format":'), 409, 'logbook is not empty'],
  ]);
  // Restores into the logbook once it is empty.
  describe('into the emptied logbook', () => {
    before(() => server().sql('DELETE FROM vehicle_readings; DELETE FROM logs; DELETE FROM vehicles;'));
    cases(server, [
      ['a document of another version', post('/api/backup', '{"format":"velumo-backup","version":2}'), 400, 'version: unknown version'],
      [
        'an entry of no vehicle',
        post('/api/backup', '{"format":"velumo-backup","version":1,"fuels":[],"vehicles":[],"logs":[{"id":1,"vehicle_id":3,"log_type":"x","datetime":"x"}]}'),
        400,
        'logs[0].vehicle_id: names no vehicle',
      ],
      [
        'a setting outside its choices',
        post('/api/backup', '{"format":"velumo-backup","version":1,"fuels":[],"vehicles":[],"logs":[],"settings":{"volume":"gallon"}}'),
        400,
        'settings.volume: not a valid setting',
      ],
    ]);
    test('a restore into an empty logbook', async () => {
      await expectReply(server(), post('/api/backup', document), 200);
    });
  });
});

describe('reminders', () => {
  const server = withServer();
  const reminder = (fields) => post('/api/reminders', JSON.stringify({ vehicle_id: '1', title: 'Oil change', ...fields }));
  const put = (path, fields) => ({ method: 'PUT', path, body: JSON.stringify({ vehicle_id: '1', title: 'Oil change', ...fields }) });
  // A title with every TEXT special and enough multi-byte text to be folded several times.
  const hardTitle = 'Öl, Filter; Zündkerzen\nund Bremsflüssigkeit – ' + Array(12).fill('prüfen 🚗').join(' ');
  const daysAgo = (n) => new Date(Date.now() - n * 86400000).toISOString().slice(0, 19).replace('T', ' ');
  before(async () => {
    await expectReply(server(), post('/api/vehicles', '{"name":"Golf","fuel_id":1,"current_odometer":"38000"}'), 201);
    await expectReply(server(), post('/api/vehicles', '{"name":"Bike","fuel_id":4}'), 201);
    for (const [ago, odometer] of [
      [40, '38000'],
      [0, '40000'],
    ]) {
      await expectReply(server(), post('/api/logs', JSON.stringify({ vehicle_id: '1', log_type: 'tankung', odometer, datetime: daysAgo(ago) })), 201);
    }
  });
  cases(server, [
    ['a reminder by distance with a repeat', reminder({ due_odometer: '55000', repeat_km: '15000' }), 201],
    [
      'a reminder by date and distance, numbers as JSON numbers',
      reminder({ title: hardTitle, due_date: '2027-05-31', due_odometer: 900000, repeat_months: 12, soon_days: 7, soon_km: 0, note: 'Öl 5W-30' }),
      201,
    ],
    ['a reminder by date without a repeat', reminder({ title: 'TÜV', due_date: '2020-01-01', log_type: 'notiz' }), 201],
    ['a reminder of a vehicle without a pace', post('/api/reminders', '{"vehicle_id":2,"title":"Chain","due_odometer":"900"}'), 201],
    ['the list', { path: '/api/reminders' }, 200],
    ['the list of one vehicle and status', { path: '/api/reminders?vehicle_id=1&status=open&limit=1&offset=1' }, 200],
    ['the list with filters that drop out', { path: '/api/reminders?vehicle_id=x&status=late&limit=0' }, 200],
    ['a reminder', { path: '/api/reminders/1' }, 200],
    ['a reminder replaced', put('/api/reminders/1', { due_odometer: '56000', repeat_km: 15000, note: null, soon_km: '' }), 200],
    ['a reminder done with its entry', post('/api/reminders/1/done', JSON.stringify({ odometer: '55200', cost: '89.90', datetime: '2026-12-18 09:00:00' })), 201],
    ['a reminder without repeat done', post('/api/reminders/3/done', '{}'), 201],
    ['a closed reminder done again', post('/api/reminders/3/done', '{}'), 409, 'reminder is closed'],
    ['a done entry that is refused', post('/api/reminders/1/done', '{"cost":"1e13"}'), 400, 'invalid cost'],
    ['a done entry with a fuel that does not exist', post('/api/reminders/1/done', '{"fuel_id":"99"}'), 500, 'failed to mark reminder done'],
    ['a done of no reminder', post('/api/reminders/99/done', '{}'), 404, 'reminder not found'],
    ['a done that would move the due date past 9999', post('/api/reminders/2/done', '{"datetime":"9999-12-15 10:00:00"}'), 400, 'the next due date would pass 9999-12-31'],
    ['a body that is no JSON', post('/api/reminders', 'title=x'), 400, 'invalid JSON body'],
    ['no title', reminder({ title: ' ' }), 400, 'title is required'],
    ['no vehicle', post('/api/reminders', '{"title":"x","due_odometer":1}'), 400, 'vehicle_id is required'],
    ['neither date nor reading', reminder({}), 400, 'due_date or due_odometer is required'],
    ['a date that does not exist', reminder({ due_date: '2027-02-29' }), 400, 'invalid due_date'],
    ['a repeat out of range', reminder({ due_odometer: 1, repeat_months: 121 }), 400, 'invalid repeat_months'],
    ['a title above its limit', reminder({ title: 'é'.repeat(201), due_odometer: 1 }), 400, 'invalid title'],
    ['a vehicle that does not exist', reminder({ vehicle_id: '9', due_odometer: 1 }), 404, 'vehicle not found'],
    ['an id that is no integer', { path: '/api/reminders/abc' }, 400, 'invalid reminder ID'],
    ['an id that no reminder has', { path: '/api/reminders/99' }, 404, 'reminder not found'],
    ['a replacement of no reminder', put('/api/reminders/99', { due_odometer: 1 }), 404, 'reminder not found'],
    ['a replacement naming no vehicle', put('/api/reminders/1', { vehicle_id: 9, due_odometer: 1 }), 404, 'vehicle not found'],
    ['the calendar of a vehicle that does not exist', { path: '/api/reminders.ics?vehicle_id=9' }, 404, 'vehicle not found'],
    ['a reminder removed', { method: 'DELETE', path: '/api/reminders/4' }, 200],
    ['a removal of no reminder', { method: 'DELETE', path: '/api/reminders/4' }, 404, 'reminder not found'],
  ]);

  test('the calendar feed reads in an iCalendar parser, with stable UIDs and round-tripping texts', async () => {
    const first = await expectReply(server(), { path: '/api/reminders.ics' }, 200);
    const second = await expectReply(server(), { path: '/api/reminders.ics' }, 200);
    assert.equal(first.headers['content-type'], 'text/calendar; charset=utf-8');
    for (const line of first.body.split('\r\n').slice(0, -1)) {
      assert.ok(Buffer.byteLength(line) <= 75, `line of ${Buffer.byteLength(line)} octets: ${line}`);
      assert.ok(!line.includes('\n') && !line.includes('\r'), 'a bare line break');
      assert.ok(!line.includes('\uFFFD'), `a cut UTF-8 sequence: ${line}`);
    }
    const events = (text) => new ICAL.Component(ICAL.parse(text)).getAllSubcomponents('vevent').map((c) => new ICAL.Event(c));
    const calendar = new ICAL.Component(ICAL.parse(first.body));
    assert.equal(calendar.getFirstPropertyValue('version'), '2.0');
    assert.equal(calendar.getFirstPropertyValue('prodid'), '-//Velumo//Reminders//EN');
    const now = events(first.body);
    // Open reminders with a date: 1 (moved on by Done) and 2; 3 is closed, 4 removed.
    assert.deepEqual(now.map((e) => e.uid).sort(), ['reminder-1@velumo', 'reminder-2@velumo']);
    assert.deepEqual(
      events(second.body).map((e) => e.uid),
      now.map((e) => e.uid),
    );

    const list = JSON.parse((await expectReply(server(), { path: '/api/reminders?status=open&vehicle_id=1' }, 200)).body).data;
    for (const event of now) {
      const shown = list.find((r) => `reminder-${r.id}@velumo` === event.uid);
      assert.ok(shown, event.uid);
      assert.equal(event.startDate.isDate, true);
      assert.equal(event.startDate.toString(), shown.predicted_date);
      assert.equal(event.endDate.subtractDate(event.startDate).toSeconds(), 86400);
      assert.equal(event.summary, `${shown.title} – Golf`);
      assert.match(event.description, /^Vehicle: Golf\n/);
      if (shown.due_odometer !== null) assert.ok(event.description.includes(`due at ${shown.due_odometer} km`), event.description);
    }
    const hard = now.find((e) => e.uid === 'reminder-2@velumo');
    assert.equal(hard.summary, `${hardTitle} – Golf`);
    assert.equal(hard.startDate.toString(), '2027-05-31');
    assert.ok(hard.description.endsWith('\nÖl 5W-30'), hard.description);

    const bike = await expectReply(server(), { path: '/api/reminders.ics?vehicle_id=2' }, 200);
    assert.deepEqual(events(bike.body), []);
  });
});

describe('the logbook settings', () => {
  const server = withServer();
  const put = (body) => ({ method: 'PUT', path: '/api/settings', body });
  cases(server, [
    ['none chosen yet', { path: '/api/settings' }, 200],
    ['a currency and a distance chosen', put('{"currency":"GBP","distance":"mi","other":1}'), 200],
    ['one cleared, one added, keys in other letter case', put('{"Distance":null,"VOLUME":"usgal","consumption":""}'), 200],
    ['all five', put('{"currency":"CHF","distance":"km","volume":"impgal","consumption":"mpguk","electric":"mikwh"}'), 200],
    ['the settings chosen', { path: '/api/settings' }, 200],
    ['a body that is no object', put('[1]'), 400, 'invalid JSON body'],
    ['a currency in small letters', put('{"currency":"eur"}'), 400, 'invalid currency'],
    ['a currency as a number', put('{"currency":978}'), 400, 'invalid currency'],
    ['a unit outside the choices', put('{"distance":"km","volume":"gallon"}'), 400, 'invalid volume'],
    ['a consumption outside the choices', put('{"consumption":"l/100km"}'), 400, 'invalid consumption'],
    ['an electric figure outside the choices', put('{"electric":"kwh"}'), 400, 'invalid electric'],
    ['a preflight', { method: 'OPTIONS', path: '/api/settings' }, 200],
  ]);
  test('a refusal changes nothing', async () => {
    const reply = await expectReply(server(), { path: '/api/settings' }, 200);
    assert.deepEqual(JSON.parse(reply.body).data, { consumption: 'mpguk', currency: 'CHF', distance: 'km', electric: 'mikwh', volume: 'impgal' });
  });
  test('a store without the settings table', async () => {
    server().sql('DROP TABLE logbook_settings;');
    await expectReply(server(), { path: '/api/settings' }, 500, 'failed to get settings');
    await expectReply(server(), put('{"currency":"EUR"}'), 500, 'failed to save settings');
  });
});

describe('routing, preflight and the front end', () => {
  const server = withServer();
  cases(server, [
    ['PUT of a served path', { method: 'PUT', path: '/api/logs', body: '{}' }, 404],
    ['DELETE of the vehicle list', { method: 'DELETE', path: '/api/vehicles' }, 404],
    ['HEAD of the fuels', { method: 'HEAD', path: '/api/fuels' }, 404],
    ['POST of the fuels', post('/api/fuels', '{}'), 404],
    ['a path in other letter case', { path: '/API/fuels' }, 404],
    ['an inner empty segment', { path: '/api//vehicles' }, 404],
    ['an unknown API path', { path: '/api/nothing' }, 404],
    ['/static without its slash', { path: '/static' }, 404],
    ['HEAD of the index', { method: 'HEAD', path: '/' }, 404],
    ['POST of the index', post('/', '{}'), 404],
    ['the index under its file name', { path: '/index.html' }, 404],
    ['a preflight of an unknown path', { method: 'OPTIONS', path: '/api/nothing' }, 200],
    ['a preflight of a served path', { method: 'OPTIONS', path: '/api/logs' }, 200],
    ['a preflight of the index', { method: 'OPTIONS', path: '/' }, 200],
    ['a percent-encoded slash', { path: '/api/vehicles/1%2Fconsumption' }, 500, 'failed to get consumption data'],
    ['the bare static prefix', { path: '/static/' }, 404],
    ['a missing file', { path: '/static/missing.js' }, 404],
    ['a directory without an index', { path: '/static/empty' }, 404],
    ['a path that climbs out of the front end', { path: '/static/../velumo.db' }, 404],
    ['a Markdown file of the front end', { path: '/static/README.md' }, 404],
    ['a dotfile of the front end', { path: '/static/.env' }, 404],
  ]);
});

describe('host names and other sites', () => {
  const server = withServer();
  const elsewhere = { 'Sec-Fetch-Site': 'cross-site', Origin: 'http://evil.example' };
  cases(server, [
    ['an unknown host name', { path: '/api/fuels', headers: { Host: 'evil.example' } }, 421, 'host not allowed; list it in VELUMO_ALLOWED_HOSTS'],
    ['the index under an unknown host name', { path: '/', headers: { Host: 'evil.example:8080' } }, 421, 'host not allowed; list it in VELUMO_ALLOWED_HOSTS'],
    ['localhost', { path: '/api/fuels', headers: { Host: 'localhost:8080' } }, 200],
    ['a read for another site', { path: '/api/backup', headers: elsewhere }, 403, 'cross-site request refused'],
    [
      'a text/plain entry from another origin',
      { method: 'POST', path: '/api/logs', body: '{"vehicle_id":"1","log_type":"notiz"}', headers: { 'Content-Type': 'text/plain', Origin: 'http://127.0.0.1:1' } },
      403,
      'cross-site request refused',
    ],
    ['a preflight for another site', { method: 'OPTIONS', path: '/api/logs', headers: elsewhere }, 403, 'cross-site request refused'],
    ['the app itself', { path: '/api/fuels', headers: { 'Sec-Fetch-Site': 'same-origin' } }, 200],
  ]);
});

describe('the front end files', () => {
  const server = withServer();
  cases(server, [
    ['the index', { path: '/' }, 200],
    ['a style sheet', { path: '/static/app.css' }, 200],
    ['a directory with an index', { path: '/static/sub/' }, 200],
    ['a manifest', { path: '/static/manifest.webmanifest' }, 200],
    ['an image', { path: '/static/icon.svg' }, 200],
    ['the service worker', { path: '/static/sw.js' }, 200],
  ]);
  test('an unchanged file', async () => {
    const first = await expectReply(server(), { path: '/static/app.css' }, 200);
    const headers = { 'If-Modified-Since': first.headers['last-modified'] };
    await expectReply(server(), { path: '/static/app.css', headers }, 304);
    await expectReply(server(), { path: '/', headers: { 'If-Modified-Since': 'Mon, 01 Jan 1990 00:00:00 GMT' } }, 200);
  });
});

describe('failures of the store', () => {
  const server = withServer();
  before(async () => {
    await expectReply(server(), post('/api/vehicles', '{"name":"Van","fuel_id":0}'), 201);
  });
  test('sums that are not finite', async () => {
    // Values this large only come from outside the API; their sums overflow to infinity.
    server().sql(
      'INSERT INTO logs (vehicle_id, log_type, odometer, datetime, cost, quantity) VALUES ' +
        "(1, 'tankung', 1, '2024-01-01', 1.7e308, 1.7e308), (1, 'tankung', 2, '2024-01-02', 1.7e308, 1.7e308), " +
        "(1, 'tankung', 3, '2024-01-03', 1.7e308, 1.7e308)",
    );
    await expectReply(server(), { path: '/api/logs' }, 500, 'failed to encode response');
    await expectReply(server(), { path: '/api/vehicles/1/consumption' }, 500, 'failed to encode response');
    await expectReply(server(), { path: '/api/vehicles/1/statistics' }, 500, 'failed to encode response');
  });
  test('a store without its tables', async () => {
    server().sql('DROP TABLE logs; DROP TABLE vehicles; DROP TABLE fuels;');
    for (const [req, error] of [
      [{ path: '/api/fuels' }, 'failed to list fuels'],
      [{ path: '/api/vehicles' }, 'failed to list vehicles'],
      [{ path: '/api/vehicles/1' }, 'failed to get vehicle'],
      [{ path: '/api/vehicles/1/statistics' }, 'failed to get statistics'],
      [{ path: '/api/vehicle-summaries' }, 'failed to list vehicle summaries'],
      [post('/api/vehicles', '{"name":"Van","fuel_id":0}'), 'failed to create vehicle'],
      [{ path: '/api/logs' }, 'failed to list logs'],
      [post('/api/logs', '{"vehicle_id":"1","log_type":"notiz"}'), 'failed to create log'],
      [{ path: '/api/vehicles/1/consumption' }, 'failed to get consumption data'],
      [{ path: '/api/logs/1' }, 'failed to get log'],
      [{ method: 'PUT', path: '/api/logs/1', body: '{"vehicle_id":"1","log_type":"notiz"}' }, 'failed to update log'],
      [{ method: 'DELETE', path: '/api/logs/1' }, 'failed to delete log'],
      [{ method: 'PUT', path: '/api/vehicles/1', body: '{"name":"Van","fuel_id":0}' }, 'failed to update vehicle'],
      [{ method: 'DELETE', path: '/api/vehicles/1' }, 'failed to delete vehicle'],
    ]) {
      await expectReply(server(), req, 500, error);
    }
  });
});

describe('limits', () => {
  const server = withServer();
  before(async () => {
    await expectReply(server(), post('/api/vehicles', '{"name":"Van","fuel_id":0}'), 201);
  });
  const MiB = 1024 * 1024;
  const entry = '{"vehicle_id":"1","log_type":"notiz"}';
  const text = (n) => 'é'.repeat(n); // two bytes, one character
  const log = (fields) => post('/api/logs', JSON.stringify({ vehicle_id: '1', log_type: 'notiz', ...fields }));
  const vehicle = (fields) => post('/api/vehicles', JSON.stringify({ name: 'Van', fuel_id: 0, ...fields }));
  // `count` header fields besides the two of the client (Host, Connection), with `bytes` of
  // values among them.
  const headerFields = (count, bytes) => Object.fromEntries(Array.from({ length: count }, (_, i) => [`x-f${i}`, 'a'.repeat(Math.floor(bytes / count))]));
  cases(server, [
    ['a body of exactly 1 MiB', post('/api/logs', entry.padEnd(MiB, ' ')), 201],
    ['a body one byte above 1 MiB', post('/api/logs', entry.padEnd(MiB + 1, ' ')), 413],
    ['texts at their limits', vehicle({ name: text(200), manufacturer: text(200), model: text(200), plate: text(200), purchase_date: text(200), description: text(10000) }), 201],
    ['a name above its limit', vehicle({ name: text(201) }), 400, 'name too long'],
    ['a manufacturer above its limit', vehicle({ manufacturer: text(201) }), 400, 'manufacturer too long'],
    ['a model above its limit', vehicle({ model: text(201) }), 400, 'model too long'],
    ['a plate above its limit', vehicle({ plate: text(201) }), 400, 'plate too long'],
    ['a plate under its other key', vehicle({ license_plate: text(201) }), 400, 'license_plate too long'],
    ['a purchase_date above its limit', vehicle({ purchase_date: text(201) }), 400, 'purchase_date too long'],
    ['a description above its limit', vehicle({ description: text(10001) }), 400, 'description too long'],
    ['entry texts at their limits', log({ log_type: text(200), datetime: text(200), unit: text(200), note: text(10000) }), 201],
    ['a log_type above its limit', log({ log_type: text(201) }), 400, 'log_type too long'],
    ['a datetime above its limit', log({ datetime: text(201) }), 400, 'datetime too long'],
    ['a unit above its limit', log({ unit: text(201) }), 400, 'unit too long'],
    ['a note above its limit', log({ note: text(10001) }), 400, 'note too long'],
    ['numbers at their bound', log({ odometer: '1e12', cost: '-1e12', quantity: '1000000000000' }), 201],
    ['an odometer beyond the bound', log({ odometer: '1.000001e12' }), 400, 'invalid odometer'],
    ['a cost beyond the bound', log({ cost: '-2e12' }), 400, 'invalid cost'],
    ['a quantity beyond the bound', log({ quantity: '1e13' }), 400, 'invalid quantity'],
    ['vehicle figures at their bound', vehicle({ year: -1e12, weight: '1e12', power_kw: 1e12, max_odometer: '1e12', current_odometer: 1e12 }), 201],
    ['a year beyond the bound', vehicle({ year: 1e300 }), 400, 'invalid year'],
    ['a weight beyond the bound', vehicle({ weight: '2e12' }), 400, 'invalid weight'],
    ['a power_kw beyond the bound', vehicle({ power_kw: 1e308 }), 400, 'invalid power_kw'],
    ['a power beyond the bound', vehicle({ power: '-1e13' }), 400, 'invalid power'],
    ['a max_odometer beyond the bound', vehicle({ max_odometer: 1e308 }), 400, 'invalid max_odometer'],
    ['a current_odometer beyond the bound', vehicle({ current_odometer: '1e13' }), 400, 'invalid current_odometer'],
    ['a name filter at its limit', { path: `/api/vehicles?name=${encodeURIComponent(text(200))}` }, 200],
    ['a name filter above its limit', { path: `/api/vehicles?name=${'n'.repeat(201)}` }, 400, 'name too long'],
    ['a manufacturer filter beyond the pattern length', { path: `/api/vehicles?manufacturer=${'m'.repeat(60000)}` }, 400, 'manufacturer too long'],
    ['a model filter above its limit', { path: `/api/vehicles?model=${encodeURIComponent(text(201))}` }, 400, 'model too long'],
    ['a summaries filter beyond the pattern length', { path: `/api/vehicle-summaries?manufacturer=${'m'.repeat(60000)}` }, 400, 'manufacturer too long'],
    ['100 header fields in 64 KiB', { path: '/api/fuels', headers: headerFields(98, 60000) }, 200],
    ['101 header fields', { path: '/api/fuels', headers: headerFields(99, 1000) }, 431],
    ['a header above 64 KiB', { path: '/api/fuels', headers: headerFields(2, 66000) }, 431],
    ['one field of 70,000 bytes', { path: '/api/fuels', headers: headerFields(1, 70000) }, 431],
  ]);
});
