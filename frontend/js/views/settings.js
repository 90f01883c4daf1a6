// Settings: the units, the calendar address of the reminders, a full backup as one JSON file
// and its restore, the way to the import, and what the device keeps.
import { exportFileName } from '../csv-export.js';
import { h, icon } from '../dom.js';
import { calendarAddress, getBackup, putSettings, restoreBackup } from '../api.js';
import { listVehicles } from '../offline.js';
import { summarizeBackup } from '../backup-file.js';
import { download } from '../download.js';
import { errorBox, taskButton } from '../ui/feedback.js';
import { field, select } from '../ui/fields.js';
import { queuePanel } from '../ui/queue.js';
import { CONSUMPTIONS, CURRENCIES, DISTANCES, ELECTRIC, VOLUMES } from '../units.js';

const UNIT_CHOICES = { distance: DISTANCES, volume: VOLUMES, consumption: CONSUMPTIONS, electric: ELECTRIC };

const currencyName = (t, code) => {
  try {
    return `${new Intl.DisplayNames([t.locale], { type: 'currency' }).of(code)} (${code})`;
  } catch {
    return code;
  }
};

function storedChoice() {
  try {
    return JSON.parse(localStorage.getItem('velumo.units') ?? '{}') ?? {};
  } catch {
    return {}; // Unreadable: the choice starts afresh.
  }
}

// The logbook's settings on the server, kept on this device too; the app starts again with them.
async function saveLogbook(members) {
  const now = await putSettings(members);
  try {
    localStorage.setItem('velumo.logbook', JSON.stringify(now ?? {}));
  } catch {
    // Not kept here: the app reads them from the server at its next start.
  }
  location.reload();
}

// The units shown and typed: kept on this device, and offered as the logbook's defaults for
// devices that choose none; the currency is the logbook's. Stored values stay in the API's
// units. A change reloads the app, so every screen and format starts from the new choice.
function unitsCard(ctx) {
  const { t, fmt } = ctx;
  const problem = h('div', {});
  const failed = (error) => problem.replaceChildren(errorBox(t, error));
  const currencies = CURRENCIES.includes(fmt.units.currency) ? CURRENCIES : [...CURRENCIES, fmt.units.currency];
  const currency = select(
    { name: 'unit-currency' },
    currencies.map((c) => [c, currencyName(t, c)]),
  );
  currency.value = fmt.units.currency;
  currency.addEventListener('change', () => saveLogbook({ currency: currency.value }).catch(failed));
  const makeDefault = h('button', { type: 'button', class: 'button units-default' }, t('units.makeDefault'));
  makeDefault.addEventListener('click', () => saveLogbook(Object.fromEntries(Object.keys(UNIT_CHOICES).map((kind) => [kind, fmt.units[kind]]))).catch(failed));
  const fields = Object.entries(UNIT_CHOICES).map(([kind, choices]) => {
    const control = select(
      { name: `unit-${kind}` },
      choices.map((c) => [c, t(`units.${c}`)]),
    );
    control.value = fmt.units[kind];
    control.addEventListener('change', () => {
      // Only what was chosen is kept: a unit never picked here follows the logbook's default.
      try {
        localStorage.setItem('velumo.units', JSON.stringify({ ...storedChoice(), [kind]: control.value }));
      } catch {
        return; // Storage refused (private mode): the choice cannot be kept.
      }
      location.reload();
    });
    return field(t(`units.${kind}`), control).wrap;
  });
  return h(
    'section',
    { class: 'card', 'aria-labelledby': 'units-title' },
    h('h2', { id: 'units-title' }, t('units.title')),
    h('p', {}, t('units.text')),
    h('div', { class: 'grid-fields units-fields' }, field(t('units.currency'), currency, { hint: t('units.currencyHint') }).wrap, fields),
    h('div', { class: 'form-actions' }, makeDefault),
    problem,
  );
}

// The address a calendar app subscribes to, for all vehicles or one, with a Copy button and
// how to subscribe on a phone or a computer. The address is this server's as the browser
// reached it: a calendar elsewhere must reach it the same way.
function calendarCard(ctx) {
  const { t, signal } = ctx;
  // A text area, so that the whole address shows on a phone as well.
  const address = h('textarea', { id: 'calendar-address', readonly: true, rows: 2, class: 'calendar-address', spellcheck: 'false', value: calendarAddress(location.origin) });
  const chooser = select({ name: 'calendar-vehicle' }, [['', t('calendar.allVehicles')]]);
  const status = h('p', { class: 'status', role: 'status' });
  chooser.addEventListener('change', () => {
    address.value = calendarAddress(location.origin, chooser.value);
    status.textContent = '';
  });
  listVehicles({ limit: 1000 }, { signal })
    .then(({ data }) => chooser.append(...data.map((v) => h('option', { value: String(v.id) }, v.name))))
    .catch(() => {});
  const copy = h('button', { type: 'button', class: 'button' }, icon('copy'), h('span', {}, t('calendar.copy')));
  copy.addEventListener('click', async () => {
    address.select();
    try {
      await navigator.clipboard.writeText(address.value);
      status.textContent = t('calendar.copied');
    } catch {
      // No clipboard for pages served over plain HTTP but on this machine: the address stays
      // selected for a copy by hand.
      status.textContent = t('calendar.copyFailed');
    }
  });
  return h(
    'section',
    { class: 'card calendar-card', 'aria-labelledby': 'calendar-title' },
    h('h2', { id: 'calendar-title' }, t('calendar.title')),
    h('p', {}, t('calendar.text')),
    h(
      'div',
      { class: 'grid-fields' },
      field(t('calendar.vehicle'), chooser).wrap,
      h('div', { class: 'field wide' }, h('label', { for: 'calendar-address' }, t('calendar.address')), h('div', { class: 'copy-row' }, address, copy)),
    ),
    status,
    h('h3', {}, t('calendar.howTo')),
    h(
      'ul',
      { class: 'how-to' },
      ['iphone', 'android', 'desktop'].map((k) => h('li', {}, t(`calendar.${k}`))),
    ),
    h('p', { class: 'muted' }, t('calendar.reach')),
  );
}

