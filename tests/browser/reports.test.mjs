// The newer sections of the dashboard and the console: dividends by month,
// the allocation switch, totals per year, the trade history's fees, money
// in NUMBER_LOCALE's form (German here), and both pages on a phone.
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, ok } from './lib/check.mjs';
import { Server } from './lib/server.mjs';
import { loginState, nav, seedFailureOf } from './lib/session.mjs';

const DAY = 86400000;
const midnight = Math.floor(Date.now() / DAY) * DAY;
const daysAgo = (n) => new Date(midnight - n * DAY).toISOString().replace('.000Z', 'Z');
const PHONE = { width: 390, height: 844 };
const LIGHT = '#e6d6b5';
const ACCENT = '#c8a96e';

// KO (USD): buy 100 @60 with a fee of 4.50 400 days ago; net dividends of
// 1048.50 300, 200 and 100 days ago and 97.00 40 days ago; sell 50 @70 with
// a fee of 2 20 days ago. SAP (EUR at 1.10): buy 10 @100 50 days ago.
async function seed(server) {
  await server.post('/currency/add', { code: 'USD', name: 'US Dollar' });
  await server.post('/currency/add', { code: 'EUR', name: 'Euro' });
  await server.post('/rate/add', { code: 'EUR', rate: 1.1, date: daysAgo(500) });
  await server.post('/company/add', { symbol: 'KO', shares_outstanding: 1000, price: 60, currency_code: 'USD' });
  await server.post('/company/add', { symbol: 'SAP', shares_outstanding: 1000, price: 100, currency_code: 'EUR' });
  const trade = (symbol, type, shares, price, date, code, extra = {}) => server.post('/trade/add', {
    symbol, shares, price, date, product: 0, type, currency_code: code, ...extra,
  });
  await trade('KO', 0, 100, 60, daysAgo(400), 'USD', { fee: 4.5 });
  for (const [net, ago] of [[1048.5, 300], [1048.5, 200], [1048.5, 100], [97, 40]]) {
    await trade('KO', 2, 100, net, daysAgo(ago), 'USD', {
      net_value: net, tax_amount: 0, tax_rate: 0, payment_date: daysAgo(ago),
    });
  }
  await trade('SAP', 0, 10, 100, daysAgo(50), 'EUR');
  await trade('KO', 1, 50, 70, daysAgo(20), 'USD', { fee: 2 });
}

// What the income chart shows: its bars and the totals line.
async function income(page, root) {
  await page.locator(`${root} svg.chart-income`).waitFor();
  return page.locator(root).evaluate((el) => ({
    bars: Array.from(el.querySelectorAll('g.month'), (g) => ({
      kind: g.classList.contains('forecast') ? 'forecast' : 'received',
      net: Number(g.dataset.net),
      fill: g.querySelector('rect.bar').getAttribute('fill'),
    })),
    received: el.querySelector('.income-received').textContent,
    forecast: el.querySelector('.income-forecast').textContent,
  }));
}

function checkIncome(got) {
  equal(got.bars.length, 24, 'a bar per month');
  equal(got.bars.map((b) => b.kind).join(','), Array(12).fill('received').concat(Array(12).fill('forecast')).join(','),
    'received, then forecast');
  ok(got.bars.every((b) => b.fill === (b.kind === 'forecast' ? LIGHT : ACCENT)), 'the forecast in the lighter tone');
  const sum = (kind) => got.bars.filter((b) => b.kind === kind).reduce((s, b) => s + b.net, 0);
  ok(Math.abs(sum('received') - 3242.5) < 0.005, `received ${sum('received')}`);
  // Half the shares are left: half of each payment comes back.
  ok(Math.abs(sum('forecast') - 1621.25) < 0.005, `forecast ${sum('forecast')}`);
  equal(got.received, '3.242,50 USD', 'received total in the German form');
  equal(got.forecast, '1.621,25 USD', 'forecast total in the German form');
}

async function slices(page, root) {
  return page.locator(root).evaluate((el) => Array.from(el.querySelectorAll('g.slice'), (g) => g.dataset.label));
}

// Every chart text's drawn size in CSS pixels, the smallest first.
async function smallestChartText(page) {
  return page.evaluate(() => Math.min(...Array.from(document.querySelectorAll('svg.chart'), (svg) => {
    const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
    return Math.min(...Array.from(svg.querySelectorAll('text'), (t) => parseFloat(getComputedStyle(t).fontSize) * scale));
  })));
}

