// The valuation on both pages: the dashboard's valuation section and the
// admin console's price, rate, valuation, realized and dividend views.
// Figures are checked against GET /portfolio/summary of the same server.
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, ok, tableText } from './lib/check.mjs';
import { seedFailureOf, seededSession } from './lib/session.mjs';

// The dashboard's number form (fmtNum) and the console's (en-US grouping).
const fmtNum = (v) => (v === null ? '—' : v === 0 ? '—' : v.toFixed(2));
const money = (v) => (v === null ? '—' : Number(v.toFixed(2)).toLocaleString('en-US', { minimumFractionDigits: 2 }));

async function seedValuation(server) {
  for (const c of [['USD', 'US Dollar'], ['EUR', 'Euro'], ['DKK', 'Danish Krone']]) {
    await server.post('/currency/add', { code: c[0], name: c[1] });
  }
  for (const [symbol, price, code] of [['AAPL', 190, 'USD'], ['ASML', 750, 'EUR'], ['NOVO', 600, 'DKK']]) {
    await server.post('/company/add', { symbol, shares_outstanding: 1000, price, currency_code: code });
  }
  await server.post('/rate/add', { code: 'EUR', rate: 1.1, date: '2024-01-01T00:00:00Z' });
  const trades = [
    ['AAPL', 10, 150, 0, 'USD', '2024-02-01T12:00:00Z', 1],
    ['ASML', 2, 600, 0, 'EUR', '2024-03-01T12:00:00Z', 0],
    ['NOVO', 5, 500, 0, 'DKK', '2024-04-01T12:00:00Z', 0],
    ['AAPL', 4, 180, 1, 'USD', '2024-06-01T12:00:00Z', 1],
  ];
  for (const [symbol, shares, price, type, code, date, fee] of trades) {
    await server.post('/trade/add', { symbol, shares, product: 0, type, price, currency_code: code, date, fee });
  }
  await server.post('/trade/add', {
    symbol: 'AAPL', shares: 6, product: 0, type: 2, price: 3.5, currency_code: 'USD', date: '2024-07-01T12:00:00Z',
    tax_amount: 0.5, tax_rate: 0.15, net_value: 3, payment_date: '2024-07-01T12:00:00Z',
  });
}

async function summary(server, q = '') {
  const { status, text } = await server.request('GET', '/portfolio/summary' + q);
  equal(status, 200, 'summary status');
  return JSON.parse(text);
}

async function openAdmin(ctx, state, view) {
  const opened = await openPage(ctx.browser, { storageState: state.login });
  await opened.page.goto(state.server.pageBase + '/admin');
  await opened.page.locator('.nav-item', { hasText: view }).click();
  return opened;
}

async function shot(page, ctx, name) {
  await page.mouse.move(0, 0);
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(ctx.output, name), fullPage: true });
}

function preview(page, id) {
  return page.locator('#' + id).textContent().then((t) => JSON.parse(t));
}

