// German and English texts. Pure: the language is picked from what the caller passes. Only
// the chosen language's texts are loaded, and of those the offline mode's and the
// reminders' only for the screens that show them (texts/*.js): the first page stays small.

export const LANGUAGES = ['de', 'en'];
const LOCALES = { de: 'de-DE', en: 'en-GB' };
// The store's fuel names are German; these read better in English. Other names (a fuel a
// user added) show as stored.
const FUEL_NAMES = { en: { Benzin: 'Petrol', Strom: 'Electricity' } };

// The texts loaded so far, per language; a translator reads them live, so a section loaded
// after it was made shows up in it.
const TEXTS = { de: {}, en: {} };
const SOURCES = {
  de: { core: () => import('./texts/de.js'), offline: () => import('./texts/offline-de.js'), reminders: () => import('./texts/reminders-de.js') },
  en: { core: () => import('./texts/en.js'), offline: () => import('./texts/offline-en.js'), reminders: () => import('./texts/reminders-en.js') },
};
// The sections beyond the core, as screens ask for them.
export const SECTIONS = ['offline', 'reminders'];
const loaded = { de: new Set(), en: new Set() };
// Every section asked for in any language: a switch of language loads them all at once.
const wanted = new Set(['core']);

// Loads the core texts of a language and the sections given (and those asked for before);
// resolves once they are in. A module that cannot be fetched rejects.
export async function loadTexts(lang, sections = []) {
  const sources = SOURCES[lang] ?? SOURCES.en;
  for (const section of sections) wanted.add(section);
  const missing = [...wanted].filter((section) => !loaded[lang]?.has(section));
  const modules = await Promise.all(missing.map((section) => sources[section]()));
  missing.forEach((section, i) => {
    Object.assign(TEXTS[lang], modules[i].default);
    loaded[lang].add(section);
  });
}

export const textsLoaded = (lang, section) => loaded[lang]?.has(section) ?? false;

// The remembered choice wins; otherwise the first browser language we have; else English.
export function pickLanguage(stored, browserLanguages = []) {
  if (LANGUAGES.includes(stored)) return stored;
  for (const tag of browserLanguages) {
    const base = String(tag ?? '')
      .toLowerCase()
      .split('-')[0];
    if (LANGUAGES.includes(base)) return base;
  }
  return 'en';
}

// American spelling for an American browser.
const US_ENGLISH = {
  'settings.theme': 'Color scheme: {theme}. Change',
  'vehicle.plate': 'License plate',
  'unitWord.L': 'liter',
};

// The language in the browser's region ("en" reads as en-US), else its own locale.
export function regionLocale(lang, browserLanguages = []) {
  for (const tag of browserLanguages) {
    try {
      const locale = new Intl.Locale(tag).maximize();
      if (locale.language === lang && locale.region) return `${lang}-${locale.region}`;
    } catch {
      // not a language tag
    }
  }
  return LOCALES[lang];
}

// t(key, vars, count): a text with {name} placeholders filled in; count picks the plural form.
// locale: see regionLocale.
export function createTranslator(lang, locale = LOCALES[lang]) {
  const texts = TEXTS[lang] ?? TEXTS.en;
  const regional = locale === 'en-US' ? US_ENGLISH : {};
  const plural = new Intl.PluralRules(locale);
  const t = (key, vars = {}, count) => {
    let text = regional[key] ?? texts[key] ?? TEXTS.en[key] ?? key;
    if (typeof text === 'object') text = text[plural.select(count ?? 0)] ?? text.other;
    return text.replace(/\{(\w+)\}/g, (m, name) => (name in vars ? String(vars[name]) : m));
  };
  t.lang = lang;
  t.locale = locale;
  t.keys = () => Object.keys(texts);
  t.fuel = (name) => FUEL_NAMES[lang]?.[name] ?? name;
  // A reading's label names miles when they are chosen: a German "Kilometerstand" in miles
  // reads wrong. Keys without a miles text keep their own.
  t.reading = (key, distance) => (distance === 'mi' && `${key}Mi` in texts ? t(`${key}Mi`) : t(key));
  return t;
}

export const textKeys = (lang) => Object.keys(TEXTS[lang]);
