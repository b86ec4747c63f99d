// Market data on the pages: stale prices marked and named on the dashboard's
// valuation and in the console's Valuation view, and a symbol without any
// price named as missing.
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, ok } from './lib/check.mjs';
import { nav, openAdmin, seedFailureOf, seededSession } from './lib/session.mjs';

// AAPL's price is its company's, dated now; OLDCO's only price is its
// trade of February 2024; NOPX's trade is in dollars, its company in francs
// without a rate, so it has no price at all.
async function seedMarket(server) {
  for (const c of [['USD', 'US Dollar'], ['CHF', 'Franc']]) await server.post('/currency/add', { code: c[0], name: c[1] });
  for (const [symbol, price, code] of [['AAPL', 190, 'USD'], ['OLDCO', 0, 'USD'], ['NOPX', 0, 'CHF']]) {
    await server.post('/company/add', { symbol, shares_outstanding: 1000, price, currency_code: code });
  }
  for (const [symbol, shares, price] of [['AAPL', 10, 150], ['OLDCO', 5, 50], ['NOPX', 3, 20]]) {
    await server.post('/trade/add', {
      symbol, shares, product: 0, type: 0, price, currency_code: 'USD', date: '2024-02-01T12:00:00Z',
    });
  }
}

async function shot(page, ctx, name) {
  await page.mouse.move(0, 0);
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(ctx.output, name), fullPage: true });
}

const STALE_LINE = 'stale: price older than 5 days for OLDCO (2024-02-01)';

export default {
  name: 'market',

  async setup(ctx) {
    return seededSession(ctx, (server) => seedFailureOf(seedMarket, server));
  },

  tests: [
    {
      name: 'dashboard: a stale price is marked in its row and named, a missing one named',
      async run(state, ctx) {
        equal(state.seedFailure, null, 'seeded');
        const { page } = await openPage(ctx.browser);
        await page.goto(state.server.pageBase + '/');
        const section = page.locator('.valuation');
        await section.locator('.valuation-stale').waitFor();
        equal((await section.locator('.valuation-stale').textContent()).trim(), STALE_LINE, 'stale line');
        equal((await section.locator('.valuation-missing').textContent()).trim(),
          'missing: no price for NOPX \u00a0·\u00a0 no exchange rate for CHF (left out of the totals)', 'missing line');
        const marked = await page.$$eval('.valuation-table tbody tr', (rows) => rows.map((r) => [
          r.querySelector('.ticker').textContent,
          r.cells[3].classList.contains('price-stale'),
          getComputedStyle(r.cells[3], '::after').content,
        ]));
        equal(marked.map(([s, stale]) => [s, stale]), [['AAPL', false], ['OLDCO', true], ['NOPX', false]],
          'only the old price is marked');
        equal(marked[1][2], '" stale"', 'the mark reads "stale"');
        await section.scrollIntoViewIfNeeded();
        await shot(page, ctx, 'market-dashboard-stale.png');
      },
    },
    {
      name: 'console: the Valuation view marks the stale price and names it',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Valuation');
        await eventually(async () => equal(await page.locator('#valuation-stale').textContent(), STALE_LINE,
          'stale line'));
        const stale = await page.$$eval('#valuation-body td.price-stale', (tds) => tds.map((td) => [
          td.parentElement.cells[0].textContent, td.title]));
        equal(stale, [['OLDCO', 'price of 2024-02-01, older than 5 days']], 'marked price cell');
        ok((await page.locator('#valuation-missing').textContent()).includes('no price for NOPX'), 'missing named');
        // Valued on a day shortly after the trades, no price is stale yet.
        await page.locator('#valuation-date').fill('2024-02-04');
        await page.locator('#valuation-date').dispatchEvent('change');
        await eventually(async () => equal(await page.locator('#valuation-stale').textContent(), '',
          'nothing stale on 2024-02-04'));
        equal(await page.locator('#valuation-body td.price-stale').count(), 0, 'no marked cell');
        await page.locator('#valuation-date').fill('');
        await page.locator('#valuation-date').dispatchEvent('change');
        await eventually(async () => equal(await page.locator('#valuation-stale').textContent(), STALE_LINE,
          'stale again today'));
        await shot(page, ctx, 'market-console-stale.png');
      },
    },
  ],
};