export default {
  name: 'valuation',

  async setup(ctx) {
    return seededSession(ctx, (server) => seedFailureOf(seedValuation, server));
  },

  tests: [
    {
      name: 'dashboard: valuation cards, the table by market value and the missing rate',
      async run({ server }, ctx) {
        const v = await summary(server);
        const { page } = await openPage(ctx.browser);
        await page.goto(server.pageBase + '/');
        const section = page.locator('.valuation');
        await section.locator('.valuation-card').first().waitFor();
        const cards = await page.$$eval('.valuation .valuation-card', (els) => els.map((c) => [
          c.querySelector('.card-label').textContent.trim(),
          c.querySelector('.card-value').textContent.trim(),
        ]));
        const t = v.Totals;
        equal(cards, [
          ['Market Value · USD', fmtNum(t.MarketValue)],
          ['Unrealized Gain', fmtNum(t.UnrealizedGain)],
          ['Realized Gain', fmtNum(t.RealizedGain)],
          ['Dividends', fmtNum(t.Dividends)],
        ], 'cards');
        ok(t.RealizedGain > 0 && t.Dividends === 3, `seeded realized gain and dividends: ${JSON.stringify(t)}`);
        const pct = t.UnrealizedGain / t.CostBasis * 100;
        equal((await section.locator('.card-note').textContent()).trim(), (pct > 0 ? '+' : '') + pct.toFixed(2) + '%',
          'unrealized percentage');
        equal(await section.locator('.valuation-card .card-value.gain-up').count(), 2, 'gains coloured as gains');

        const open = v.Positions.filter((p) => p.Shares !== 0).sort((a, b) => {
          if ((a.MarketValueBase === null) !== (b.MarketValueBase === null)) return a.MarketValueBase === null ? 1 : -1;
          return (b.MarketValueBase ?? 0) - (a.MarketValueBase ?? 0);
        });
        equal(open.map((p) => p.Symbol), ['ASML', 'AAPL', 'NOVO'], 'by market value, unknown last');
        equal(await tableText(page, '.valuation-table tbody'), open.map((p) => [
          p.Symbol,
          String(p.Shares),
          `${fmtNum(p.Price)} ${p.CurrencyCode}`,
          p.PriceDate.slice(0, 10),
          fmtNum(p.MarketValueBase),
          fmtNum(p.UnrealizedGainBase),
          p.Weight === null ? '—' : p.Weight.toFixed(1) + '%',
        ]), 'valuation rows');
        const bars = await page.$$eval('.valuation-table .weight-bar-fill', (els) => els.map((e) => e.style.width));
        equal(bars, open.map((p) => (p.Weight ?? 0).toFixed(0) + '%'), 'weight bars');
        equal((await section.locator('.valuation-missing').textContent()).trim(),
          'missing: no exchange rate for DKK (left out of the totals)', 'missing rate named');
        // The other sections are still there, in their place.
        const labels = await page.$$eval('.section-label', (els) => els.map((e) => e.textContent.trim()));
        equal(labels.filter((l) => l.startsWith('//')), ['// positions',
          '// valuation — market value and gains in the base currency',
          '// accounts — cash, market value and net worth by account', '// performance — returns over time',
          '// allocation — by market value', '// dividends — by month, received and to come',
          '// companies — tracked universe'], 'sections');
        await page.evaluate(() => document.querySelector('.valuation').scrollIntoView());
        await shot(page, ctx, 'valuation-dashboard.png');
      },
    },
    {
      name: 'admin: add price previews the payload, shows the server error, then records',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state, 'Add Price');
        await page.locator('#price-symbol').fill('nope');
        await page.locator('#price-value').fill('12.5');
        equal(await preview(page, 'price-preview'), { symbol: 'NOPE', price: 12.5 }, 'live preview');
        await page.locator('#price-date').fill('2024-08-01');
        equal(await preview(page, 'price-preview'), { symbol: 'NOPE', price: 12.5, date: '2024-08-01T00:00:00Z' },
          'preview with a date');
        await page.locator('#price-form .btn-primary').click();
        await eventually(async () => equal(await page.locator('#price-feedback').textContent(),
          '✗ company with symbol "NOPE" not found', 'server error shown'));
        await shot(page, ctx, 'valuation-admin-add-price.png');
        await page.locator('#price-symbol').fill('AAPL');
        await page.locator('#price-form .btn-primary').click();
        await eventually(async () => equal(await page.locator('#price-feedback').textContent(), '✓ price recorded',
          'success'));
        const prices = await state.server.list('/price/list?symbol=AAPL');
        ok(prices.some((p) => p.Price === 12.5 && p.Date === '2024-08-01T00:00:00Z'), 'price stored');
      },
    },
    {
      name: 'admin: add rate lists the currencies and shows the base-currency error',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state, 'Add Rate');
        await eventually(async () => equal(await page.$$eval('#rate-code option', (os) => os.map((o) => o.value)),
          ['DKK', 'EUR', 'USD'], 'currency choices from the server'));
        await page.locator('#rate-code').selectOption('USD');
        await page.locator('#rate-value').fill('2');
        equal(await preview(page, 'rate-preview'), { code: 'USD', rate: 2 }, 'live preview');
        await page.locator('#rate-form .btn-primary').click();
        await eventually(async () => equal(await page.locator('#rate-feedback').textContent(),
          '✗ the base currency has rate 1', 'server error shown'));
        await page.locator('#rate-code').selectOption('DKK');
        await page.locator('#rate-value').fill('0.145');
        await page.locator('#rate-date').fill('2024-01-01');
        await page.locator('#rate-form .btn-primary').click();
        await eventually(async () => equal(await page.locator('#rate-feedback').textContent(), '✓ rate recorded',
          'success'));
        await shot(page, ctx, 'valuation-admin-add-rate.png');
        const rates = await state.server.list('/rate/list');
        equal(rates.map((r) => [r.Code, r.Rate]), [['DKK', 0.145], ['EUR', 1.1]], 'rates stored');
      },
    },
    {
      name: 'admin: the trade form sends the fee',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state, 'Add Trade');
        await page.locator('#trade-symbol').fill('asml');
        await page.locator('#trade-shares').fill('1');
        await page.locator('#trade-price').fill('700');
        await page.locator('#trade-currency').selectOption('EUR');
        await page.locator('#trade-fee').fill('2.5');
        await page.locator('#trade-date').fill('2024-09-02');
        equal((await preview(page, 'trade-preview')).fee, 2.5, 'fee in the preview');
        const sent = page.waitForRequest((r) => r.url().endsWith('/trade/add') && r.method() === 'POST');
        await page.locator('#trade-form .btn-primary').click();
        equal((await sent).postDataJSON().fee, 2.5, 'fee sent');
        await eventually(async () => equal(await page.locator('#trade-feedback').textContent(), '✓ trade recorded',
          'recorded'));
        const asml = (await summary(state.server)).Positions.find((p) => p.Symbol === 'ASML');
        equal([asml.Shares, asml.Fees], [3, 2.5], 'fee counted');
        await page.locator('#trade-form .btn-ghost').click();
        equal(await page.locator('#trade-fee').inputValue(), '', 'Clear empties the fee');
      },
    },
    {
      name: 'admin: valuation view shows the summary and follows the method',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state, 'Valuation');
        for (const method of ['', 'fifo']) {
          if (method) await page.locator('#valuation-method').selectOption(method);
          const v = await summary(state.server, method ? '?method=' + method : '');
          await eventually(async () => {
            equal(await page.locator('#val-realized').textContent(), money(v.Totals.RealizedGain), `${method} realized`);
            equal(await page.locator('#val-market').textContent(), money(v.Totals.MarketValue), 'market value');
            equal(await tableText(page, '#valuation-body'), v.Positions.map((p) => [
              p.Symbol, p.CurrencyCode, p.Shares.toLocaleString('en-US'), money(p.AverageCost), money(p.Price),
              money(p.MarketValueBase), money(p.UnrealizedGainBase), money(p.RealizedGainBase), money(p.DividendsBase),
              p.Weight === null ? '—' : p.Weight.toFixed(1) + '%',
            ]), 'rows');
          });
        }
        equal(await page.locator('#valuation-subtitle').textContent(), 'in USD · fifo cost', 'subtitle');
        equal(await page.locator('#valuation-missing').textContent(), '', 'DKK has a rate now');
        await shot(page, ctx, 'valuation-admin-valuation.png');
      },
    },
    {
      name: 'admin: realized sales and dividends lists',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state, 'Realized Sales');
        const { text } = await state.server.request('GET', '/portfolio/realized');
        const sales = JSON.parse(text);
        equal(sales.length, 1, 'one sale');
        await eventually(async () => equal(await tableText(page, '#realized-body'), [[
          '2024-06-01', 'AAPL', 'USD', '4', money(sales[0].Proceeds), money(sales[0].Cost), money(sales[0].Fees),
          money(sales[0].Gain), money(sales[0].GainBase), '—',
        ]], 'realized rows'));
        await page.locator('#realized-method').selectOption('fifo');
        await eventually(async () => equal((await tableText(page, '#realized-body'))[0][9], '121', 'FIFO days held'));
        await page.locator('#realized-year').fill('2023');
        await page.locator('#realized-year').dispatchEvent('change');
        await eventually(async () => equal(await tableText(page, '#realized-body'), [['no realized sales']], 'year filter'));
        await page.locator('#realized-year').fill('2024');
        await page.locator('#realized-year').dispatchEvent('change');
        await eventually(async () => equal((await tableText(page, '#realized-body')).length, 1, 'year 2024'));
        await shot(page, ctx, 'valuation-admin-realized.png');

        await page.locator('.nav-item', { hasText: 'Dividends' }).click();
        await eventually(async () => equal(await tableText(page, '#dividends-body'), [
          ['2024-07-01', 'AAPL', 'USD', '3.50', '0.50', '3.00', 'editdelete'],
        ], 'dividend rows'));
        await shot(page, ctx, 'valuation-admin-dividends.png');
      },
    },
  ],
};
