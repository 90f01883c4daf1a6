import assert from 'node:assert/strict';
import { test } from 'node:test';
import { summarizeBackup } from '../../frontend/js/backup-file.js';

test('a backup file is summed up before it is sent, or named as no backup', () => {
  const made = '2026-12-17T16:40:00Z';
  assert.deepEqual(summarizeBackup(JSON.stringify({ format: 'velumo-backup', version: 1, created_at: made, fuels: [{}], vehicles: [{}, {}], logs: [{}] })), {
    fuels: 1,
    vehicles: 2,
    entries: 1,
    createdAt: made,
  });
  // A file the app wrote itself before the server made backups.
  assert.equal(summarizeBackup(JSON.stringify({ format: 'velumo-backup', version: 1, exported_at: made, vehicles: [] })).createdAt, made);
  for (const [text, reason] of [
    ['{"format":', 'json'],
    ['null', 'format'],
    ['{"format":"other","version":1}', 'format'],
    ['{"format":"velumo-backup","version":2}', 'version'],
  ]) {
    assert.throws(() => summarizeBackup(text), { reason }, text);
  }
});
