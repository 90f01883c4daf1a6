// What every screen shows of the offline mode: the service worker's registration and the
// banner ("offline", the time of the data shown, entries waiting). The list of queued
// entries, shown by the listings only, is ui/queue.js.
import { h, icon } from './dom.js';
import { events, queuedItems, sendQueue, shownAsOf } from './offline.js';
import { toast } from './ui/feedback.js';

// Without a service worker (an old browser, a private mode, a failed install) the app works
// as before while online; it just does not open without a network. The worker's scripts are
// checked past the HTTP cache, so a new release.js is seen at once (the page's prompt for
// a new release is set up in app.js, before anything else can load).
// Resolves the release of the worker registered now (as the server had it at this moment),
// or null without a worker: a page that started without one takes it as its own (app.js).
export async function registerServiceWorker() {
  if (!('serviceWorker' in navigator)) return null;
  try {
    const registration = await navigator.serviceWorker.register('/static/sw.js', { scope: '/', updateViaCache: 'none' });
    const worker = registration.installing ?? registration.waiting ?? registration.active;
    return await new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (e) => resolve(typeof e.data === 'string' ? e.data : null);
      worker.postMessage('release', [channel.port2]);
      setTimeout(() => resolve(null), 5000);
    });
  } catch (error) {
    console.warn('service worker not installed:', error);
    return null;
  }
}

// Retry waits and the least gap between passes that replies start (ms).
const RETRY_FIRST = 5_000;
const RETRY_MOST = 300_000;
const ANSWER_GAP = 3_000;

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
  let lastPass = 0;
  // While entries wait, a backing-off timer tries again: a server restart is no 'online' event.
  let retryIn = RETRY_FIRST;
  let retryTimer = null;

  async function send() {
    if (sending) return;
    sending = true;
    lastPass = Date.now();
    render();
    try {
      const report = await sendQueue();
      if (report.sent === 0 && !report.offline && shownAsOf() !== null) onFresh();
      retryIn = report.sent > 0 ? RETRY_FIRST : Math.min(retryIn * 2, RETRY_MOST);
    } catch {
      // The queue keeps what it could not send; the banner shows it.
      retryIn = Math.min(retryIn * 2, RETRY_MOST);
    } finally {
      sending = false;
      await refreshCount();
    }
  }

  function scheduleRetry() {
    clearTimeout(retryTimer);
    retryTimer = waiting > 0 ? setTimeout(send, retryIn) : null;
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
    if (!sending) scheduleRetry();
  }

  events.addEventListener('queue', refreshCount);
  events.addEventListener('asof', render);
  events.addEventListener('sent', () => onFresh());
  // Any reply from the server: what waits goes now.
  events.addEventListener('answer', () => {
    if (waiting > 0 && Date.now() - lastPass > ANSWER_GAP) {
      retryIn = RETRY_FIRST;
      send();
    }
  });
  // A queued correction of an entry removed elsewhere was dropped.
  events.addEventListener('gone', () => toast(texts().t('conflict.removed')));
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
