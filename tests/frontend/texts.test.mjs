// Texts load per language and per section: the start page gets the chosen language's core
// only, other screens add their sections, and a translator made earlier sees them.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { createTranslator, loadTexts, textsLoaded } from '../../frontend/js/i18n.js';

const source = (path) => readFileSync(new URL(`../../frontend/${path}`, import.meta.url), 'utf8');

test('a language loads its core first, its sections when asked, and a switch brings the sections asked for', async () => {
  const t = createTranslator('de');
  assert.equal(t('nav.vehicles'), 'nav.vehicles');
  await loadTexts('de');
  assert.equal(t('nav.vehicles'), 'Fahrzeuge');
  assert.equal(t('queue.title'), 'queue.title');
  assert.equal(textsLoaded('en', 'core'), false);
  await loadTexts('de', ['offline']);
  assert.equal(t('queue.title'), 'Noch nicht gesendet');
  assert.equal(textsLoaded('de', 'reminders'), false);
  await loadTexts('en');
  assert.deepEqual(
    ['core', 'offline', 'reminders'].map((s) => textsLoaded('en', s)),
    [true, true, false],
  );
});

test('every text the start page, the page frame and the offline banner show is in the core', async () => {
  const core = (await import('../../frontend/js/texts/de.js')).default;
  const keys = new Set();
  for (const m of source('index.html').matchAll(/data-i18n(?:-label)?="([^"]+)"/g)) keys.add(m[1]);
  // The offline banner shows on every screen, also when the other texts cannot be fetched.
  for (const file of ['js/views/vehicles.js', 'js/app.js', 'js/offline-ui.js', 'js/ui/feedback.js', 'js/ui/fields.js', 'js/ui/pager.js']) {
    for (const m of source(file).matchAll(/\bt\('([a-zA-Z]+\.[a-zA-Z.]+)'/g)) keys.add(m[1]);
  }
  assert.ok(keys.size > 20);
  assert.deepEqual(
    [...keys].filter((k) => !(k in core)),
    [],
  );
});
