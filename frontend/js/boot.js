// Runs before the first paint (a plain script in <head>): applies the remembered theme so
// the page never flashes in the other one.
try {
  const theme = localStorage.getItem('velumo.theme');
  if (theme === 'light' || theme === 'dark') document.documentElement.dataset.theme = theme;
} catch {
  // No storage: the system's theme applies.
}

// The texts of the language app.js will pick (as i18n.js pickLanguage does: the remembered
// one, else the first browser language there are texts for, else English), fetched beside
// the start page's modules instead of after app.js has run.
(function preloadTexts() {
  let lang = null;
  try {
    lang = localStorage.getItem('velumo.lang');
  } catch {
    // No storage: the browser's languages decide.
  }
  if (lang !== 'de' && lang !== 'en') {
    const base = (navigator.languages ?? [navigator.language])
      .map(
        (tag) =>
          String(tag ?? '')
            .toLowerCase()
            .split('-')[0],
      )
      .find((l) => l === 'de' || l === 'en');
    lang = base ?? 'en';
  }
  const link = document.createElement('link');
  link.rel = 'modulepreload';
  link.href = `/static/js/texts/${lang}.js`;
  document.head.append(link);
})();
