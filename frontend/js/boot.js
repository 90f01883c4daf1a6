// Runs before the first paint (a plain script in <head>): applies the remembered theme so
// the page never flashes in the other one.
try {
  const theme = localStorage.getItem('velumo.theme');
  if (theme === 'light' || theme === 'dark') document.documentElement.dataset.theme = theme;
} catch {
  // No storage: the system's theme applies.
}

// The texts of the language app.js will pick (i18n.js pickLanguage), asked for as soon as
// i18n.js is in, beside the start page's other modules instead of after app.js has run. The
// same module instances serve app.js later (one module map per page).
import('/static/js/i18n.js')
  .then(({ loadTexts, pickLanguage }) => {
    let stored = null;
    try {
      stored = localStorage.getItem('velumo.lang');
    } catch {
      // No storage: the browser's languages decide.
    }
    return loadTexts(pickLanguage(stored, navigator.languages ?? [navigator.language]));
  })
  .catch(() => {
    // app.js loads the texts itself and says so when it cannot.
  });
