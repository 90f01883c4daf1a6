// Starts the real release binary on a free port in a fresh temporary directory whose
// `frontend` is a symbolic link to the repository's front end (or, with {copy: true}, a copy
// of it that a test may change), and Debian's Chromium
// headless (playwright gives every launch a fresh temporary profile of its own).
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

function freePort() {
  return new Promise((ok, fail) => {
    const probe = createServer();
    probe.once('error', fail);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => ok(port));
    });
  });
}

export async function startServer({ copy = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'velumo-browser-'));
  if (copy) cpSync(join(ROOT, 'frontend'), join(dir, 'frontend'), { recursive: true });
  else symlinkSync(join(ROOT, 'frontend'), join(dir, 'frontend'));
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  let log = '';
  let child;
  // The binary on the same port, directory and database each time.
  async function launch() {
    child = spawn(join(ROOT, 'build/release/velumo'), [], { cwd: dir, env: { ...process.env, PORT: String(port) }, stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.on('data', (d) => (log += d));
    child.stderr.on('data', (d) => (log += d));
    for (let i = 0; ; i++) {
      try {
        if ((await fetch(`${base}/api/fuels`)).ok) break;
      } catch {
        // Not listening yet.
      }
      if (child.exitCode !== null || i > 100) throw new Error(`server did not start:\n${log}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  async function halt() {
    child.kill('SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
  }
  await launch();
  return {
    base,
    dir,
    log: () => log,
    // Stops the server and, once down() has run, starts it again: a restart as the app sees it.
    async restart(down = async () => {}) {
      await halt();
      await down();
      await launch();
    },
    async stop() {
      await halt();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// `args`: more command-line switches (a test's own host names, for one).
export async function startBrowser({ args = [] } = {}) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...args,
    ],
  });
  return {
    browser,
    async close() {
      await browser.close();
    },
  };
}

// The header the server sends with its static files; added here when the server does not
// (yet) send it, so the app is always tried under it.
export const CSP = "default-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'";

export async function enforceCsp(context) {
  await context.route(
    (url) => url.pathname === '/' || url.pathname.startsWith('/static/'),
    async (route) => {
      try {
        const response = await route.fetch();
        const headers = response.headers();
        headers['content-security-policy'] = CSP;
        await route.fulfill({ response, headers });
      } catch (error) {
        // A request still in flight when its page or context closes has nowhere to go; one
        // made while a test has the server down fails as the browser's own would.
        if (/ECONNREFUSED|ECONNRESET/.test(String(error))) await route.abort('connectionrefused').catch(() => {});
        else if (!/closed|disposed/i.test(String(error))) throw error;
      }
    },
  );
}

// JSON API calls for seeding data.
export async function post(base, path, body) {
  const r = await fetch(base + path, { method: 'POST', body: JSON.stringify(body) });
  const json = await r.json();
  if (!r.ok) throw new Error(`${path}: ${r.status} ${JSON.stringify(json)}`);
  return json.data;
}
