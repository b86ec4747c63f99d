// Debian's Chromium, headless, with every outside address answered locally:
// the pages' htmx script comes from the npm package, the web fonts are empty,
// anything else off this machine is aborted and recorded.
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const HTMX_PATH = require.resolve('htmx.org/dist/htmx.min.js');
const HTMX_URL = /\/htmx\.org@2\.0\.4\/dist\/htmx\.min\.js$/;
const FONT_HOSTS = new Set(['fonts.googleapis.com', 'fonts.gstatic.com']);
const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

function findChromium() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  throw new Error('chromium not found: install it or set CHROMIUM_PATH');
}

// `extraArgs` go to Chromium as further command-line switches.
export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: [
      ...extraArgs,
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Outside requests the tests did not expect; the runner reports them.
export const blockedRequests = [];
// Uncaught script errors of any page; a test that causes one fails.
export const pageErrors = [];

async function routeOutside(route) {
  const request = route.request();
  const url = new URL(request.url());
  if (LOCAL_HOSTS.has(url.hostname) || url.protocol === 'data:') return route.continue();
  // The script element carries crossorigin="anonymous", so the reply must
  // allow the page's origin or the integrity check never runs.
  if (HTMX_URL.test(url.pathname)) {
    return route.fulfill({
      status: 200,
      contentType: 'application/javascript; charset=utf-8',
      headers: { 'Access-Control-Allow-Origin': '*' },
      body: readFileSync(HTMX_PATH),
    });
  }
  if (FONT_HOSTS.has(url.hostname)) {
    const css = url.hostname === 'fonts.googleapis.com';
    return route.fulfill({
      status: 200,
      contentType: css ? 'text/css' : 'font/woff2',
      headers: { 'Access-Control-Allow-Origin': '*' },
      body: '',
    });
  }
  blockedRequests.push(request.url());
  return route.abort('blockedbyclient');
}

// A fresh context (own cookies) and page. `storageState` carries a login over.
export async function openPage(browser, { viewport = { width: 1280, height: 900 }, storageState } = {}) {
  const context = await browser.newContext({
    viewport,
    locale: 'en-US',
    timezoneId: 'UTC',
    serviceWorkers: 'block',
    storageState,
  });
  context.setDefaultTimeout(8000);
  await context.route('**/*', routeOutside);
  const page = await context.newPage();
  page.on('pageerror', (err) => pageErrors.push(`${page.url()}: ${err.message}`));
  return { context, page };
}
