// The dashboard and the console hold no code as text: no inline script
// element, no on* handler and no hx-on attribute, neither in the markup nor
// in what their scripts insert later; their policies allow scripts from the
// server itself (and htmx) only. What used to be inline still works under
// that policy: the dashboard's error hooks and history toggle, and the
// console's navigation, forms and filters.
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, ok, tableText, todayUTC } from './lib/check.mjs';
import { seed } from './lib/server.mjs';
import { nav, seededSession } from './lib/session.mjs';

const HTMX = 'https://unpkg.com/htmx.org@2.0.4/dist/htmx.min.js';

// Every inline script element, event handler attribute and hx-on attribute
// in the live document.
function inlineCode(page) {
  return page.evaluate(() => {
    const found = [];
    for (const s of document.querySelectorAll('script:not([src])')) found.push('script ' + s.textContent.slice(0, 40));
    for (const el of document.querySelectorAll('*')) {
      for (const a of el.attributes) {
        if (/^(on|hx-on)/i.test(a.name)) found.push(`${el.tagName.toLowerCase()} ${a.name}`);
      }
    }
    return found;
  });
}

// A page that records every policy violation from its first script on.
async function watchedPage(ctx, options) {
  const opened = await openPage(ctx.browser, options);
  await opened.page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation',
      (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sample}`));
  });
  return { ...opened, violations: () => opened.page.evaluate(() => window.__violations) };
}

function scriptSources(response) {
  return response.headers()['content-security-policy'].split(';').map((d) => d.trim())
    .find((d) => d.startsWith('script-src '));
}

async function statusText(page) {
  return (await page.locator('.status-bar').innerText()).replace(/\s+/g, ' ').trim();
}

export default {
  name: 'policy',

  async setup(ctx) {
    return seededSession(ctx, seed);
  },

  tests: [
    {
      name: 'the dashboard has no inline code; its error hooks and toggle run as listeners',
      async run({ server }, ctx) {
        const { page, violations } = await watchedPage(ctx);
        let health = (r) => r.fulfill({ status: 503, contentType: 'text/plain', body: 'down' });
        await page.route('**/health/fragment', (r) => health(r));
        const response = await page.goto(server.pageBase + '/');
        equal(scriptSources(response), `script-src 'self' ${HTMX}`, 'script sources of the dashboard');

        // An error status: the bar's own poll.
        await eventually(async () => equal(await statusText(page), 'backend unreachable ↺ retry', 'after a 503'));
        ok(await page.locator('.status-bar .status-dot.error').count() === 1, 'red dot');
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(ctx.output, 'policy-dashboard-unreachable.png') });
        equal(await inlineCode(page), [], 'inline code with the retry markup in place');

        // No reply at all, asked for by the inserted retry button.
        health = (r) => r.abort('connectionrefused');
        await page.locator('.status-bar .refresh-btn').click();
        await eventually(async () => equal(await statusText(page), 'failed to connect ↺ retry', 'after a failed request'));

        // The server back: the retry button of that markup works too.
        health = (r) => r.continue();
        await page.locator('.status-bar .refresh-btn').click();
        await page.locator('.status-bar .status-dot.ok').waitFor();
        ok((await statusText(page)).startsWith('backend ok'), 'status restored');

        const toggle = page.locator('.trades-toggle');
        await toggle.click();
        equal(await toggle.getAttribute('aria-expanded'), 'true', 'history opened');
        ok(await page.locator('#tradesAccordion.open').count() === 1, 'open class set');
        await toggle.click();
        equal(await toggle.getAttribute('aria-expanded'), 'false', 'history closed');
        equal(await inlineCode(page), [], 'inline code at the end');
        equal(await violations(), [], 'policy violations');
      },
    },
    {
      name: 'the console has no inline code; a trade added through its form is stored and listed',
      async run(state, ctx) {
        const { page, violations } = await watchedPage(ctx, { storageState: state.login });
        const response = await page.goto(state.server.pageBase + '/admin');
        equal(scriptSources(response), "script-src 'self'", 'script sources of the console');
        equal(await inlineCode(page), [], 'inline code at load');

        await nav(page, 'Add Trade');
        ok(await page.locator('#page-add-trade').isVisible(), 'add trade view shown');
        await page.locator('.type-btn', { hasText: 'SELL' }).click();
        equal(JSON.parse(await page.locator('#trade-preview').textContent()).type, 1, 'type button ran');
        await page.locator('.type-btn', { hasText: 'BUY' }).click();
        await page.locator('#trade-symbol').fill('asml');
        await page.locator('#trade-shares').fill('3');
        await page.locator('#trade-price').fill('410.5');
        await page.locator('#trade-currency').selectOption('EUR');
        const before = (await state.server.list('/trade/list')).length;
        await page.locator('#trade-form .btn-primary').click();
        await eventually(async () => equal(await page.locator('#trade-feedback').textContent(), '✓ trade recorded', 'feedback'));
        const trades = await state.server.list('/trade/list');
        equal(trades.length, before + 1, 'one trade stored');
        const last = trades[trades.length - 1];
        equal([last.Symbol, last.Shares, last.Price, last.CurrencyCode], ['ASML', 3, 410.5, 'EUR'], 'stored trade');

        await nav(page, 'Trade History');
        await eventually(async () => equal((await tableText(page, '#history-body'))[0],
          [todayUTC(), 'ASML', 'BUY', '3', '410.50', 'EUR', '0.00', '1,231.50', 'editdelete'], 'newest history row'));
        await page.locator('#history-body .row-edit').first().click();
        ok(await page.locator('#history-body .row-editor').count() === 1, 'row editor opened');
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(ctx.output, 'policy-admin-history.png') });
        await page.locator('#history-body .row-cancel').click();

        // A filter's change action reloads its view.
        await nav(page, 'Valuation');
        const fifo = page.waitForRequest((r) => r.url().includes('/portfolio/summary?method=fifo'));
        await page.locator('#valuation-method').selectOption('fifo');
        await fifo;
        await eventually(async () => ok((await page.locator('#valuation-subtitle').textContent()).endsWith('fifo cost'), 'valuation reloaded'));

        for (const view of ['Dashboard', 'Positions', 'Realized Sales', 'Dividends', 'Add Company', 'Add Price', 'Add Rate', 'Import & Export']) {
          await nav(page, view);
        }
        equal(await inlineCode(page), [], 'inline code after every view');
        equal(await violations(), [], 'policy violations');
      },
    },
  ],
};