// The file's summary and the warning, and the button that sends it once it is chosen.
function restorePart(ctx) {
  const { t, fmt } = ctx;
  const count = (key, n) => t(`backup.count.${key}`, { count: fmt.number(n, 0) }, n);
  let text = null;
  const summary = h('p', { class: 'status', role: 'status' });
  const task = taskButton(ctx, {
    label: t('backup.restore'),
    iconName: 'check',
    async run(say) {
      say(t('backup.restoring'));
      const restored = await restoreBackup(text);
      return t('backup.restored', { vehicles: count('vehicles', restored.vehicles), entries: count('entries', restored.logs) });
    },
  });
  task.button.hidden = true;
  const input = h('input', { type: 'file', id: 'backup-file', accept: 'application/json,.json' });
  input.addEventListener('change', async () => {
    task.button.hidden = true;
    task.status.textContent = '';
    text = null;
    const file = input.files?.[0];
    if (!file) return summary.replaceChildren();
    const read = await file.text();
    try {
      const held = summarizeBackup(read);
      text = read;
      const made = held.createdAt ? fmt.dateTime(held.createdAt) : '?';
      summary.replaceChildren(
        h('span', {}, t('backup.summary', { vehicles: count('vehicles', held.vehicles), entries: count('entries', held.entries), fuels: count('fuels', held.fuels), made })),
        h('strong', { class: 'warning' }, ' ' + t('backup.warning')),
      );
      task.button.hidden = false;
    } catch (error) {
      summary.replaceChildren(t(`backup.notBackup.${error.reason ?? 'json'}`));
    }
  });
  return [h('label', { for: 'backup-file' }, t('backup.choose')), input, summary, h('div', { class: 'form-actions' }, task.button), task.status, task.problem];
}

export function settingsView(ctx) {
  const { t, fmt } = ctx;
  const task = taskButton(ctx, {
    label: t('backup.download'),
    iconName: 'check',
    primary: true,
    async run(say) {
      say(t('backup.working'));
      // The server's document, saved as it came: one snapshot, every stored field.
      const text = await getBackup();
      download(exportFileName('velumo-backup', new Date(), 'json'), text, 'application/json');
      const held = summarizeBackup(text);
      const vehicles = t('backup.vehicles', { count: fmt.number(held.vehicles, 0) }, held.vehicles);
      return t('backup.done', { vehicles, entries: t('backup.entries', { count: fmt.number(held.entries, 0) }, held.entries) });
    },
  });

  const storage = h('p', { class: 'muted' });
  if (navigator.storage?.estimate) {
    navigator.storage
      .estimate()
      .then(({ usage, quota }) => {
        if (!ctx.signal.aborted && quota) storage.textContent = t('settings.storage', { used: fmt.number(usage / 1e6, 1), quota: fmt.number(quota / 1e6, 0) });
      })
      .catch(() => {});
  }

  ctx.main.append(
    h('div', { class: 'page-head' }, h('h1', { tabindex: '-1' }, t('settings.title'))),
    unitsCard(ctx),
    calendarCard(ctx),
    h(
      'section',
      { class: 'card', 'aria-labelledby': 'backup-title' },
      h('h2', { id: 'backup-title' }, t('backup.title')),
      h('p', {}, t('backup.text')),
      h('div', { class: 'form-actions' }, task.button),
      task.status,
      task.problem,
    ),
    h(
      'section',
      { class: 'card', 'aria-labelledby': 'restore-title' },
      h('h2', { id: 'restore-title' }, t('backup.restoreTitle')),
      h('p', {}, t('backup.restoreText')),
      ...restorePart(ctx),
    ),
    h(
      'section',
      { class: 'card', 'aria-labelledby': 'import-title' },
      h('h2', { id: 'import-title' }, t('import.title')),
      h('p', {}, t('import.intro')),
      h('a', { class: 'button', href: '#/import' }, t('import.open')),
    ),
    h('section', { class: 'card', 'aria-labelledby': 'device-title' }, h('h2', { id: 'device-title' }, t('settings.device')), h('p', {}, t('settings.deviceText')), storage),
    queuePanel(ctx),
  );
}
