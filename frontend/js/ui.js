// Building blocks shared by the views: fields, errors, paging, entry rows, cost summaries.
import { h, icon, uid } from './dom.js';
import { KINDS, kindOf, pricePerUnit } from './stats.js';
import { parseConsumptionText, parseNumber } from './format.js';

export const KIND_ICONS = { tankung: 'fuel', wartung: 'wrench', reparatur: 'tool', notiz: 'note', other: 'dot' };

// A labelled field. `control` is an input, select or textarea; hint and error texts are tied
// to it through aria-describedby so screen readers read them with the field.
export function field(label, control, { hint, suffix, wide } = {}) {
  control.id ||= uid();
  const hintEl = h('p', { class: 'hint', id: uid('hint') }, hint ?? '');
  const errorEl = h('p', { class: 'field-error', id: uid('err'), hidden: true });
  control.setAttribute('aria-describedby', `${hintEl.id} ${errorEl.id}`);
  const wrap = h(
    'div',
    { class: `field${wide ? ' wide' : ''}` },
    h('label', { for: control.id }, label),
    suffix ? h('div', { class: 'with-suffix' }, control, h('span', { class: 'suffix', 'aria-hidden': 'true' }, suffix)) : control,
    hintEl,
    errorEl,
  );
  return {
    wrap,
    control,
    hint: hintEl,
    setError(message) {
      errorEl.textContent = message ?? '';
      errorEl.hidden = !message;
      if (message) control.setAttribute('aria-invalid', 'true');
      else control.removeAttribute('aria-invalid');
    },
  };
}

export const input = (attrs) => h('input', { type: 'text', autocomplete: 'off', ...attrs });

export function select(attrs, options) {
  return h(
    'select',
    attrs,
    options.map(([value, text]) => h('option', { value }, text)),
  );
}

// An API failure as the user sees it: the API's message, or for a lost connection a note
// and a button to try again.
export function errorBox(t, error, onRetry) {
  const network = error?.kind === 'network';
  const message = network ? t('error.network') : error?.message || t('error.unknown');
  return h(
    'div',
    { class: 'alert', role: 'alert' },
    icon('alert'),
    h('div', {}, h('p', {}, message), onRetry ? h('button', { type: 'button', class: 'button small', onclick: onRetry }, t('action.retry')) : null),
  );
}

export function loading(t) {
  return h('div', { class: 'loading', role: 'status' }, h('span', { class: 'spinner', 'aria-hidden': 'true' }), t('state.loading'));
}

export function emptyState(text, action) {
  return h('div', { class: 'empty' }, h('p', {}, text), action);
}

// "21–40 of 95" with previous and next.
export function pager(ctx, { total, offset, limit, onPage }) {
  // Nothing to page: an empty fragment, which every DOM insertion accepts (null would not).
  if (total <= limit && offset === 0) return document.createDocumentFragment();
  const { t, fmt } = ctx;
  const last = Math.min(total, offset + limit);
  const range = total === 0 ? '0' : `${fmt.number(offset + 1, 0)}–${fmt.number(last, 0)}`;
  return h(
    'nav',
    { class: 'pager', 'aria-label': t('pager.label') },
    h('button', { type: 'button', class: 'button', disabled: offset <= 0, onclick: () => onPage(Math.max(0, offset - limit)) }, icon('left'), h('span', {}, t('pager.prev'))),
    h('p', { class: 'pager-status' }, t('pager.range', { range, total: fmt.number(total, 0) })),
    h('button', { type: 'button', class: 'button', disabled: last >= total, onclick: () => onPage(offset + limit) }, h('span', {}, t('pager.next')), icon('right')),
  );
}

export const kindLabel = (t, logType) => (KINDS.includes(logType) ? t(`kind.${logType}`) : logType);

export function kindBadge(t, logType) {
  const kind = kindOf(logType);
  return h('span', { class: `kind-icon kind-${kind}`, 'aria-hidden': 'true' }, icon(KIND_ICONS[kind]));
}

// The consumption text of a listed refuel in the chosen locale; unknown forms show as sent.
export function consumptionText(fmt, text) {
  const c = parseConsumptionText(text);
  return c ? fmt.consumption(c.value, c.unit) : text;
}

// One listed entry.
export function entryItem(ctx, log, { showVehicle = false } = {}) {
  const { t, fmt } = ctx;
  const kind = kindOf(log.log_type);
  const unit = log.unit || log.fuel?.unit || '';
  const price = kind === 'tankung' ? pricePerUnit(log.cost, log.quantity) : null;
  const figures = [];
  if (log.cost) figures.push(h('strong', { class: 'entry-cost' }, fmt.money(log.cost)));
  const amount = [];
  if (log.quantity) amount.push(fmt.quantity(log.quantity, unit));
  if (price !== null) amount.push(`${fmt.unitPrice(price)}/${unit || t('unit.piece')}`);
  if (amount.length) figures.push(h('span', { class: 'entry-amount' }, amount.join(' · ')));
  if (log.consumption_per_100km) figures.push(h('span', { class: 'consumption' }, consumptionText(fmt, log.consumption_per_100km)));
  const meta = [fmt.dateTime(log.datetime)];
  if (log.odometer > 0) meta.push(fmt.km(log.odometer));
  if (kind === 'tankung' && log.fuel?.name) meta.push(log.fuel.name);
  return h(
    'li',
    { class: `entry kind-${kind}` },
    kindBadge(t, log.log_type),
    h(
      'div',
      { class: 'entry-main' },
      h(
        'p',
        { class: 'entry-title' },
        h('span', {}, kindLabel(t, log.log_type)),
        showVehicle ? h('a', { class: 'entry-vehicle', href: `#/vehicles/${log.vehicle_id}` }, log.vehicle_name) : null,
      ),
      h('p', { class: 'entry-meta' }, meta.join(' · ')),
      log.note ? h('p', { class: 'entry-note' }, log.note) : null,
    ),
    figures.length ? h('div', { class: 'entry-figures' }, figures) : null,
  );
}

