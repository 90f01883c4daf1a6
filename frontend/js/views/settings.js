// Settings: a full backup as one JSON file, the way to the import, and what the device keeps.
import { exportFileName } from '../csv-export.js';
import { h } from '../dom.js';
import { download, fetchAll } from '../download.js';
import { getVehicle, listFuels, listLogs, listVehicles } from '../offline.js';
import { taskButton } from '../ui/feedback.js';
import { field, select } from '../ui/fields.js';
import { queuePanel } from '../ui/queue.js';
import { CONSUMPTIONS, CURRENCIES, DISTANCES, ELECTRIC, VOLUMES } from '../units.js';

const UNIT_CHOICES = { distance: DISTANCES, volume: VOLUMES, consumption: CONSUMPTIONS, electric: ELECTRIC, currency: CURRENCIES };

const currencyName = (t, code) => {
  try {
    return `${new Intl.DisplayNames([t.locale], { type: 'currency' }).of(code)} (${code})`;
  } catch {
    return code;
  }
};

// The units shown and typed: kept on this device; stored values stay in the API's units.
// A change reloads the app, so every screen and format starts from the new choice.
function unitsCard(ctx) {
  const { t, fmt } = ctx;
  const fields = Object.entries(UNIT_CHOICES).map(([kind, choices]) => {
    const control = select(
      { name: `unit-${kind}` },
      choices.map((c) => [c, kind === 'currency' ? currencyName(t, c) : t(`units.${c}`)]),
    );
    control.value = fmt.units[kind];
    control.addEventListener('change', () => {
      const chosen = { ...fmt.units, [kind]: control.value };
      try {
        localStorage.setItem('velumo.units', JSON.stringify(chosen));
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
    h('div', { class: 'grid-fields units-fields' }, fields),
  );
}

// Everything the API gives: the fuels, every vehicle with all its data, every entry, as the
// server holds them now (never data kept for offline reading).
export async function buildBackup(onProgress) {
  const fresh = { fresh: true };
  const fuels = await listFuels(fresh);
  const list = await fetchAll((limit, offset) => listVehicles({ limit, offset }, fresh));
  const vehicles = [];
  for (const v of list) {
    vehicles.push(await getVehicle(v.id, fresh));
    onProgress?.(vehicles.length, list.length, 0);
  }
  const logs = await fetchAll((limit, offset) => listLogs({ limit, offset }, fresh), { onProgress: (n, total) => onProgress?.(vehicles.length, list.length, n, total) });
  return { format: 'velumo-backup', version: 1, exported_at: new Date().toISOString(), fuels, vehicles, logs };
}

export function settingsView(ctx) {
  const { t, fmt } = ctx;
  const task = taskButton(ctx, {
    label: t('backup.download'),
    iconName: 'check',
    primary: true,
    async run(say) {
      say(t('backup.working'));
      const backup = await buildBackup((v, vt, n) => say(t('backup.progress', { vehicles: fmt.number(v, 0), total: fmt.number(vt, 0), entries: fmt.number(n ?? 0, 0) })));
      download(exportFileName('velumo-backup', new Date(), 'json'), JSON.stringify(backup, null, 1), 'application/json');
      const vehicles = t('backup.vehicles', { count: fmt.number(backup.vehicles.length, 0) }, backup.vehicles.length);
      return t('backup.done', { vehicles, entries: t('backup.entries', { count: fmt.number(backup.logs.length, 0) }, backup.logs.length) });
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
      { class: 'card', 'aria-labelledby': 'import-title' },
      h('h2', { id: 'import-title' }, t('import.title')),
      h('p', {}, t('import.intro')),
      h('a', { class: 'button', href: '#/import' }, t('import.open')),
    ),
    h('section', { class: 'card', 'aria-labelledby': 'device-title' }, h('h2', { id: 'device-title' }, t('settings.device')), h('p', {}, t('settings.deviceText')), storage),
    queuePanel(ctx),
  );
}
