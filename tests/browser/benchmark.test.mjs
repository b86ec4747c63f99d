// The performance section against a benchmark (the BENCHMARK setting), on
// the dashboard and in the console, at desktop and phone sizes: the switch
// to the index chart, both index lines, the benchmark's return, and every
// figure labelled "cumulative" or "per year".
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, ok } from './lib/check.mjs';
import { Server } from './lib/server.mjs';
import { loginState, seedFailureOf } from './lib/session.mjs';

const DAY = 86400000;
const midnight = Math.floor(Date.now() / DAY) * DAY;
const daysAgo = (n) => new Date(midnight - n * DAY).toISOString().replace('.000Z', 'Z');
const DESKTOP = { width: 1280, height: 900 };
const PHONE = { width: 390, height: 844 };

// ABC: buy 10 @100 400 days ago, price 110 200 days ago and 121 yesterday
// (+21 % time-weighted). IDX, the benchmark: 100 400 days ago, 90 200 days
// ago, 110 yesterday (+10 %).
async function seed(server) {
  await server.post('/currency/add', { code: 'USD', name: 'US Dollar' });
  await server.post('/company/add', { symbol: 'ABC', shares_outstanding: 1000, price: 121, currency_code: 'USD' });
  await server.post('/company/add', { symbol: 'IDX', shares_outstanding: 1, price: 110, currency_code: 'USD' });
  await server.post('/trade/add', {
    symbol: 'ABC', shares: 10, price: 100, date: daysAgo(400), product: 0, type: 0, currency_code: 'USD',
  });
  for (const [symbol, price, ago] of [['ABC', 110, 200], ['ABC', 121, 1], ['IDX', 100, 400], ['IDX', 90, 200], ['IDX', 110, 1]]) {
    await server.post('/price/add', { symbol, price, date: daysAgo(ago) });
  }
}

// What the section shows: the figures by label and basis, the switches,
// the lines of the chart and the benchmark's figures.
async function section(page, root) {
  return page.locator(root).evaluate((el) => ({
    figures: Object.fromEntries(Array.from(el.querySelectorAll('.perf-figure'), (f) => [
      f.querySelector('.perf-label').textContent.trim(),
      Object.fromEntries(Array.from(f.querySelectorAll('.perf-row'), (row) => [
        row.querySelector('.perf-basis').textContent.trim(), row.querySelector('.perf-value').textContent.trim(),
      ])),
    ])),
    range: el.querySelector('.range-btn.active[data-range]')?.textContent.trim(),
    view: el.querySelector('.range-btn.active[data-chart]')?.dataset.chart,
    views: Array.from(el.querySelectorAll('[data-chart]'), (b) => b.textContent.trim()),
    lines: Array.from(el.querySelectorAll('svg.chart polyline'), (l) => l.getAttribute('class')),
    title: el.querySelector('svg.chart > title')?.textContent,
    last: el.querySelector('circle.last > title')?.textContent,
    benchmark: el.querySelector('.benchmark-figures')?.textContent,
  }));
}

async function againstBenchmark(page, root) {
  await page.locator(`${root} svg.chart-value`).waitFor();
  let s = await section(page, root);
  equal(s.views, ['value', 'against benchmark'], 'the chart switch');
  equal(s.view, 'value', 'the value chart first');
  await page.locator(`${root} [data-chart="benchmark"]`).click();
  await page.locator(`${root} svg.chart-index`).waitFor();
  s = await section(page, root);
  equal(s.view, 'benchmark', 'the view chosen');
  equal(s.range, 'all', 'the range kept');
  equal(s.lines, ['line-benchmark', 'line-portfolio'], 'both index lines, unbroken');
  ok(s.title.startsWith('Portfolio (time-weighted) and IDX as indices from 100, ' + daysAgo(400).slice(0, 10)),
    `title ${s.title}`);
  ok(/: portfolio 121\.00, IDX 110\.00$/.test(s.last), `last point ${s.last}`);
  ok(/^IDX price return \+10\.00% cumulative, \+\d+\.\d\d% per year$/.test(s.benchmark), `benchmark ${s.benchmark}`);
  // Over 400 days: cumulative and per year, each labelled.
  equal(s.figures['Time-weighted'].cumulative, '+21.00%', 'time-weighted, cumulative');
  const perYear = Number(s.figures['Time-weighted']['per year'].replace('%', ''));
  ok(perYear > 18 && perYear < 21, `time-weighted per year ${perYear}`);
  equal(Object.keys(s.figures['Money-weighted']), ['cumulative', 'per year'], 'money-weighted');
  equal(Object.keys(s.figures['Simple']), ['cumulative'], 'simple');

  // A month: the view stays, and only the figures over the period show.
  await page.locator(`${root} .range-btn[data-range="1M"]`).click();
  await eventually(async () => equal((await section(page, root)).range, '1M', 'range'));
  s = await section(page, root);
  equal(s.view, 'benchmark', 'the view kept across the range');
  for (const label of ['Time-weighted', 'Money-weighted', 'Simple']) {
    equal(Object.keys(s.figures[label]), ['cumulative'], `${label} over a month`);
  }
  ok(/^IDX price return [+-]\d+\.\d\d% cumulative$/.test(s.benchmark), `benchmark over a month ${s.benchmark}`);
  ok(!(await page.locator(root).innerText()).toLowerCase().includes('per year'), 'nothing per year under a year');
  return s;
}