// The rows of an entry listing. A long page is built a part at a time, one part per frame:
// the first rows show at once and the page never freezes while the rest follow (a part
// takes a few milliseconds, a hundred rows at once a visible stall on a slow phone).
const ROWS_PER_FRAME = 25;
export function entryList(ctx, logs, options) {
  const list = h('ul', { class: 'entries card' });
  const add = (from) => {
    list.append(...logs.slice(from, from + ROWS_PER_FRAME).map((log) => entryItem(ctx, log, options)));
    if (from + ROWS_PER_FRAME >= logs.length) return;
    requestAnimationFrame(() => {
      // A list that has left the page (another screen, a new page of the listing) stops.
      if (list.isConnected) add(from + ROWS_PER_FRAME);
    });
  };
  add(0);
  return list;
}

// Cost summary per kind and the sum of the four.
export function costSummary(ctx, summary) {
  const { t, fmt } = ctx;
  const total = KINDS.reduce((sum, k) => sum + (summary?.[k] ?? 0), 0);
  return h(
    'dl',
    { class: 'cost-summary' },
    KINDS.map((k) =>
      h('div', { class: `cost kind-${k}` }, h('dt', {}, h('span', { class: 'dot', 'aria-hidden': 'true' }), t(`kind.${k}`)), h('dd', {}, fmt.sum(summary?.[k] ?? 0))),
    ),
    h('div', { class: 'cost total' }, h('dt', {}, t('costs.total')), h('dd', {}, fmt.sum(total))),
  );
}

// Collects a form's field errors; the first failing field takes the focus.
export function validator(fields, t) {
  let ok = true;
  Object.values(fields).forEach((fld) => fld.setError(''));
  const fail = (fld, message) => {
    fld.setError(message);
    if (ok) fld.control.focus();
    ok = false;
  };
  return {
    fail,
    // A field's number as the API's text; undefined when empty or wrong (then flagged).
    amount(fld) {
      const raw = fld.control.value.trim();
      if (!raw) return undefined;
      const n = parseNumber(raw, t.lang);
      if (!n) fail(fld, t('validation.number'));
      else if (n.value < 0) fail(fld, t('validation.notNegative'));
      return n && n.value >= 0 ? n.text : undefined;
    },
    get ok() {
      return ok;
    },
  };
}

// Runs a form's submission: read() checks the fields and builds the request (null when a
// field is wrong), send() makes it. The button is disabled while sending, so one tap makes
// one request; a failure shows the API's message, or a retry when the connection was lost,
// and leaves every field as typed.
export function onSubmit(ctx, form, { submit, messages, read, send }) {
  let sending = false;
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (sending) return;
    messages.replaceChildren();
    const body = read();
    if (!body) return;
    sending = true;
    submit.disabled = true;
    try {
      await send(body);
    } catch (error) {
      messages.replaceChildren(errorBox(ctx.t, error, error.kind === 'network' ? () => form.requestSubmit() : null));
    } finally {
      sending = false;
      submit.disabled = false;
    }
  });
}

// A button that runs a long task (an export, a backup): disabled while it runs, its
// progress and outcome in a status line, a failure shown with a retry. run(say) reports
// progress through say(text) and resolves the text to show at the end.
export function taskButton(ctx, { label, iconName, primary = false, run }) {
  const status = h('p', { class: 'status', role: 'status' });
  const problem = h('div', {});
  const button = h('button', { type: 'button', class: primary ? 'button primary' : 'button' }, icon(iconName), h('span', {}, label));
  const say = (text) => {
    if (ctx.alive()) status.textContent = text;
  };
  button.addEventListener('click', async () => {
    button.disabled = true;
    problem.replaceChildren();
    try {
      say(await run(say));
    } catch (error) {
      if (!ctx.alive()) return;
      status.textContent = '';
      problem.replaceChildren(errorBox(ctx.t, error, () => button.click()));
    } finally {
      button.disabled = false;
    }
  });
  return { button, status, problem };
}

// A short-lived message after a save, announced politely.
export function toast(text) {
  const region = document.getElementById('toast');
  region.textContent = text;
  region.classList.add('show');
  clearTimeout(toast.timer);
  toast.timer = setTimeout(() => region.classList.remove('show'), 3500);
}
