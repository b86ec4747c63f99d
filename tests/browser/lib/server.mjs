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

// The server's log line once it accepts connections, naming the port it got.
const LISTENING = /Listening on \S+:(\d+)\n/;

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

    // Port 0: the kernel picks a free port as the server binds, so no other
    // process can take it between a choice and the bind.
    this.port = 0;
    this.child = spawn(this.binary, ['-host', '127.0.0.1', '-port', '0'], {
      cwd: this.dir, env, stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.child.stdout.on('data', (d) => { this.stdout += d; });
    this.child.stderr.on('data', (d) => { this.stderr += d; });
    running.add(this.child);
    this.child.on('exit', (code, signal) => { this.exited = { code, signal }; running.delete(this.child); });
    this.child.on('error', (err) => { this.exited = { error: err.message }; });

    const deadline = Date.now() + 30000;
    while (Date.now() < deadline) {
      if (this.exited) {
        throw new Error(`server exited early (${JSON.stringify(this.exited)}): ${this.stderr.trim()}`);
      }
      const listening = LISTENING.exec(this.stderr);
      if (listening) {
        this.port = Number(listening[1]);
        return this;
      }
      await sleep(20);
    }
    throw new Error(`server did not start listening: ${this.stderr.trim()}`);
  }

  // Kills the process and waits for its end; its listener is closed by then.
  async stop() {
    if (this.child && !this.exited) {
      const gone = new Promise((r) => this.child.once('exit', r));
      this.child.kill('SIGKILL');
      await gone;
    }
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

// A loopback relay to a server, on a port of its own that it holds for its
// whole life. Once cut it resets every connection, open ones included: a
// test that stops the server behind it knows that nothing answers in the
// server's place, whereas the server's own port, once freed, may be taken
// by any other process.
export class Relay {
  constructor(target) {
    this.target = target;
    this.port = 0;
    this.isCut = false;
    this.sockets = new Set();
  }

  get pageBase() { return `http://localhost:${this.port}`; }

  track(socket) {
    this.sockets.add(socket);
    socket.on('close', () => this.sockets.delete(socket));
    socket.on('error', () => {});
    return socket;
  }

  start() {
    this.listener = net.createServer((client) => {
      this.track(client);
      if (this.isCut) return void client.resetAndDestroy();
      const upstream = this.track(net.connect({ port: this.target.port, host: '127.0.0.1' }));
      upstream.on('error', () => client.resetAndDestroy());
      client.on('error', () => upstream.destroy());
      client.pipe(upstream);
      upstream.pipe(client);
    });
    return new Promise((resolve, reject) => {
      this.listener.once('error', reject);
      this.listener.listen(0, '127.0.0.1', () => {
        this.port = this.listener.address().port;
        resolve(this);
      });
    });
  }

  cut() {
    this.isCut = true;
    for (const socket of this.sockets) {
      try {
        socket.resetAndDestroy();
      } catch {
        socket.destroy();
      }
    }
  }

  async cleanup() {
    this.cut();
    if (this.listener) await new Promise((r) => this.listener.close(r));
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
