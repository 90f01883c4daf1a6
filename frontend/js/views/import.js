// Importing entries from a CSV file into one vehicle: choose or drop a file, check the
// detected dialect, the preview and the guessed column mapping, then post the rows in date
// order with a progress bar and a final report.
import { createLog } from '../api.js';
import { CsvError } from '../csv.js';
import { IMPORT_FIELDS, buildImport, guessMapping, headerUnits, readImportFile, withoutKnown } from '../csv-import.js';
import { h, icon, uid } from '../dom.js';
import { fetchAll } from '../download.js';
import { getVehicle, listLogs, listVehicles } from '../offline.js';
import { KINDS } from '../stats.js';
import { errorBox, loading } from '../ui/feedback.js';
import { field, select } from '../ui/fields.js';

// The import works online only and reads fresh: its duplicate check must see the entries
// stored now, never a listing kept for offline reading. Once started it runs to its end,
// also when the page is left; only what it shows stops.
const FRESH = { fresh: true };

const MAX_BYTES = 20 * 1024 * 1024;
const PREVIEW_ROWS = 5;
// A cell or column name longer than this shows cut short in the preview and the mapping.
const PREVIEW_CHARS = 120;
const cut = (text) => (text.length > PREVIEW_CHARS ? `${text.slice(0, PREVIEW_CHARS)}…` : text);
const MAPPED = IMPORT_FIELDS.filter((f) => !['vehicle', 'consumption', 'fuel'].includes(f));

// A refused file's line and limits, with numbers as the language writes them.
function fileErrorVars(error, fmt) {
  const vars = { line: error.line, ...error.vars };
  return Object.fromEntries(Object.entries(vars).map(([k, v]) => [k, typeof v === 'number' ? fmt.number(v, 0) : v]));
}

