// Market data on the pages: stale prices marked and named on the dashboard's
// valuation and in the console's Valuation view, and a symbol without any
// price named as missing.
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, ok, tableText } from './lib/check.mjs';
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

const server = (state) => state.server;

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
    {
      name: 'console: the Market Data view imports prices and rates and saves company details',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Market Data');
        await eventually(async () => equal(await tableText(page, '#market-body'), [
          ['AAPL', '190.00', new Date().toISOString().slice(0, 10), ''],
          ['OLDCO', '—', 'no price', ''],
          ['NOPX', '—', 'no price', ''],
        ], 'latest price per company'));
        equal(await page.locator('#market-feed-line').textContent(),
          'feed off: set QUOTES_URL or RATES_URL to fetch prices and rates by itself', 'feed line');
        ok(await page.locator('#market-refresh').isDisabled(), 'nothing to fetch from');

        // A quote download for OLDCO: checked, then stored.
        await page.locator('#market-symbol').fill('oldco');
        await page.locator('#market-file').setInputFiles({ name: 'OLDCO.csv', mimeType: 'text/csv', buffer: Buffer.from(
          'Date,Open,High,Low,Close,Adj Close,Volume\n2024-05-01,47,49,46,48,47.5,1000\n') });
        await page.locator('#market-check').click();
        await eventually(async () => equal(await page.locator('#market-import-summary').textContent(),
          '1 row read · ready to import', 'preview summary'));
        equal(await page.locator('#market-import-issues').textContent(),
          'row 1: column "Adj Close" is ignored: the close as quoted is used', 'preview warning');
        equal((await server(state).list('/price/list?symbol=OLDCO')).length, 0, 'the preview stores nothing');
        await page.locator('#market-import').click();
        await eventually(async () => equal(await page.locator('#market-import-summary').textContent(),
          '1 row read · 1 price stored', 'import summary'));
        await eventually(async () => equal(await page.locator('#market-body tr:nth-child(2) td.price-stale').textContent(),
          '2024-05-01', 'the stored price shows, marked stale'));

        // The reference rates as XML, turned into dollars.
        await page.locator('#market-kind').selectOption('rates');
        await page.locator('#market-file').setInputFiles({ name: 'eurofxref.xml', mimeType: 'text/xml', buffer: Buffer.from(
          "<Cube><Cube time='2024-06-03'><Cube currency='USD' rate='1.0842'/><Cube currency='CHF' rate='0.9765'/>" +
          "<Cube currency='JPY' rate='169.48'/></Cube></Cube>") });
        await page.locator('#market-import').click();
        await eventually(async () => equal(await page.locator('#market-import-summary').textContent(),
          '1 row read · 1 rate stored', 'rates summary'));
        equal(await page.locator('#market-import-issues').textContent(),
          'row 1: not currencies of the tracker, skipped: "EUR", "JPY"', 'skipped codes named once');
        const chf = (await server(state).list('/rate/list')).find((r) => r.Code === 'CHF');
        ok(Math.abs(chf.Rate / (1.0842 / 0.9765) - 1) < 5e-7, `CHF in dollars: ${chf.Rate}`);

        // Company details, read back from the server.
        await page.locator('#details-symbol').selectOption('OLDCO');
        await page.locator('#details-name').fill('Old Company AG');
        await page.locator('#details-quote').fill('OLD.DE');
        await page.locator('#details-country').fill('de');
        await page.locator('#details-class').selectOption('etf');
        await page.locator('#details-form .btn-primary').click();
        await eventually(async () => equal(await page.locator('#details-feedback').textContent(), '✓ details saved',
          'saved'));
        const details = (await server(state).list('/company/details')).find((d) => d.Symbol === 'OLDCO');
        equal(details, { Symbol: 'OLDCO', Name: 'Old Company AG', QuoteSymbol: 'OLD.DE', Sector: '', Country: 'DE',
          AssetClass: 'etf' }, 'stored details');
        await page.locator('#details-country').fill('XX');
        await page.locator('#details-form .btn-primary').click();
        await eventually(async () => equal(await page.locator('#details-feedback').textContent(),
          '✗ country must be an ISO 3166 two-letter code, such as DE or US', 'refused country'));
        await page.locator('#details-country').fill('DE');
        equal(await page.locator('#market-file-name').textContent(), 'eurofxref.xml', 'chosen file named');
        await shot(page, ctx, 'market-console-view.png');
        await page.locator('#page-market .page-header').scrollIntoViewIfNeeded();
        await shot(page, ctx, 'market-console-view-top.png');
      },
    },
  ],
};