// Every chart text's drawn size in CSS pixels, the smallest first.
async function smallestChartText(page) {
  return page.evaluate(() => Math.min(...Array.from(document.querySelectorAll('svg.chart'), (svg) => {
    const scale = svg.getBoundingClientRect().width / svg.viewBox.baseVal.width;
    return Math.min(...Array.from(svg.querySelectorAll('text'), (t) => parseFloat(getComputedStyle(t).fontSize) * scale));
  })));
}

// Each legend entry of the chart, and whether it lies in the part of the
// chart shown before it is scrolled.
async function legendInView(page, root) {
  return page.locator(`${root} .chart-frame`).evaluate((frame) => {
    const box = frame.getBoundingClientRect();
    return Array.from(frame.querySelectorAll('svg.chart text:not(.tick):not(.date)'), (t) => {
      const r = t.getBoundingClientRect();
      return [t.textContent, r.left >= box.left && r.right <= box.right];
    });
  });
}

async function checkPhone(page, root) {
  equal(await page.evaluate(() => document.documentElement.scrollWidth), PHONE.width, 'no wider than the screen');
  const frame = await page.locator(`${root} .chart-frame`).evaluate((el) =>
    [el.scrollWidth > el.clientWidth, getComputedStyle(el).overflowX]);
  equal(frame, [true, 'auto'], 'the chart scrolls in its frame');
  equal(await legendInView(page, root), [['portfolio (time-weighted)', true], ['IDX (price)', true]],
    'the legend in view');
  const smallest = await smallestChartText(page);
  ok(smallest >= 10.99, `smallest chart text ${smallest.toFixed(2)} px`);
  const switches = await page.locator(`${root} .perf-controls .range-btn`).evaluateAll((bs) =>
    bs.every((b) => { const r = b.getBoundingClientRect(); return r.left >= 0 && r.right <= innerWidth; }));
  ok(switches, 'every switch button on the screen');
}

export default {
  name: 'benchmark',

  async setup(ctx) {
    const server = await new Server(ctx.binary, { BENCHMARK: 'IDX' }).start();
    ctx.servers.push(server);
    const seedFailure = await seedFailureOf(seed, server);
    const login = await loginState(ctx, server);
    return { server, login, seedFailure };
  },

  tests: [
    {
      name: 'dashboard: against the benchmark, figures cumulative and per year',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser, { viewport: DESKTOP });
        await page.goto(server.pageBase + '/');
        await page.locator('.performance svg.chart-value').waitFor();
        await page.locator('.performance').screenshot({ path: path.join(ctx.output, 'benchmark-dashboard-value.png') });
        await againstBenchmark(page, '.performance');
        await page.locator('.performance').screenshot({ path: path.join(ctx.output, 'benchmark-dashboard-1m.png') });
        await page.locator('.performance .range-btn[data-range="all"]').click();
        await page.locator('.performance .range-btn.active[data-range="all"]').waitFor();
        await page.locator('.performance').screenshot({ path: path.join(ctx.output, 'benchmark-dashboard.png') });
      },
    },
    {
      name: 'dashboard on a phone: the switches fit, the chart scrolls, text at least 11 px',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser, { viewport: PHONE });
        await page.goto(server.pageBase + '/');
        await page.locator('.performance svg.chart-value').waitFor();
        await page.locator('.performance').screenshot({ path: path.join(ctx.output, 'benchmark-dashboard-phone-value.png') });
        equal(await legendInView(page, '.performance'), [['value (USD)', true], ['net money brought in', true]],
          'the value chart\'s legend in view');
        await page.locator('.performance [data-chart="benchmark"]').click();
        await page.locator('.performance svg.chart-index').waitFor();
        await checkPhone(page, '.performance');
        await page.locator('.performance').screenshot({ path: path.join(ctx.output, 'benchmark-dashboard-phone.png') });
      },
    },
    {
      name: 'console: the same view against the benchmark',
      async run(state, ctx) {
        const { page } = await openPage(ctx.browser, { storageState: state.login, viewport: DESKTOP });
        await page.goto(state.server.pageBase + '/admin');
        await againstBenchmark(page, '#admin-performance');
        await page.locator('#admin-performance').screenshot({ path: path.join(ctx.output, 'benchmark-admin-1m.png') });
      },
    },
    {
      name: 'console on a phone: the view against the benchmark',
      async run(state, ctx) {
        const { page } = await openPage(ctx.browser, { storageState: state.login, viewport: PHONE });
        await page.goto(state.server.pageBase + '/admin');
        await page.locator('#admin-performance svg.chart-value').waitFor();
        await page.locator('#admin-performance [data-chart="benchmark"]').click();
        await page.locator('#admin-performance svg.chart-index').waitFor();
        await checkPhone(page, '#admin-performance');
        await page.locator('#admin-performance').screenshot({ path: path.join(ctx.output, 'benchmark-admin-phone.png') });
      },
    },
  ],
};
