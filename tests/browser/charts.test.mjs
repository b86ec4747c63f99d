// The performance and allocation sections of the dashboard and the admin
// console, against a server seeded with dated trades and prices.
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, ok } from './lib/check.mjs';
import { Server } from './lib/server.mjs';
import { loginState, seedFailureOf } from './lib/session.mjs';

const DAY = 86400000;
const midnight = Math.floor(Date.now() / DAY) * DAY;
const daysAgo = (n) => new Date(midnight - n * DAY).toISOString().replace('.000Z', 'Z');
const pct = (v) => (v > 0 ? '+' : '') + v.toFixed(2) + '%';

// ABC: buy 10 @100 400 days ago, price 110 35 days ago, price 120 and a
// buy of 10 @120 20 days ago, price 108 yesterday (and as entered).
// XYZ: buy 20 @50 10 days ago, at its price as entered.
async function seedCharts(server) {
  await server.post('/currency/add', { code: 'USD', name: 'US Dollar' });
  await server.post('/company/add', { symbol: 'ABC', shares_outstanding: 1000, price: 108, currency_code: 'USD' });
  await server.post('/company/add', { symbol: 'XYZ', shares_outstanding: 1000, price: 50, currency_code: 'USD' });
  const trade = (symbol, shares, price, date) => server.post('/trade/add', {
    symbol, shares, price, date, product: 0, type: 0, currency_code: 'USD',
  });
  await trade('ABC', 10, 100, daysAgo(400));
  await server.post('/price/add', { symbol: 'ABC', price: 110, date: daysAgo(35) });
  await server.post('/price/add', { symbol: 'ABC', price: 120, date: daysAgo(20) });
  await trade('ABC', 10, 120, daysAgo(20));
  await trade('XYZ', 20, 50, daysAgo(10));
  await server.post('/price/add', { symbol: 'ABC', price: 108, date: daysAgo(1) });
}

// What the sections must show, worked out from the seed by hand.
const EXPECT = {
  all: {
    timeWeighted: pct((1.2 * (3160 / 3400) - 1) * 100),
    simple: pct(((3160 - 3200) / 3200) * 100),
    firstDate: daysAgo(400).slice(0, 10),
  },
  '1M': {
    timeWeighted: pct(((2400 - 1200) / 1100) * (3160 / 3400) * 100 - 100),
    simple: pct(((3160 - 3300) / 3300) * 100),
  },
  allocation: [['ABC', (2160 / 3160) * 100], ['XYZ', (1000 / 3160) * 100]],
};

async function section(page, root) {
  return page.locator(root).evaluate((el) => ({
    // Each figure's values by what they are over: "cumulative", "per year".
    figures: Object.fromEntries(Array.from(el.querySelectorAll('.perf-figure'), (f) => [
      f.querySelector('.perf-label').textContent.trim(),
      Object.fromEntries(Array.from(f.querySelectorAll('.perf-row'), (row) => [
        row.querySelector('.perf-basis').textContent.trim(), row.querySelector('.perf-value').textContent.trim(),
      ])),
    ])),
    notes: Array.from(el.querySelectorAll('.perf-note'), (n) => n.textContent.trim()),
    active: el.querySelector('.range-btn.active')?.textContent.trim(),
    title: el.querySelector('svg.chart-value > title')?.textContent,
    netPoints: (el.querySelector('polyline.line-net')?.getAttribute('points') || '').trim().split(/\s+/).length,
    valuePoints: Array.from(el.querySelectorAll('polyline.line-value'),
      (l) => l.getAttribute('points').trim().split(/\s+/).length).reduce((a, b) => a + b, 0),
    dates: Array.from(el.querySelectorAll('text.date'), (t) => t.textContent),
    last: el.querySelector('circle.last > title')?.textContent,
  }));
}

async function slices(page, root) {
  return page.locator(root).evaluate((el) => Array.from(el.querySelectorAll('g.slice'),
    (g) => [g.dataset.label, Number(g.dataset.share)]));
}

