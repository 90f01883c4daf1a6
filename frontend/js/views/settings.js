// Settings: a full backup as one JSON file and its restore, the way to the import, and what
// the device keeps.
import { exportFileName } from '../csv-export.js';
import { h } from '../dom.js';
import { getBackup, restoreBackup } from '../api.js';
import { summarizeBackup } from '../backup-file.js';
import { download } from '../download.js';
import { taskButton } from '../ui/feedback.js';
import { queuePanel } from '../ui/queue.js';

// The file's summary and the warning, and the button that sends it once it is chosen.
function restorePart(ctx) {
  const { t, fmt } = ctx;
  let text = null;
  const summary = h('p', { class: 'status', role: 'status' });
  const task = taskButton(ctx, {
    label: t('backup.restore'),
    iconName: 'check',
    async run(say) {
      say(t('backup.restoring'));
      const restored = await restoreBackup(text);
      return t('backup.restored', { vehicles: fmt.number(restored.vehicles, 0), entries: fmt.number(restored.logs, 0) });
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
        h('span', {}, t('backup.summary', { vehicles: fmt.number(held.vehicles, 0), entries: fmt.number(held.entries, 0), fuels: fmt.number(held.fuels, 0), made })),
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
      return t('backup.done', { vehicles: fmt.number(held.vehicles, 0), entries: fmt.number(held.entries, 0) });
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
