// `make release-manifest`: writes frontend/release.js, the list of the app's files and a
// SHA-256 of their contents, which the service worker loads with importScripts. A release
// that changes any file changes the manifest, so browsers install the new release whole
// (they compare a worker's imported scripts byte for byte when they look for an update).
// `--check` only compares: it fails when the committed manifest is not the one the files
// give (`make lint` and tests/frontend/offline.test.mjs run it), so a forgotten update
// cannot pass.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const FRONTEND = join(ROOT, 'frontend');

// What the server serves from frontend/: no dotfiles, no notes, only these kinds.
const SERVED = /\.(html|js|mjs|css|json|webmanifest|svg|png|ico)$/;
// The worker and its manifest are no part of the release they describe; index.html is the
// app's one page, served as "/".
const OUTSIDE = new Set(['sw.js', 'release.js', 'index.html']);

// Every file below dir, as paths relative to root.
function walk(dir, root = dir) {
  return readdirSync(dir)
    .filter((name) => !name.startsWith('.'))
    .flatMap((name) => {
      const path = join(dir, name);
      return statSync(path).isDirectory() ? walk(path, root) : [relative(root, path)];
    });
}

// The release's URLs: "/" first, then every served file below /static/ in code-point order.
export function releaseFiles(dir = FRONTEND) {
  const files = walk(dir)
    .map((f) => f.split('\\').join('/'))
    .filter((f) => SERVED.test(f) && !OUTSIDE.has(f))
    .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
    .map((f) => `/static/${f}`);
  return ['/', ...files];
}

const fileOf = (url, dir) => join(dir, url === '/' ? 'index.html' : url.slice('/static/'.length));

// SHA-256 over each file in list order as "<url>\n<byte length>\n<bytes>". The service
// worker computes the same over what it fetched and refuses a release that differs.
export function releaseVersion(files, dir = FRONTEND) {
  const hash = createHash('sha256');
  for (const url of files) {
    const bytes = readFileSync(fileOf(url, dir));
    hash.update(`${url}\n${bytes.length}\n`);
    hash.update(bytes);
  }
  return hash.digest('hex');
}

// The manifest's text, laid out as prettier lays it out (`make format-check` covers it).
export function manifestText(dir = FRONTEND) {
  const files = releaseFiles(dir);
  return [
    '// The release of the app: its files and a SHA-256 of them. Written by',
    '// `make release-manifest` (scripts/release-manifest.mjs); do not edit by hand.',
    'self.VELUMO_RELEASE = {',
    `  version: '${releaseVersion(files, dir)}',`,
    '  files: [',
    ...files.map((f) => `    '${f}',`),
    '  ],',
    '};',
    '',
  ].join('\n');
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const dir = process.argv.includes('--dir') ? resolve(process.argv[process.argv.indexOf('--dir') + 1]) : FRONTEND;
  const target = join(dir, 'release.js');
  const text = manifestText(dir);
  let current = '';
  try {
    current = readFileSync(target, 'utf8');
  } catch {
    // No manifest yet.
  }
  if (process.argv.includes('--check')) {
    if (current !== text) {
      console.error(`${relative(ROOT, target)} is stale: run \`make release-manifest\` and commit it.`);
      process.exit(1);
    }
  } else if (current !== text) {
    writeFileSync(target, text);
    console.log(`${relative(ROOT, target)}: ${text.match(/version: '(\w+)'/)[1]}`);
  }
}
