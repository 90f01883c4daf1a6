// The README's curl tour, run as written against a fresh server (only the port differs):
// every command's output must be what the README shows, apart from the store's
// timestamps, which are matched by their form.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { readmeTour } from './readme.mjs';
import { startServer } from './server.mjs';

const TIMESTAMP = '\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z';

// The README's output as a pattern: literal text, with each of the store's timestamps
// standing for any timestamp of that form.
function outputPattern(shown) {
  const parts = shown.split(/\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z/);
  const literal = parts.map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  return new RegExp('^' + literal.join(TIMESTAMP) + '$');
}

let server;
before(async () => (server = await startServer()));
after(() => server?.stop());

const tour = readmeTour();
test('the README shows a tour', () => assert.ok(tour.length > 0, 'no curl commands found in README.md'));
for (const step of tour) {
  test(step.command.split('\n')[0], () => {
    const command = step.command.replaceAll('localhost:8080', `localhost:${server.port}`);
    const output = execFileSync('bash', ['-c', command], { encoding: 'utf8' });
    assert.match(output, outputPattern(step.output), `README shows:\n${step.output}\nserver gave:\n${output}`);
  });
}
