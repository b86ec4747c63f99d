// Starts the real server binary in a fresh folder and talks to its JSON API.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const CREDENTIALS = {
  username: 'owner',
  password: 'hunter2-Ledger',
  secret: 'JBSWY3DPEHPK3PXP',
};

export const OWNER = { name: 'Ada Lovelace', email: 'ada@example.com', initials: 'A.L.' };

// Settings the child must take from its own .env, not from ours.
const FROM_ENV_FILE = ['username', 'password', 'AUTH_TOTP_SECRET', 'OWNER_NAME', 'OWNER_EMAIL',
  'API_TOKEN', 'DASHBOARD_PUBLIC', 'LOGIN_GUARD', 'ALLOWED_HOSTS'];

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.unref();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Servers still running, and their folders, when the runner ends, even by a signal.
const running = new Set();
const folders = new Set();
function killAll() {
  for (const child of running) child.kill('SIGKILL');
  for (const dir of folders) rmSync(dir, { recursive: true, force: true });
}
process.on('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => { killAll(); process.exit(1); });
}

export class Server {
  // `env` adds settings; the login guard is off unless it says otherwise,
  // since the login tests log in several times within one 30-second step.
  constructor(binary, env = {}) {
    this.binary = binary;
    this.extraEnv = env;
    this.dir = null;
    this.child = null;
    this.port = 0;
    this.stdout = '';
    this.stderr = '';
    this.exited = null;
  }

  // Address for the browser. The session cookie is Secure, which Chromium
  // keeps on http://localhost but not on http://127.0.0.1.
  get pageBase() { return `http://localhost:${this.port}`; }

  get apiBase() { return `http://127.0.0.1:${this.port}`; }

  async start() {
    this.dir = mkdtempSync(path.join(os.tmpdir(), 'portfolio-browser-'));
    folders.add(this.dir);
    writeFileSync(path.join(this.dir, '.env'), [
      `username=${CREDENTIALS.username}`,
      `password=${CREDENTIALS.password}`,
      `AUTH_TOTP_SECRET=${CREDENTIALS.secret}`,
      `OWNER_NAME=${OWNER.name}`,
      `OWNER_EMAIL=${OWNER.email}`,
      '',
    ].join('\n'));
    const env = { ...process.env };
    for (const name of FROM_ENV_FILE) delete env[name];
    Object.assign(env, { LOGIN_GUARD: 'off' }, this.extraEnv);

    this.port = await freePort();
    this.child = spawn(this.binary, ['-host', '127.0.0.1', '-port', String(this.port)], {
      cwd: this.dir, env, stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child.stdout.on('data', (d) => { this.stdout += d; });
    this.child.stderr.on('data', (d) => { this.stderr += d; });
    running.add(this.child);
    this.child.on('exit', (code, signal) => { this.exited = { code, signal }; running.delete(this.child); });
    this.child.on('error', (err) => { this.exited = { error: err.message }; });

    const deadline = Date.now() + 15000;
    while (Date.now() < deadline) {
      if (this.exited) {
        throw new Error(`server exited early (${JSON.stringify(this.exited)}): ${this.stderr.trim()}`);
      }
      if (this.stdout.includes('Server running on :8080') && await accepts(this.port)) return this;
      await sleep(50);
    }
    throw new Error(`server did not start listening on ${this.port}: ${this.stderr.trim()}`);
  }

  // Kills the process and waits until the port refuses connections.
  async stop() {
    if (this.child && !this.exited) {
      const gone = new Promise((r) => this.child.once('exit', r));
      this.child.kill('SIGKILL');
      await gone;
    }
    while (this.port && await accepts(this.port)) await sleep(20);
  }

  async cleanup() {
    await this.stop();
    if (this.dir) {
      rmSync(this.dir, { recursive: true, force: true });
      folders.delete(this.dir);
    }
  }

  async request(method, urlPath, body) {
    const res = await fetch(this.apiBase + urlPath, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, text };
  }

  // POST that must succeed; returns the decoded reply.
  async post(urlPath, body) {
    const { status, text } = await this.request('POST', urlPath, body);
    if (status < 200 || status > 299) throw new Error(`POST ${urlPath} answered ${status}: ${text.trim()}`);
    try {
      return JSON.parse(text);
    } catch {
      throw new Error(`POST ${urlPath} did not answer JSON: ${text.slice(0, 40).replace(/\s+/g, ' ')}`);
    }
  }

  // GET of a JSON list; null (the empty list) comes back as [].
  async list(urlPath) {
    const { status, text } = await this.request('GET', urlPath);
    if (status !== 200) throw new Error(`GET ${urlPath} answered ${status}: ${text.trim()}`);
    let data;
    try {
      data = JSON.parse(text);
    } catch {
      throw new Error(`GET ${urlPath} did not answer JSON: ${text.slice(0, 40).replace(/\s+/g, ' ')}`);
    }
    if (data !== null && !Array.isArray(data)) throw new Error(`GET ${urlPath} is not a list`);
    return data ?? [];
  }
}

// The seeded portfolio. The shares per symbol follow from the trades alone
// (AAPL 10 - 2, ASML 4); cost bases come from the server's position rebuild,
// so the tests read them from GET /positions/list (see `portfolioFigures`).
export const SEED = {
  currencies: [
    { code: 'USD', name: 'US Dollar' },
    { code: 'EUR', name: 'Euro' },
    { code: 'DKK', name: 'Danish Krone' },
  ],
  companies: [
    { symbol: 'AAPL', shares_outstanding: 15000, price: 182.5, currency_code: 'USD' },
    { symbol: 'ASML', shares_outstanding: 4000, price: 750, currency_code: 'EUR' },
  ],
  trades: [
    { symbol: 'AAPL', shares: 10, product: 0, type: 0, price: 150, currency_code: 'USD' },
    { symbol: 'AAPL', shares: 2, product: 0, type: 1, price: 50, currency_code: 'USD' },
    { symbol: 'ASML', shares: 4, product: 0, type: 0, price: 300, currency_code: 'EUR' },
  ],
  shares: { AAPL: 8, ASML: 4 },
};

// Returns null, or the text of the first failure; the tests still run and
// fail on their own checks, so that one missing route does not hide the rest.
export async function seed(server) {
  try {
    for (const c of SEED.currencies) await server.post('/currency/add', c);
    for (const c of SEED.companies) await server.post('/company/add', c);
    for (const t of SEED.trades) await server.post('/trade/add', { ...t, date: '2024-05-01T12:00:00Z' });
    return null;
  } catch (err) {
    return err.message;
  }
}

// What the pages must show for the stored positions and trades, in list
// order: weights are each cost basis over their sum, as on both pages.
export async function portfolioFigures(server) {
  const positions = await server.list('/positions/list');
  const trades = await server.list('/trade/list');
  const total = positions.reduce((sum, p) => sum + p.CostBasis, 0);
  return {
    positions: positions.map((p) => ({
      symbol: p.Symbol,
      currency: p.CurrencyCode,
      shares: p.Shares,
      costBasis: p.CostBasis,
      weight: total > 0 ? (p.CostBasis / total) * 100 : 0,
    })),
    positionCount: positions.length,
    totalShares: positions.reduce((sum, p) => sum + p.Shares, 0),
    tradeCount: trades.length,
    currencyCount: new Set(positions.map((p) => p.CurrencyCode)).size,
  };
}