export function importView(ctx) {
  const { t, fmt, route, signal } = ctx;
  let file = null; // {name, header, rows, delimiter, decimal}
  let mapping = null;

  const vehicle = select({ name: 'vehicle', required: true }, [['', t('state.loading')]]);
  const fileInput = h('input', { type: 'file', name: 'file', accept: '.csv,.txt,text/csv,text/plain' });
  const drop = h('label', { class: 'dropzone', for: uid('file') }, icon('upload'), h('span', {}, t('import.drop')));
  fileInput.id = drop.getAttribute('for');
  const fileError = h('div', { role: 'alert' });
  const setup = h('div', { class: 'import-setup' });
  const progress = h('progress', { max: 1, value: 0, hidden: true, 'aria-label': t('import.progress') });
  const progressText = h('p', { class: 'status', role: 'status' });
  const report = h('div', { class: 'import-report' });
  const start = h('button', { type: 'submit', class: 'button primary', disabled: true }, icon('check'), h('span', {}, t('import.start')));
  let busy = false;

  const canStart = () => !busy && file && vehicle.value && mapping?.datetime >= 0;
  const refreshStart = () => (start.disabled = !canStart());

  async function readFile(f) {
    fileError.replaceChildren();
    report.replaceChildren();
    setup.replaceChildren();
    file = null;
    refreshStart();
    if (!f) return;
    try {
      if (f.size > MAX_BYTES) throw new CsvError(1, 'tooLarge');
      const parsed = readImportFile(new Uint8Array(await f.arrayBuffer()));
      if (signal.aborted) return;
      file = { name: f.name, ...parsed };
      mapping = guessMapping(file.header);
      showSetup();
    } catch (error) {
      if (signal.aborted) return;
      const message = error instanceof CsvError ? t(`import.file.${error.key}`, fileErrorVars(error, fmt)) : String(error?.message ?? error);
      fileError.replaceChildren(h('div', { class: 'alert' }, icon('alert'), h('div', {}, h('p', {}, t('import.fileRefused', { name: f.name })), h('p', {}, message))));
    }
    refreshStart();
  }

  function showSetup() {
    const decimal = select({ name: 'decimal' }, [
      [',', t('import.decimalComma')],
      ['.', t('import.decimalPoint')],
    ]);
    decimal.value = file.decimal;
    decimal.addEventListener('change', () => (file.decimal = decimal.value));
    const columns = [['-1', t('import.notInFile')], ...file.header.map((name, i) => [String(i), cut(name) || t('import.column', { n: i + 1 })])];
    const defaultKind = select(
      { name: 'defaultKind' },
      KINDS.map((k) => [k, t(`kind.${k}`)]),
    );
    const mapFields = MAPPED.map((f) => {
      const control = select({ name: `map-${f}` }, columns);
      control.value = String(mapping[f]);
      control.addEventListener('change', () => {
        mapping[f] = Number(control.value);
        refreshStart();
      });
      return field(t(`import.field.${f}`), control).wrap;
    });
    const delimiterName = { ';': t('import.semicolon'), ',': t('import.comma'), '\t': t('import.tab') }[file.delimiter];
    const preview = h(
      'div',
      { class: 'table-wrap', tabindex: '0', role: 'region', 'aria-label': t('import.preview') },
      h(
        'table',
        { class: 'preview' },
        h('caption', {}, t('import.previewCaption', { shown: Math.min(PREVIEW_ROWS, file.rows.length), total: fmt.number(file.rows.length, 0) }, file.rows.length)),
        h(
          'thead',
          {},
          h(
            'tr',
            {},
            h('th', { scope: 'col' }, t('import.line')),
            file.header.map((name) => h('th', { scope: 'col' }, cut(name))),
          ),
        ),
        h(
          'tbody',
          {},
          file.rows.slice(0, PREVIEW_ROWS).map((r) =>
            h(
              'tr',
              {},
              h('th', { scope: 'row' }, String(r.line)),
              file.header.map((_, i) => h('td', {}, cut(r.fields[i] ?? ''))),
            ),
          ),
        ),
      ),
    );
    setup.replaceChildren(
      h('p', { class: 'muted' }, t('import.detected', { name: file.name, delimiter: delimiterName })),
      preview,
      h('h2', {}, t('import.mapping')),
      h(
        'div',
        { class: 'grid-fields' },
        field(t('import.decimal'), decimal).wrap,
        field(t('import.defaultKind'), defaultKind, { hint: t('import.defaultKindHint') }).wrap,
        mapFields,
      ),
    );
    setup.defaultKind = defaultKind;
  }

  async function run() {
    if (!canStart()) return;
    busy = true;
    refreshStart();
    report.replaceChildren();
    const vehicleId = vehicle.value;
    try {
      const v = await getVehicle(vehicleId, FRESH);
      const fuel = v.fuel ? { id: v.fuel.id, unit: v.fuel.unit } : null;
      const { entries, refused } = buildImport(file.rows, mapping, {
        vehicleId,
        decimal: file.decimal,
        defaultKind: setup.defaultKind.value,
        fuel,
        units: headerUnits(file.header, mapping),
      });
      const refusals = refused.map((r) => ({ line: r.line, message: t(r.key, { ...r.vars, field: r.vars.field ? t(`import.field.${r.vars.field}`) : '' }) }));
      // Rows equal to an entry already stored are skipped: importing a file twice adds nothing.
      const listed = await fetchAll((limit, offset) => listLogs({ vehicle_id: vehicleId, limit, offset }, FRESH));
      const { fresh, skipped } = withoutKnown(entries, listed);
      progress.hidden = false;
      progress.max = Math.max(1, fresh.length);
      progress.value = 0;
      let stored = 0;
      let stoppedAt = null;
      for (const e of fresh) {
        try {
          await createLog(e.body);
          stored++;
        } catch (error) {
          if (error.kind === 'network') {
            stoppedAt = e.line;
            break;
          }
          refusals.push({ line: e.line, message: error.message });
        }
        progress.value = stored + refusals.length - refused.length;
        progressText.textContent = t('import.posting', { done: fmt.number(progress.value, 0), total: fmt.number(fresh.length, 0) }, fresh.length);
      }
      refusals.sort((a, b) => a.line - b.line);
      showReport({ stored, skipped, refusals, stoppedAt, vehicleId });
    } catch (error) {
      if (!signal.aborted) report.replaceChildren(errorBox(t, error, run));
    } finally {
      busy = false;
      progress.hidden = true;
      progressText.textContent = '';
      refreshStart();
    }
  }

  function showReport({ stored, skipped, refusals, stoppedAt, vehicleId }) {
    if (signal.aborted) return;
    report.replaceChildren(
      h(
        'section',
        { class: 'card report', 'aria-labelledby': 'report-title', tabindex: '-1' },
        h('h2', { id: 'report-title' }, t('import.reportTitle')),
        h(
          'ul',
          { class: 'report-figures' },
          h('li', { 'data-figure': 'stored' }, t('import.stored', { count: fmt.number(stored, 0) }, stored)),
          h('li', { 'data-figure': 'skipped' }, t('import.skipped', { count: fmt.number(skipped, 0) }, skipped)),
          h('li', { 'data-figure': 'refused' }, t('import.refused', { count: fmt.number(refusals.length, 0) }, refusals.length)),
        ),
        stoppedAt !== null ? h('div', { class: 'alert' }, icon('alert'), h('p', {}, t('import.stopped', { line: fmt.number(stoppedAt, 0) }))) : null,
        refusals.length
          ? h(
              'table',
              { class: 'refusals' },
              h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, t('import.line')), h('th', { scope: 'col' }, t('import.message')))),
              h(
                'tbody',
                {},
                refusals.map((r) => h('tr', {}, h('td', {}, String(r.line)), h('td', {}, r.message))),
              ),
            )
          : null,
        h('a', { class: 'button', href: `#/vehicles/${encodeURIComponent(vehicleId)}` }, t('import.toVehicle')),
      ),
    );
    report.querySelector('section').focus();
  }

  fileInput.addEventListener('change', () => readFile(fileInput.files[0]));
  drop.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    readFile(e.dataTransfer?.files?.[0]);
  });
  vehicle.addEventListener('change', refreshStart);

  const form = h(
    'form',
    { class: 'card form import-form', novalidate: true, onsubmit: (e) => (e.preventDefault(), run()) },
    h('p', {}, t('import.intro')),
    h('div', { class: 'grid-fields' }, field(t('import.vehicle'), vehicle).wrap, field(t('import.file'), fileInput, { hint: t('import.fileHint') }).wrap),
    drop,
    fileError,
    setup,
    h('div', { class: 'form-actions' }, start),
    progress,
    progressText,
  );
  ctx.main.append(
    h('div', { class: 'page-head' }, h('div', {}, h('a', { class: 'back', href: '#/logs' }, icon('left'), t('nav.logs')), h('h1', { tabindex: '-1' }, t('import.title')))),
    form,
    report,
  );

  const holder = loading(t);
  form.before(holder);
  listVehicles({ limit: 1000 }, { signal, fresh: true })
    .then(({ data }) => {
      holder.remove();
      vehicle.replaceChildren(h('option', { value: '' }, t('entryForm.chooseVehicle')), ...data.map((v) => h('option', { value: String(v.id) }, v.name)));
      vehicle.value = route.query.vehicle ?? (data.length === 1 ? String(data[0].id) : '');
      refreshStart();
    })
    .catch((error) => {
      if (!signal.aborted) holder.replaceWith(errorBox(t, error));
    });
}
