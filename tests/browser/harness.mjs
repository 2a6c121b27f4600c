// What the browser tests share: Debian's chromium driven by playwright-core, the real orvanta
// binary started in a temporary directory that holds a copy of static/, and its data file.
import { spawn } from 'node:child_process';
import { accessSync, constants, cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const REPO = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const PORT = 3030;
export const BASE_URL = `http://127.0.0.1:${PORT}/`;
export const SCREENSHOTS = resolve(process.env.ORVANTA_SCREENSHOTS ?? join(REPO, 'build/browser/screenshots'));

function binary() {
  const path = process.env.ORVANTA_BINARY;
  if (!path) throw new Error('ORVANTA_BINARY must name the orvanta binary to test');
  return resolve(path);
}

// The browser: $ORVANTA_CHROMIUM, else the first chromium on PATH. It is never downloaded.
export function findChromium() {
  if (process.env.ORVANTA_CHROMIUM) return process.env.ORVANTA_CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const path = join(dir, name);
      try {
        accessSync(path, constants.X_OK);
        return path;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH: install it (scripts/setup.sh chromium) or set ORVANTA_CHROMIUM');
}

// Playwright gives every launch a fresh profile and passes --no-sandbox itself. The other flags
// keep Chromium from calling out to the network, which a closed machine refuses.
export function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// A scratch directory with a copy of static/ (or of $ORVANTA_STATIC, another front-end to test)
// and, when `entries` is given, a data file.
export function makeAppDir(entries) {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-browser-'));
  cpSync(resolve(process.env.ORVANTA_STATIC ?? join(REPO, 'static')), join(dir, 'static'), { recursive: true });
  if (entries) writeFileSync(join(dir, 'data.json'), JSON.stringify(entries, null, 2));
  return dir;
}

export function removeAppDir(dir) {
  rmSync(dir, { recursive: true, force: true });
}

// The data file as the server last wrote it; null while it has written none.
export function readData(dir) {
  try {
    return JSON.parse(readFileSync(join(dir, 'data.json'), 'utf8'));
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  }
}

function portAnswers() {
  return new Promise((done) => {
    const socket = connect(PORT, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      done(true);
    });
    socket.once('error', () => done(false));
  });
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The real server, started in `dir`. One runs at a time: the port is fixed.
export class Server {
  constructor(dir) {
    this.dir = dir;
    this.child = null;
    this.output = '';
  }

  async start() {
    if (await portAnswers()) throw new Error(`something already listens on port ${PORT}`);
    const child = spawn(binary(), [], { cwd: this.dir, stdio: ['ignore', 'pipe', 'pipe'] });
    this.child = child;
    this.exited = new Promise((done) => child.once('exit', done));
    const keep = (chunk) => {
      this.output = (this.output + chunk).slice(-4000);
    };
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    for (let attempt = 0; attempt < 200; attempt++) {
      if (child.exitCode !== null) break;
      if (await portAnswers()) return;
      await sleep(25);
    }
    await this.stop();
    throw new Error(`orvanta did not start listening on port ${PORT}; it printed:\n${this.output}`);
  }

  async stop() {
    if (!this.child) return;
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
    await this.exited;
    this.child = null;
  }
}

// A stored entry in the form the server writes, for seeding data files.
export function entry(fields) {
  return {
    id: fields.id,
    template_type: 'task',
    title: '',
    description: '',
    tags: [],
    frequency: null,
    status: 'Active',
    event_date: null,
    details: null,
    created_at: '2020-01-01T08:00:00Z',
    updated_at: null,
    ...fields,
  };
}

// Identifiers for seeded entries: 00000000-0000-4000-8000-00000000000n.
export function uuid(n) {
  return `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
}

export function screenshotPath(name) {
  mkdirSync(SCREENSHOTS, { recursive: true });
  return join(SCREENSHOTS, `${name}.png`);
}
