// The public dashboard against a seeded server.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, ok, tableText } from './lib/check.mjs';
import { OWNER, Relay, SEED, Server, portfolioFigures, seed } from './lib/server.mjs';

const HTMX_FILE = createRequire(import.meta.url).resolve('htmx.org/dist/htmx.min.js');

// The fragments' number form for these figures (no exact ties among them).
const fmtNum = (v) => (v === 0 ? '—' : v.toFixed(2));

async function openDashboard(ctx, server) {
  const opened = await openPage(ctx.browser);
  await opened.page.goto(server.pageBase + '/');
  return opened;
}

async function waitForHealthy(page) {
  await page.locator('.status-bar .status-dot.ok').waitFor();
}

export default {
  name: 'dashboard',

  async setup(ctx) {
    const server = await new Server(ctx.binary).start();
    ctx.servers.push(server);
    const seedFailure = await seed(server);
    return { server, seedFailure };
  },

  tests: [
    {
      name: 'fills status bar, cards, positions, companies and trade count from the server',
      async run({ server }, ctx) {
        const { page } = await openDashboard(ctx, server);
        equal(await page.title(), `Portfolio — ${OWNER.name}`, 'title');
        equal(await page.locator('footer a').getAttribute('href'), `mailto:${OWNER.email}`, 'mail link');

        await waitForHealthy(page);
        const status = (await page.locator('.status-bar').innerText()).replace(/\s+/g, ' ');
        ok(/backend ok · up \S+ · db ok · \S+ ↺ refresh/.test(status), `status bar reads "${status}"`);

        const figures = await portfolioFigures(server);
        equal(Object.fromEntries(figures.positions.map((p) => [p.symbol, p.shares])), SEED.shares, 'seeded shares');
        await eventually(async () => {
          const cards = await page.$$eval('.cards .card', (cards) => Object.fromEntries(cards.map((c) => [
            c.querySelector('.card-label').textContent.trim(),
            c.querySelector('.card-value').textContent.trim(),
          ])));
          equal(cards, {
            'Positions': String(figures.positionCount),
            'Total Shares': String(figures.totalShares),
            'Total Trades': String(figures.tradeCount),
            'Currencies': String(figures.currencyCount),
          }, 'summary cards');
        });

        const positionsBody = 'tbody[hx-get="/positions/fragment"]';
        await eventually(async () => {
          equal(await tableText(page, positionsBody), figures.positions.map((p) =>
            [p.symbol, p.currency, String(p.shares), fmtNum(p.costBasis), p.weight.toFixed(1) + '%']), 'position rows');
        });
        const bars = await page.$$eval(`${positionsBody} .weight-bar-fill`, (els) => els.map((e) => e.style.width));
        equal(bars, figures.positions.map((p) => p.weight.toFixed(0) + '%'), 'weight bar widths');
        const badge = await page.locator(`${positionsBody} .currency-badge`).first().evaluate((e) => {
          const s = getComputedStyle(e);
          return { display: s.display, border: s.borderTopWidth };
        });
        equal(badge, { display: 'inline-block', border: '1px' }, 'currency badge look');

        await eventually(async () => {
          equal(await tableText(page, 'tbody[hx-get="/company/fragment"]'), [
            ['AAPL', 'USD', '182.50', '15000', '2737500.00'],
            ['ASML', 'EUR', '750.00', '4000', '3000000.00'],
          ], 'company rows');
        });

        await eventually(async () => equal((await page.locator('.trades-count').textContent()).trim(), '3 trades', 'trade count'));
      },
    },
    {
      name: 'opening the trade history shows the trades; a second click closes it',
      async run({ server }, ctx) {
        const { page } = await openDashboard(ctx, server);
        const toggle = page.locator('.trades-toggle');
        const body = page.locator('#tradesAccordion');
        equal(await toggle.getAttribute('aria-expanded'), 'false', 'aria-expanded at load');
        ok((await body.boundingBox()).height < 1, 'history closed at load');

        await toggle.click();
        equal(await toggle.getAttribute('aria-expanded'), 'true', 'aria-expanded after one click');
        ok(await body.evaluate((e) => e.classList.contains('open')), 'open class after one click');
        await eventually(async () => ok((await body.boundingBox()).height > 100, 'history slid open'));
        // The rows load when the body is first scrolled into view.
        await page.locator('#tradesBody').scrollIntoViewIfNeeded();
        await eventually(async () => {
          equal(await tableText(page, '#tradesBody'), [
            ['AAPL', 'Stock', 'USD', '2024-05-01', 'BUY', '10.00', '150.00'],
            ['AAPL', 'Stock', 'USD', '2024-05-01', 'SELL', '2.00', '50.00'],
            ['ASML', 'Stock', 'EUR', '2024-05-01', 'BUY', '4.00', '300.00'],
          ], 'trade rows');
        });
        equal(await page.$$eval('#tradesBody td:nth-child(5)', (tds) => tds.map((td) => td.className)),
          ['dir-buy', 'dir-sell', 'dir-buy'], 'direction classes');

        await toggle.click();
        equal(await toggle.getAttribute('aria-expanded'), 'false', 'aria-expanded after two clicks');
        ok(!(await body.evaluate((e) => e.classList.contains('open'))), 'open class removed after two clicks');
        await eventually(async () => ok((await body.boundingBox()).height < 1, 'history slid shut'));
        equal((await tableText(page, '#tradesBody')).length, 3, 'rows kept while closed');
      },
    },
    {
      name: 'a 503 health reply shows "backend unreachable" with a working retry',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser);
        const degraded = async (route) => route.fulfill({
          status: 503,
          contentType: 'text/plain; charset=utf-8',
          body: '<span class="status-dot error"></span><span>backend degraded</span>',
        });
        await page.route('**/health/fragment', degraded);
        await page.goto(server.pageBase + '/');
        const bar = page.locator('.status-bar');
        await eventually(async () => equal((await bar.innerText()).replace(/\s+/g, ' ').trim(),
          'backend unreachable ↺ retry', 'status bar text'));
        ok(await bar.locator('.status-dot.error').count() === 1, 'red dot');

        await page.unroute('**/health/fragment', degraded);
        await bar.locator('.refresh-btn').click();
        await waitForHealthy(page);
      },
    },
    {
      name: 'a stopped server shows "failed to connect" at the next poll',
      async run(_state, ctx) {
        const server = await new Server(ctx.binary).start();
        ctx.servers.push(server);
        // The page talks to the server through a relay that keeps its port,
        // so no other process can answer once the server is gone.
        const relay = await new Relay(server).start();
        ctx.servers.push(relay);
        const { page } = await openDashboard(ctx, relay);
        await waitForHealthy(page);
        relay.cut();
        await server.stop();
        await page.locator('.status-bar .refresh-btn').click();
        await eventually(async () => equal((await page.locator('.status-bar').innerText()).replace(/\s+/g, ' ').trim(),
          'failed to connect ↺ retry', 'status bar text'));
      },
    },
    {
      name: 'htmx runs only when it matches the integrity hash of the npm file',
      async run({ server }, ctx) {
        const file = readFileSync(HTMX_FILE);
        const want = 'sha384-' + createHash('sha384').update(file).digest('base64');
        for (const pagePath of ['/', '/login']) {
          const { page } = await openPage(ctx.browser);
          await page.goto(server.pageBase + pagePath);
          const script = await page.locator('script[src*="htmx.org@2.0.4"]').evaluate((e) => [e.integrity, e.crossOrigin]);
          equal(script, [want, 'anonymous'], `${pagePath}: integrity and crossorigin`);
          equal(await page.evaluate(() => typeof window.htmx), 'object', `${pagePath}: htmx loaded`);

          const { page: tampered } = await openPage(ctx.browser);
          await tampered.route(/htmx\.min\.js$/, (route) => route.fulfill({
            status: 200,
            contentType: 'application/javascript',
            headers: { 'Access-Control-Allow-Origin': '*' },
            body: Buffer.concat([file, Buffer.from('\n;window.tampered = true;')]),
          }));
          await tampered.goto(server.pageBase + pagePath);
          equal(await tampered.evaluate(() => [typeof window.htmx, typeof window.tampered]), ['undefined', 'undefined'],
            `${pagePath}: tampered htmx refused`);
        }
      },
    },
    {
      name: 'screenshot of the seeded dashboard',
      async run({ server }, ctx) {
        const { page } = await openDashboard(ctx, server);
        await waitForHealthy(page);
        await page.locator('.trades-toggle').click();
        await page.locator('#tradesBody').scrollIntoViewIfNeeded();
        await page.locator('#tradesBody .trade-ticker').first().waitFor();
        await page.locator('.cards .card-value:not(.dim)').first().waitFor();
        await page.mouse.move(0, 0);
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.waitForTimeout(400);
        await page.screenshot({ path: path.join(ctx.output, 'dashboard.png'), fullPage: true });
      },
    },
  ],
};
