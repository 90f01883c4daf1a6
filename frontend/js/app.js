// Wiring: picks the view for the route, hands it the language, the formats and a few
// services, and runs the header's language and theme switches.
import { h } from './dom.js';
import { createFormat } from './format.js';
import { getSettings } from './api.js';
import { defaultCurrency, resolveUnits } from './units.js';
import { LANGUAGES, SECTIONS, createTranslator, loadTexts, pickLanguage, regionLocale } from './i18n.js';
import { resetAsOf } from './offline.js';
import { formatHash, matchRoute, navigate, parseHash, startRouter } from './router.js';
import { errorBox, toast } from './ui/feedback.js';

const main = document.getElementById('main');
// Whether the screen shown holds changes typed since it was shown, which a reload would drop.
let edited = false;
main.addEventListener('input', () => {
  edited = true;
});

// Releases (js/release-ui.js): a page keeps its release until the user reloads; a new one
// that takes over is offered (the first worker's takeover of a page without one is none).
const startedControlled = Boolean(navigator.serviceWorker?.controller);
let takeovers = startedControlled ? 1 : 0;
let releases = null;
const releaseUi = () => import('./release-ui.js');
navigator.serviceWorker?.addEventListener('controllerchange', () => {
  if (++takeovers < 2) return;
  releaseUi().then(
    (m) => (releases ??= m.watchRelease({ texts: () => ({ t }), edited: () => edited })).offer(),
    () => {},
  );
});
// A page without a worker at its start takes the release the server had once the app was
// idle as its own, and reloads instead of loading a screen of another.
let ownRelease = null;
const releaseMoved = () =>
  ownRelease !== null &&
  Promise.all([ownRelease, releaseUi()]).then(
    ([own, m]) => m.movedFrom(own),
    () => false,
  );
const store = {
  get: (k) => {
    try {
      return localStorage.getItem(k);
    } catch {
      return null;
    }
  },
  set: (k, v) => {
    try {
      localStorage.setItem(k, v);
    } catch {
      // Private mode: the choice lasts for this page only.
    }
  },
};

function parseStored(text) {
  try {
    return JSON.parse(text ?? '{}') ?? {};
  } catch {
    return {};
  }
}

let lang = pickLanguage(store.get('velumo.lang'), navigator.languages ?? [navigator.language]);
// Only this language's texts, and only those the start page shows; other screens load more.
await loadTexts(lang).catch(() => {});
const browserLanguages = navigator.languages ?? [navigator.language];
const translator = (l) => createTranslator(l, regionLocale(l, browserLanguages));
let t = translator(lang);
// The units shown, from the logbook's settings as last read (followLogbook) and this
// device's choice; a change reloads the app.
const LOGBOOK = 'velumo.logbook';
const logbook = parseStored(store.get(LOGBOOK));
const units = resolveUnits(logbook, parseStored(store.get('velumo.units')), defaultCurrency(browserLanguages));
let fmt = createFormat(t.locale, units.currency, units);

// [view loader, section of the navigation it belongs to, title key, text sections]. Views
// load when first shown, so the start page fetches only its own code and texts; every other
// screen has the offline mode's (queue, export) and the reminders' texts.
const SCREENS = {
  vehicles: [() => import('./views/vehicles.js').then((m) => m.vehiclesView), 'vehicles', 'vehicles.title'],
  vehicleForm: [() => import('./views/vehicle-form.js').then((m) => m.vehicleFormView), 'vehicles', 'vehicleForm.title', SECTIONS],
  vehicle: [() => import('./views/vehicle.js').then((m) => m.vehicleView), 'vehicles', 'vehicle.title', SECTIONS],
  logs: [() => import('./views/logs.js').then((m) => m.logsView), 'logs', 'entries.title', SECTIONS],
  entryForm: [() => import('./views/entry-form.js').then((m) => m.entryFormView), 'logs', 'entryForm.title', SECTIONS],
  reminderForm: [() => import('./views/reminder-form.js').then((m) => m.reminderFormView), 'vehicles', 'reminderForm.title', SECTIONS],
  // A reminder's Done is the entry form filled in from it.
  reminderDone: [() => import('./views/entry-form.js').then((m) => m.entryFormView), 'vehicles', 'entryForm.title', SECTIONS],
  import: [() => import('./views/import.js').then((m) => m.importView), 'logs', 'import.title', SECTIONS],
  settings: [() => import('./views/settings.js').then((m) => m.settingsView), 'settings', 'settings.title', SECTIONS],
  notFound: [async () => notFoundView, '', 'notFound.title'],
};
function pick(route) {
  return SCREENS[matchRoute(route).screen];
}

function notFoundView(ctx) {
  ctx.main.append(
    h('h1', { tabindex: '-1' }, ctx.t('notFound.title')),
    h('div', { class: 'empty' }, h('p', {}, ctx.t('notFound.text')), h('a', { class: 'button primary', href: '#/vehicles' }, ctx.t('nav.vehicles'))),
  );
}

// The screen shown: aborting its controller stops its requests, listeners and observers.
let current = null;

