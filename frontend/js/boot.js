// Runs before the first paint (a plain script in <head>): applies the remembered theme so
// the page never flashes in the other one.
try {
  const theme = localStorage.getItem('velumo.theme');
  if (theme === 'light' || theme === 'dark') document.documentElement.dataset.theme = theme;
} catch {
  // No storage: the system's theme applies.
}
