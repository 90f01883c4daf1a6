// What the user sees of the offline mode: the service worker's registration, the banner
// ("offline", the time of the data shown, entries waiting) and the list of queued entries
// with their state, the API's message and the buttons to send again or discard.
import { h, icon } from './dom.js';
import { storeDraft } from './drafts.js';
import { discardQueued, events, queuedItems, retryQueued, sendQueue, shownAsOf } from './offline.js';
import { kindLabel } from './ui.js';

// Without a service worker (an old browser, a private mode, a failed install) the app works
// as before while online; it just does not open without a network.
export function registerServiceWorker() {
  if (!('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register('/static/sw.js', { scope: '/' }).catch((error) => console.warn('service worker not installed:', error));
}

const when = (fmt, ms) => {
  const d = new Date(ms);
  const pad = (n) => String(n).padStart(2, '0');
  return fmt.dateTime(`${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:00`);
};

// The banner below the header. texts() gives the current {t, fmt} (the language can change);
// onFresh() is called when the screen may show outdated data: entries were sent, or the
// connection is back while kept data is shown.
export function startOfflineBanner(texts, { onFresh = () => {} } = {}) {
  const banner = h('div', { class: 'offline-banner', role: 'status', 'aria-live': 'polite', hidden: true });
  document.querySelector('.topbar')?.after(banner);
  let waiting = 0;
  let sending = false;

  async function send() {
    if (sending) return;
    sending = true;
    render();
    try {
      const report = await sendQueue();
      if (report.sent === 0 && !report.offline && shownAsOf() !== null) onFresh();
    } catch {
      // The queue keeps what it could not send; the banner shows it.
    } finally {
      sending = false;
      render();
    }
  }

  function render() {
    const { t, fmt } = texts();
    const offline = navigator.onLine === false;
    const asOf = shownAsOf();
    const parts = [];
    if (offline) parts.push(t('offline.offline'));
    else if (asOf !== null) parts.push(t('offline.noServer'));
    if (asOf !== null) parts.push(t('offline.asOf', { time: when(fmt, asOf) }));
    if (waiting > 0) parts.push(t('offline.waiting', { count: fmt.number(waiting, 0) }, waiting));
    banner.hidden = parts.length === 0;
    banner.classList.toggle('is-offline', offline || asOf !== null);
    banner.replaceChildren(icon(offline ? 'offline' : 'alert'), h('p', {}, parts.join(' · ')));
    if (waiting > 0 && !offline) banner.append(h('button', { type: 'button', class: 'button small', disabled: sending, onclick: send }, t('offline.sendNow')));
  }

  async function refreshCount() {
    try {
      waiting = (await queuedItems()).filter((i) => i.state === 'waiting').length;
    } catch {
      waiting = 0;
    }
    render();
  }

  events.addEventListener('queue', refreshCount);
  events.addEventListener('asof', render);
  events.addEventListener('sent', () => onFresh());
  window.addEventListener('offline', render);
  // Back online: send what waits, and let the screen read fresh data.
  window.addEventListener('online', () => {
    render();
    send();
  });
  refreshCount();
  // At every start the queue is sent (it survives reloads and closing the app).
  if (navigator.onLine !== false) send();
  return { render };
}

// Queued entries (of one vehicle, or all), shown above a listing; re-drawn on every change.
export function queuePanel(ctx, { vehicleId } = {}) {
  const { t, fmt } = ctx;
  const panel = h('section', { class: 'card queue', 'aria-labelledby': 'queue-title', hidden: true });

  // Opens the entry form with the queued values; saving puts the corrected entry back.
  function correct(i) {
    const b = i.body;
    const local = (x) => (x === undefined ? '' : t.lang === 'de' ? String(x).replace('.', ',') : String(x));
    storeDraft('entry-new', {
      kind: b.log_type,
      vehicle: String(b.vehicle_id),
      datetime: String(b.datetime ?? '')
        .replace(' ', 'T')
        .slice(0, 16),
      odometer: local(b.odometer),
      fuel: b.fuel_id ?? '',
      quantity: local(b.quantity),
      cost: local(b.cost),
      note: b.note ?? '',
    });
    ctx.go(['logs', 'new'], { vehicle: b.vehicle_id, kind: b.log_type, queued: i.id });
  }

  function item(i) {
    const b = i.body;
    const refused = i.state === 'refused';
    const figures = [fmt.dateTime(b.datetime)];
    if (Number(b.odometer) > 0) figures.push(fmt.km(Number(b.odometer)));
    if (Number(b.quantity) > 0) figures.push(fmt.quantity(Number(b.quantity), b.unit));
    if (Number(b.cost) > 0) figures.push(fmt.money(Number(b.cost)));
    return h(
      'li',
      { class: `queued${refused ? ' refused' : ''}`, 'data-state': i.state },
      h(
        'div',
        { class: 'entry-main' },
        h('p', { class: 'entry-title' }, h('span', {}, kindLabel(t, b.log_type))),
        h('p', { class: 'entry-meta' }, figures.join(' · ')),
        b.note ? h('p', { class: 'entry-note' }, b.note) : null,
        h('p', { class: 'queue-state' }, refused ? t('queue.refused', { message: i.message }) : t('queue.waiting')),
        !refused && i.message ? h('p', { class: 'hint' }, t('queue.lastError', { message: i.message })) : null,
      ),
      h(
        'div',
        { class: 'queue-actions' },
        refused ? h('button', { type: 'button', class: 'button small', onclick: () => correct(i) }, t('queue.correct')) : null,
        h('button', { type: 'button', class: 'button small', onclick: () => retryQueued(i.id).catch(() => {}) }, t('queue.retry')),
        h('button', { type: 'button', class: 'button small danger', onclick: () => discardQueued(i.id) }, t('queue.discard')),
      ),
    );
  }

  async function render() {
    let items = [];
    try {
      items = await queuedItems();
    } catch {
      // Storage unavailable: nothing to show.
    }
    if (!ctx.alive()) return;
    if (vehicleId !== undefined) items = items.filter((i) => String(i.body.vehicle_id) === String(vehicleId));
    panel.hidden = items.length === 0;
    panel.replaceChildren(h('h2', { id: 'queue-title' }, t('queue.title')), h('ul', { class: 'entries queue-list' }, items.map(item)));
  }

  events.addEventListener('queue', render);
  ctx.onDispose(() => events.removeEventListener('queue', render));
  render();
  return panel;
}