// Shows the screen for a route. focus: 'heading' moves the focus to the new page's heading
// after a navigation, so screen readers announce it; 'none' leaves it where it is (the first
// load, a language switch, a re-read after the connection came back).
async function render(route, { focus = 'heading' } = {}) {
  current?.abort();
  const life = new AbortController();
  current = life;
  const { signal } = life;
  edited = false;
  // The screen's code would come from a newer release than the page's: the page reloads onto
  // it instead, at the address asked for (the screen left had nothing to keep).
  if (await releaseMoved()) {
    if (!signal.aborted) window.location.reload();
    return;
  }
  if (signal.aborted) return;
  const [load, section, titleKey, texts = []] = pick(route);
  const setTitle = (text) => {
    document.title = `${text} · Velumo`;
  };
  for (const link of document.querySelectorAll('[data-nav]')) {
    if (link.dataset.nav === section) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
  let view;
  try {
    [view] = await Promise.all([load(), loadTexts(lang, texts)]);
  } catch {
    // The view's code could not be fetched: the same note as for a lost API answer.
    if (!signal.aborted)
      main.replaceChildren(
        h('h1', { tabindex: '-1' }, t(titleKey)),
        errorBox(t, { kind: 'network' }, () => render(route, { focus })),
      );
    return;
  }
  if (signal.aborted) return;
  setTitle(t(titleKey));
  main.replaceChildren();
  resetAsOf();
  // reload: the screen shown then read again (after an entry on it was removed or put
  // back; an Undo may come after the screen was read again once already).
  const reload = () => render(parseHash(window.location.hash), { focus: 'none' });
  view({ route, t, fmt, main, signal, setTitle, toast, reload, go: (parts, query) => navigate(parts, query) });
  if (focus === 'heading') (main.querySelector('h1') ?? main).focus();
  window.scrollTo(0, 0);
}

function translateStatic() {
  document.documentElement.lang = lang;
  for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  for (const el of document.querySelectorAll('[data-i18n-label]')) el.setAttribute('aria-label', t(el.dataset.i18nLabel));
  const other = LANGUAGES.find((l) => l !== lang);
  const langButton = document.getElementById('lang-switch');
  // The visible code stays part of the button's name, as speech input users say what they see.
  langButton.replaceChildren(other.toUpperCase(), h('span', { class: 'visually-hidden' }, ` – ${t('settings.switchLanguage')}`));
  langButton.lang = other;
  updateThemeButton();
}

// The theme: "auto" follows the system; a switch to light or dark is remembered.
const THEMES = ['auto', 'light', 'dark'];
let theme = THEMES.includes(store.get('velumo.theme')) ? store.get('velumo.theme') : 'auto';

function updateThemeButton() {
  const button = document.getElementById('theme-switch');
  button.setAttribute('aria-label', t('settings.theme', { theme: t(`theme.${theme}`) }));
  button.title = t('settings.theme', { theme: t(`theme.${theme}`) });
  button.dataset.theme = theme;
}

function applyTheme() {
  if (theme === 'auto') delete document.documentElement.dataset.theme;
  else document.documentElement.dataset.theme = theme;
  updateThemeButton();
}

document.getElementById('theme-switch').addEventListener('click', () => {
  theme = THEMES[(THEMES.indexOf(theme) + 1) % THEMES.length];
  store.set('velumo.theme', theme);
  applyTheme();
});

document.getElementById('lang-switch').addEventListener('click', async () => {
  const next = LANGUAGES.find((l) => l !== lang);
  // Texts of a newer release than the page's: the page reloads onto it in the language.
  if (await releaseMoved()) {
    store.set('velumo.lang', next);
    window.location.reload();
    return;
  }
  // The other language's texts, with every section loaded so far; without them (offline and
  // never fetched) the switch does nothing.
  try {
    await loadTexts(next);
  } catch {
    return;
  }
  lang = next;
  store.set('velumo.lang', lang);
  t = translator(lang);
  fmt = createFormat(t.locale, units.currency, units);
  translateStatic();
  banner?.render();
  releases?.render();
  // Views record their filters with replaceState, so the address is the current state; the
  // focus stays on the switch.
  render(parseHash(window.location.hash), { focus: 'none' });
});

document.querySelector('.skip').addEventListener('click', (e) => {
  e.preventDefault();
  (main.querySelector('h1') ?? main).focus();
});

translateStatic();
applyTheme();

// Offline: the banner, the queue and the service worker that lets the app open without a
// network. They start once the first screen is under way, so that its code and its
// requests come first.
let banner = null;
function startOffline() {
  const later = window.requestIdleCallback?.bind(window) ?? ((fn) => setTimeout(fn, 200));
  later(
    async () => {
      let offlineUi;
      try {
        offlineUi = await import('./offline-ui.js');
      } catch {
        return; // not reachable and not kept: the app works online as before
      }
      const { registerServiceWorker, startOfflineBanner } = offlineUi;
      banner = startOfflineBanner(() => ({ t, fmt }), {
        // Lists read again; forms keep what is being typed.
        onFresh() {
          const route = parseHash(window.location.hash);
          if (['vehicleForm', 'entryForm', 'reminderForm', 'reminderDone', 'import'].includes(matchRoute(route).screen)) return;
          render(route, { focus: 'none' });
        },
      });
      const workerRelease = registerServiceWorker();
      if (!startedControlled) ownRelease = workerRelease.then((v) => v ?? releaseUi().then((m) => m.serverRelease())).catch(() => null);
      followLogbook();
    },
    { timeout: 1000 },
  );
}

// Settings changed elsewhere: the app starts again with them, once kept (so never in a loop).
function followLogbook() {
  getSettings()
    .then((now) => {
      const text = JSON.stringify(now ?? {});
      if (text === JSON.stringify(logbook)) return;
      store.set(LOGBOOK, text);
      if (store.get(LOGBOOK) === text) window.location.reload();
    })
    .catch(() => {}); // no answer: the kept settings stay
}
if (!window.location.hash) window.history.replaceState(null, '', formatHash(['vehicles']));
// On the first load the focus stays at the top of the document.
startRouter((route, { first }) => render(route, { focus: first ? 'none' : 'heading' }));
startOffline();