async function checkAll(page, root, server) {
  await page.locator(`${root} svg.chart-value`).waitFor();
  const s = await section(page, root);
  equal(s.active, 'all', 'active range');
  equal(s.figures['Time-weighted'].cumulative, EXPECT.all.timeWeighted, 'time-weighted');
  equal(s.figures['Simple'], { cumulative: EXPECT.all.simple }, 'simple, over the period only');
  // Over 400 days the time- and money-weighted figures come per year too.
  const json = JSON.parse((await server.request('GET', '/portfolio/performance?from=' + daysAgo(400))).text);
  for (const [label, basis, key] of [
    ['Time-weighted', 'per year', 'TimeWeightedReturnAnnualPercent'],
    ['Money-weighted', 'cumulative', 'MoneyWeightedReturnPeriodPercent'],
    ['Money-weighted', 'per year', 'MoneyWeightedReturnPercent'],
  ]) {
    const shown = Number(s.figures[label][basis].replace('%', ''));
    ok(Math.abs(shown - json[key]) < 0.011, `${label} ${basis} ${s.figures[label][basis]} vs ${key} ${json[key]}`);
  }
  equal(s.notes.length, 3, 'one line of explanation per figure');
  ok(s.notes.every((n) => n.length > 20), `explanations: ${s.notes}`);
  ok(s.title.startsWith('Value and net money brought in (USD), ' + EXPECT.all.firstDate), `title ${s.title}`);
  // A point a day from the first trade to now.
  ok(s.netPoints >= 400 && s.netPoints <= 402, `points over all: ${s.netPoints}`);
  equal(s.valuePoints, s.netPoints, 'every point valued');
  equal(s.dates[0], EXPECT.all.firstDate, 'first date');
  ok(/value 3160\.00 USD, net brought in 3200\.00 USD$/.test(s.last), `last point: ${s.last}`);
  return s;
}

async function checkMonth(page, root, before) {
  await page.locator(`${root} .range-btn`, { hasText: '1M' }).click();
  await eventually(async () => equal((await section(page, root)).active, '1M', 'active range'));
  const s = await section(page, root);
  // Under a year: the figures over the period, never one per year.
  equal(s.figures['Time-weighted'], { cumulative: EXPECT['1M'].timeWeighted }, '1M time-weighted');
  equal(s.figures['Simple'], { cumulative: EXPECT['1M'].simple }, '1M simple');
  equal(Object.keys(s.figures['Money-weighted']), ['cumulative'], '1M money-weighted');
  ok(s.netPoints >= 28 && s.netPoints <= 33, `points over a month: ${s.netPoints}`);
  ok(s.dates[0] !== before.dates[0], 'the series starts later');
  ok(/value 3160\.00 USD, net brought in 3300\.00 USD$/.test(s.last), `last point: ${s.last}`);
}

async function checkAllocation(page, root) {
  await page.locator(`${root} svg.chart-allocation`).waitFor();
  const got = await slices(page, root);
  equal(got.map(([label]) => label), EXPECT.allocation.map(([label]) => label), 'slices by value');
  got.forEach(([label, share], i) => ok(Math.abs(share - EXPECT.allocation[i][1]) < 0.006,
    `${label} share ${share}`));
  const title = await page.locator(`${root} svg.chart-allocation > title`).textContent();
  equal(title, 'Allocation by market value (USD)', 'allocation title');
}

export default {
  name: 'charts',

  async setup(ctx) {
    const server = await new Server(ctx.binary).start();
    const empty = await new Server(ctx.binary).start();
    ctx.servers.push(server, empty);
    const seedFailure = await seedFailureOf(seedCharts, server);
    const login = await loginState(ctx, server);
    return { server, empty, login, seedFailure };
  },

  tests: [
    {
      name: 'dashboard: figures, value chart and allocation from the seeded data',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser);
        await page.goto(server.pageBase + '/');
        await checkAll(page, '.performance', server);
        await checkAllocation(page, '.allocation');
        await page.screenshot({ path: path.join(ctx.output, 'dashboard-charts.png'), fullPage: true });
      },
    },
    {
      name: 'dashboard: the range switch changes the figures and the series',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser);
        await page.goto(server.pageBase + '/');
        const before = await checkAll(page, '.performance', server);
        await checkMonth(page, '.performance', before);
        await page.locator('.performance .range-btn', { hasText: '1Y' }).click();
        await eventually(async () => equal((await section(page, '.performance')).active, '1Y', 'active range'));
        const year = await section(page, '.performance');
        ok(year.netPoints >= 365 && year.netPoints <= 368, `points over a year: ${year.netPoints}`);
        await page.locator('.performance').screenshot({ path: path.join(ctx.output, 'dashboard-performance-1y.png') });
      },
    },
    {
      name: 'dashboard: an empty portfolio shows "no trades yet"',
      async run({ empty }, ctx) {
        const { page } = await openPage(ctx.browser);
        await page.goto(empty.pageBase + '/');
        for (const root of ['.performance', '.allocation']) {
          await eventually(async () => equal((await page.locator(root).innerText()).trim(), 'no trades yet', root));
          equal(await page.locator(`${root} svg`).count(), 0, `${root} draws no frame`);
        }
      },
    },
    {
      name: 'admin dashboard: the same charts and range switch',
      async run(state, ctx) {
        const { page } = await openPage(ctx.browser, { storageState: state.login });
        await page.goto(state.server.pageBase + '/admin');
        const before = await checkAll(page, '#admin-performance', state.server);
        await checkAllocation(page, '#admin-allocation');
        await page.screenshot({ path: path.join(ctx.output, 'admin-charts.png'), fullPage: true });
        await checkMonth(page, '#admin-performance', before);
      },
    },
  ],
};
