// Browser tests of the dashboard, login and admin pages against the real
// server binary (PORTFOLIO_BIN). Screenshots go to BROWSER_OUTPUT. Ends with
// "N passed, N failed"; the exit status is 1 when any test failed.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const TEST_TIMEOUT_MS = 60000;

function say(line) {
  process.stdout.write(line + '\n');
}

function oneLine(text) {
  return String(text).split('\n')[0].slice(0, 300);
}

function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

async function main() {
  const binary = process.env.PORTFOLIO_BIN;
  if (!binary) {
    say('PORTFOLIO_BIN is not set');
    say('0 passed, 1 failed');
    return 1;
  }
  const output = path.resolve(process.env.BROWSER_OUTPUT || path.join(here, 'output'));
  mkdirSync(output, { recursive: true });
  const only = process.argv[2] ? new RegExp(process.argv[2]) : null;
  // Loaded here so that a missing `npm ci` ends with the closing line too.
  const { blockedRequests, launchBrowser, pageErrors } = await import('./lib/browser.mjs');
  const suites = await Promise.all(['dashboard', 'login', 'admin', 'security', 'valuation', 'dataio', 'importmap', 'dividends', 'charts', 'policy', 'holdings', 'accounts', 'accountviews', 'reports', 'market', 'benchmark'].map(
    async (name) => (await import(`./${name}.test.mjs`)).default));

  let passed = 0;
  let failed = 0;
  const browser = await launchBrowser();
  try {
    for (const suite of suites) {
      const ctx = { browser, binary: path.resolve(binary), output, servers: [] };
      const tests = suite.tests.filter((t) => !only || only.test(`${suite.name}: ${t.name}`));
      if (tests.length === 0) continue;
      let state;
      try {
        state = await withTimeout(suite.setup(ctx), TEST_TIMEOUT_MS, `${suite.name} setup`);
      } catch (err) {
        for (const t of tests) {
          failed++;
          say(`FAIL ${suite.name}: ${t.name} -- setup failed: ${oneLine(err.message)}`);
        }
        await Promise.all(ctx.servers.map((s) => s.cleanup()));
        continue;
      }
      if (state?.seedFailure) say(`note ${suite.name}: seeding failed, expect failures: ${oneLine(state.seedFailure)}`);
      for (const t of tests) {
        const contextsBefore = new Set(browser.contexts());
        const started = Date.now();
        const errorsBefore = pageErrors.length;
        try {
          await withTimeout(t.run(state, ctx), TEST_TIMEOUT_MS, 'test');
          const errors = pageErrors.slice(errorsBefore);
          if (errors.length) throw new Error(`script errors on the page: ${errors.join('; ')}`);
          passed++;
          say(`ok   ${suite.name}: ${t.name} (${Date.now() - started} ms)`);
        } catch (err) {
          failed++;
          say(`FAIL ${suite.name}: ${t.name} -- ${oneLine(err.message)}`);
        }
        for (const c of browser.contexts()) {
          if (!contextsBefore.has(c)) await c.close().catch(() => {});
        }
      }
      await Promise.all(ctx.servers.map((s) => s.cleanup()));
    }
  } finally {
    await browser.close();
  }
  if (blockedRequests.length) say(`blocked outside requests: ${[...new Set(blockedRequests)].join(' ')}`);
  say(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

main().then((code) => { process.exitCode = code; }, (err) => {
  say(`browser tests could not run: ${oneLine(err.message)}`);
  say('0 passed, 1 failed');
  process.exitCode = 1;
});
