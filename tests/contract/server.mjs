// Starts the real release binary on a free port in a fresh temporary directory and talks
// to it over plain sockets, for the contract and README tests.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binary = process.env.VELUMO_BINARY ?? path.join(repoRoot, 'build/release/velumo');

// A port on 127.0.0.1 that was free a moment ago.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// `files`: relative path -> content, written below the directory's `frontend`.
export async function startServer({ files = {} } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velumo-contract-'));
  for (const [name, content] of Object.entries(files)) {
    const file = path.join(dir, 'frontend', name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content);
  }
  const port = await freePort();
  const child = spawn(binary, [], {
    cwd: dir,
    env: { ...process.env, PORT: String(port) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  child.stdout.resume();
  let exited = false;
  child.once('exit', () => (exited = true));

  const deadline = Date.now() + 30_000;
  while (!(await canConnect(port))) {
    if (exited || Date.now() > deadline) {
      child.kill('SIGKILL');
      throw new Error(`server did not start on port ${port}:\n${stderr}`);
    }
    await new Promise((r) => setTimeout(r, 20));
  }

  return {
    port,
    dir,
    stderr: () => stderr,
    // Runs SQL on the store file beside the running server, for states the API never
    // writes itself.
    sql(statements) {
      execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(dir, 'velumo.db'), statements]);
    },
    request: (options) => request(port, options),
    async stop() {
      if (!exited) {
        const gone = new Promise((r) => child.once('exit', r));
        child.kill('SIGKILL');
        await gone;
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// One request on a fresh connection; `path` goes out exactly as given. Resolves with
// status, lower-case headers and the body as text.
export function request(port, { method = 'GET', path: target = '/', headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? undefined : Buffer.from(body);
    const req = http.request({
      host: '127.0.0.1',
      port,
      method,
      path: target,
      agent: false,
      headers: {
        ...(payload ? { 'Content-Type': 'application/json', 'Content-Length': payload.length } : {}),
        ...headers,
      },
    });
    req.once('response', (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.once('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }));
      res.once('error', reject);
    });
    // A server that refuses a large body may close before it has all of it: the reply
    // still arrives, so a write error alone is not the outcome.
    req.once('error', (error) => setTimeout(() => reject(error), 1000));
    if (payload) req.write(payload);
    req.end();
  });
}