async function pageWidth(page) {
  return page.evaluate(() => document.documentElement.scrollWidth);
}

export default {
  name: 'reports',

  async setup(ctx) {
    const server = await new Server(ctx.binary, { NUMBER_LOCALE: 'de' }).start();
    ctx.servers.push(server);
    const seedFailure = await seedFailureOf(seed, server);
    const login = await loginState(ctx, server);
    return { server, login, seedFailure };
  },

  tests: [
    {
      name: 'dashboard: dividends by month and the allocation switch',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser);
        await page.goto(server.pageBase + '/');
        checkIncome(await income(page, '.income'));
        await page.locator('.allocation svg.chart-allocation').waitFor();
        equal((await slices(page, '.allocation')).join(','), 'KO,SAP', 'by symbol');
        await page.locator('.alloc-switch .range-btn', { hasText: 'currency' }).click();
        await eventually(async () => equal((await slices(page, '.allocation')).join(','), 'USD,EUR', 'by currency'));
        equal(await page.locator('.alloc-switch .range-btn.active').textContent(), 'currency', 'the active view');
        await page.screenshot({ path: path.join(ctx.output, 'reports-dashboard.png'), fullPage: true });
      },
    },
    {
      name: 'dashboard on a phone: nothing clipped, tables scroll, chart text at least 11 px',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser, { viewport: PHONE });
        await page.goto(server.pageBase + '/');
        await page.locator('.income svg.chart-income').waitFor();
        await page.locator('.allocation svg.chart-allocation').waitFor();
        await page.locator('.performance svg.chart-value').waitFor();
        await eventually(async () => ok((await page.locator('tbody').first().innerText()).includes('KO'), 'positions'));
        equal(await pageWidth(page), PHONE.width, 'the page is no wider than the screen');
        const frames = await page.evaluate(() => Array.from(document.querySelectorAll('.table-wrap, .chart-frame'),
          (el) => [el.scrollWidth > el.clientWidth, getComputedStyle(el).overflowX]));
        ok(frames.some(([wider]) => wider), 'a wide table or chart is there to scroll');
        ok(frames.every(([wider, overflow]) => !wider || overflow === 'auto'), `every wide frame scrolls: ${frames}`);
        const smallest = await smallestChartText(page);
        ok(smallest >= 10.99, `smallest chart text ${smallest.toFixed(2)} px`);
        await page.screenshot({ path: path.join(ctx.output, 'reports-dashboard-phone.png'), fullPage: true });
      },
    },
    {
      name: 'console: fees in the trade history, totals per year, currencies in the headers',
      async run(state, ctx) {
        const { page } = await openPage(ctx.browser, { storageState: state.login });
        await page.goto(state.server.pageBase + '/admin');
        checkIncome(await income(page, '#admin-income'));
        await page.locator('#admin-allocation svg.chart-allocation').waitFor();
        await page.locator('.alloc-switch .range-btn', { hasText: 'currency' }).click();
        await eventually(async () => equal((await slices(page, '#admin-allocation')).join(','), 'USD,EUR', 'by currency'));
        equal(await page.locator('#page-dashboard .alloc-switch .range-btn.active').textContent(), 'currency', 'active view');
        await page.locator('#admin-income').scrollIntoViewIfNeeded();
        await page.screenshot({ path: path.join(ctx.output, 'reports-admin-dashboard.png'), fullPage: true });

        await nav(page, 'Trade History');
        await eventually(async () => equal(await page.locator('#history-body tr').count(), 3, 'history rows'));
        const heads = await page.locator('#page-history th').allTextContents();
        ok(heads.includes('Fee (local)') && heads.includes('Total incl. fees (local)'), `history headers ${heads}`);
        const rows = await page.locator('#history-body tr').evaluateAll((trs) => trs.map((tr) =>
          Array.from(tr.children, (td) => td.textContent)));
        // Newest first: the sale, SAP, the first buy (dividends have their own view).
        equal(rows[0].slice(6, 8).join(' | '), '2.00 | 3,498.00', 'the sale: its fee and its proceeds less it');
        equal(rows[2].slice(6, 8).join(' | '), '4.50 | 6,004.50', 'the buy: its fee and its cost with it');
        await page.locator('#page-history').screenshot({ path: path.join(ctx.output, 'reports-admin-history.png') });

        await nav(page, 'Realized Sales');
        await eventually(async () => equal(await page.locator('#realized-years .year-total').count(), 1, 'a year'));
        const year = daysAgo(20).slice(0, 4);
        // Average cost (6000 + 4.50) / 100 for 50 shares against 3498.
        equal(await page.locator('#realized-years .year-total').textContent(), `${year} · gain (base) 495,75`,
          'the year\'s gain');
        const realizedHeads = await page.locator('#page-realized th').allTextContents();
        ok(realizedHeads.includes('Gain (local)') && realizedHeads.includes('Gain (base)'), `${realizedHeads}`);

        await nav(page, 'Dividends');
        await eventually(async () => ok(await page.locator('#dividends-years .year-total').count() >= 1, 'years'));
        const lines = await page.locator('#dividends-years .year-total').allTextContents();
        const de = (text) => Number(text.replace(/\./g, '').replace(',', '.'));
        let net = 0;
        for (const line of lines) {
          const m = /^(\d{4}) · gross ([\d.]+,\d\d) USD · tax 0,00 USD · net ([\d.]+,\d\d) USD$/.exec(line);
          ok(m, `dividend year line ${line}`);
          net += de(m[3]);
        }
        ok(Math.abs(net - 3242.5) < 0.005, `nets per year add up: ${lines}`);
        await page.locator('#page-dividends').screenshot({ path: path.join(ctx.output, 'reports-admin-dividends.png') });

        await nav(page, 'Valuation');
        await eventually(async () => equal(await page.locator('#valuation-body tr').count(), 2, 'valuation rows'));
        const valuationHeads = await page.locator('#page-valuation th').allTextContents();
        ok(valuationHeads.includes('Price (local)') && valuationHeads.includes('Market Value (base)'),
          `${valuationHeads}`);
        await nav(page, 'Positions');
        await eventually(async () => ok((await page.locator('#page-positions tbody').innerText()).includes('KO'), 'rows'));
        const money = await page.locator('#page-positions tbody tr td:nth-child(4)').allTextContents();
        ok(money.every((m) => /^[\d,]+\.\d\d$/.test(m)), `cost bases to two decimals: ${money}`);
      },
    },
    {
      name: 'console on a phone: the menu opens the navigation, tables scroll, forms in one column',
      async run(state, ctx) {
        const { page } = await openPage(ctx.browser, { storageState: state.login, viewport: PHONE });
        await page.goto(state.server.pageBase + '/admin');
        ok(await page.locator('#menu-toggle').isVisible(), 'the menu control shows');
        ok(!(await page.locator('#sidebar').isVisible()), 'the sidebar is hidden');
        await page.locator('#admin-income svg.chart-income').waitFor();
        equal(await pageWidth(page), PHONE.width, 'the console is no wider than the screen');
        await page.locator('#menu-toggle').click();
        ok(await page.locator('#sidebar').isVisible(), 'the menu opens the navigation');
        equal(await page.locator('#menu-toggle').getAttribute('aria-expanded'), 'true', 'and says so');
        await page.screenshot({ path: path.join(ctx.output, 'reports-admin-phone-menu.png') });
        await nav(page, 'Trade History');
        ok(!(await page.locator('#sidebar').isVisible()), 'choosing a view closes the menu');
        ok(await page.locator('#page-history').isVisible(), 'the view opened');
        await eventually(async () => equal(await page.locator('#history-body tr').count(), 3, 'history rows'));
        const frame = await page.locator('#page-history .table-wrap').evaluate((el) => [el.scrollWidth, el.clientWidth]);
        ok(frame[0] > frame[1], `the table scrolls in its frame: ${frame}`);
        equal(await pageWidth(page), PHONE.width, 'the page itself does not scroll sideways');
        await page.screenshot({ path: path.join(ctx.output, 'reports-admin-phone-history.png') });
        await page.locator('#menu-toggle').click();
        await nav(page, 'Add Trade');
        const columns = await page.locator('#trade-form').evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
        equal(columns, 1, 'the trade form in one column');
        await page.screenshot({ path: path.join(ctx.output, 'reports-admin-phone-form.png') });
      },
    },
  ],
};
