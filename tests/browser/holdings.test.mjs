// Holdings as they are: the trade form's decimal shares, what it asks
// before a sale beyond what is held or a dividend while nothing is held,
// short positions marked, and the Splits view.
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, ok, tableText } from './lib/check.mjs';
import { nav, openAdmin, seededSession } from './lib/session.mjs';

// USD, the company AAPL, and 7 shares of it bought on 2024-05-01.
async function seedSeven(server) {
  try {
    await server.post('/currency/add', { code: 'USD', name: 'US Dollar' });
    await server.post('/company/add', { symbol: 'AAPL', shares_outstanding: 1000, price: 100, currency_code: 'USD' });
    await server.post('/trade/add', { symbol: 'AAPL', shares: 7, product: 0, type: 0, price: 100, currency_code: 'USD',
      date: '2024-05-01T12:00:00Z' });
    return null;
  } catch (err) {
    return err.message;
  }
}

// Every POST /trade/add body the page sends, as text.
function sentTrades(page) {
  const bodies = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/trade/add') && r.method() === 'POST') bodies.push(r.postData());
  });
  return bodies;
}

async function feedbackText(page) {
  return (await page.locator('#trade-feedback').textContent()).trim();
}

async function fillTrade(page, { type = 'BUY', symbol = 'AAPL', shares, price = '10', date = '2024-06-03' }) {
  await page.locator('.type-btn', { hasText: type }).click();
  await page.locator('#trade-symbol').fill(symbol);
  await page.locator('#trade-shares').fill(shares);
  await page.locator('#trade-price').fill(price);
  await page.locator('#trade-date').fill(date);
  await page.locator('#trade-currency').selectOption('USD');
}

export default {
  name: 'holdings',

  async setup(ctx) {
    return seededSession(ctx, seedSeven);
  },

  tests: [
    {
      name: 'the trade form sends decimal shares as typed and keeps refused ones on the page',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        const bodies = sentTrades(page);
        await nav(page, 'Add Trade');
        equal(await page.locator('#trade-shares').getAttribute('step'), 'any', 'the shares field takes decimals');
        const refused = [
          ['0.123456789', '✗ shares has more than 8 decimal places'],
          ['518986403.01996188', '✗ shares has too many digits to store exactly'],
          ['-2', '✗ failed to validate trade: shares must be a positive integer'],
        ];
        for (const [shares, message] of refused) {
          await fillTrade(page, { shares });
          await page.locator('#trade-form .btn-primary').click();
          await eventually(async () => equal(await feedbackText(page), message, 'message for ' + shares));
        }
        equal(bodies.length, 0, 'no refused value left the page');
        // What the server says of the same value is what the page said.
        const server = await fetch(state.server.apiBase + '/trade/add', {
          method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: '{"symbol":"AAPL","shares":0.123456789,"product":0,"type":0,"price":1,"currency_code":"USD","date":"2024-06-03T00:00:00Z"}',
        });
        equal((await server.text()).trim(), 'shares has more than 8 decimal places', 'the server message');

        await fillTrade(page, { shares: '2.5' });
        equal(JSON.parse(await page.locator('#trade-preview').textContent()).shares, 2.5, 'preview');
        await page.locator('#trade-form .btn-primary').click();
        await eventually(async () => equal(await feedbackText(page), '✓ trade recorded', 'recorded'));
        equal(bodies.length, 1, 'one trade sent');
        ok(bodies[0].includes('"shares":2.5,'), 'sent as typed: ' + bodies[0]);
        const trades = await state.server.list('/trade/list');
        equal(trades.map((t) => t.Shares), [7, 2.5], 'stored as 2.5');
        await nav(page, 'Positions');
        await eventually(async () => equal((await tableText(page, '#page-positions tbody'))[0][2], '9.5', 'positions'));
      },
    },
    {
      name: 'a sale beyond what is held and a dividend while nothing is held are asked about first',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        const bodies = sentTrades(page);
        const dialogs = [];
        let answer = false;
        page.on('dialog', (d) => {
          dialogs.push(d.message());
          return answer ? d.accept() : d.dismiss();
        });
        await nav(page, 'Add Trade');
        // 9.5 are held on 2024-06-03 (7 + 2.5).
        await fillTrade(page, { type: 'SELL', shares: '502.5' });
        await page.locator('#trade-form .btn-primary').click();
        await eventually(async () => equal(await feedbackText(page), '✗ not recorded', 'declined'));
        equal(dialogs, ['this sale opens a short of 493 shares — record it anyway?'], 'the question');
        equal(bodies.length, 0, 'nothing sent when declined');

        await fillTrade(page, { type: 'DIVIDEND', symbol: 'MSFT', shares: '1', price: '3' });
        await page.locator('#trade-form .btn-primary').click();
        await eventually(async () => equal(dialogs.length, 2, 'asked'));
        equal(dialogs[1], 'no shares of MSFT held on 2024-06-03 — record it anyway?', 'the dividend question');
        equal(bodies.length, 0, 'no dividend sent when declined');

        answer = true;
        await fillTrade(page, { type: 'SELL', shares: '502.5' });
        await page.locator('#trade-form .btn-primary').click();
        await eventually(async () => equal(await feedbackText(page), '✓ trade recorded', 'recorded when accepted'));
        equal(bodies.length, 1, 'sent once accepted');
        // A sale within what is held asks nothing.
        await fillTrade(page, { type: 'BUY', shares: '1' });
        await page.locator('#trade-form .btn-primary').click();
        await eventually(async () => equal(bodies.length, 2, 'buy sent'));
        equal(dialogs.length, 3, 'no question for a buy');

        await nav(page, 'Positions');
        await eventually(async () => equal((await tableText(page, '#page-positions tbody'))[0][2], '-492 short',
          'the console marks the short'));
        await page.screenshot({ path: path.join(ctx.output, 'holdings-short-console.png'), fullPage: true });
        const { context, page: dashboard } = await openPage(ctx.browser);
        await dashboard.goto(state.server.pageBase + '/');
        await eventually(async () => equal(await dashboard.locator('.short-mark').count(), 1, 'the dashboard marks it'));
        await dashboard.screenshot({ path: path.join(ctx.output, 'holdings-short-dashboard.png'), fullPage: true });
        await context.close();
      },
    },
    {
      name: 'the splits view lists, adds and deletes splits, and the histories show them',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Splits');
        await eventually(async () => equal(await tableText(page, '#splits-body'), [['no splits']], 'none yet'));
        await page.locator('#split-symbol').fill('aapl');
        await page.locator('#split-date').fill('2024-06-10');
        await page.locator('#split-from').fill('1');
        await page.locator('#split-to').fill('1');
        await page.locator('#split-form .btn-primary').click();
        await eventually(async () => equal((await page.locator('#split-feedback').textContent()).trim(),
          '✗ from and to must differ', 'the server refuses'));
        await page.locator('#split-to').fill('10');
        equal(JSON.parse(await page.locator('#split-preview').textContent()),
          { symbol: 'AAPL', date: '2024-06-10', from: 1, to: 10 }, 'preview');
        await page.locator('#split-form .btn-primary').click();
        await eventually(async () => equal(await tableText(page, '#splits-body'), [['2024-06-10', 'AAPL', '1', '10', 'delete']],
          'listed'));
        const positions = await state.server.list('/positions/list');
        equal(positions.map((p) => p.Shares), [-4920], 'the positions count the split: -492 x 10');

        await nav(page, 'Trade History');
        await eventually(async () => {
          const rows = await tableText(page, '#history-body');
          const split = rows.findIndex((r) => r[2] === 'SPLIT');
          equal(rows[split].slice(0, 4), ['2024-06-10', 'AAPL', 'SPLIT', '1 → 10'], 'split row');
          equal([split, rows[split + 1][0]], [0, '2024-06-03'], 'above the first trade dated before it');
        });
        await page.screenshot({ path: path.join(ctx.output, 'holdings-history.png'), fullPage: true });
        const { context, page: dashboard } = await openPage(ctx.browser);
        await dashboard.goto(state.server.pageBase + '/');
        await dashboard.locator('.trades-toggle').click();
        await eventually(async () => equal(await dashboard.locator('#tradesBody .split-row td').allTextContents(),
          ['AAPL', '', '', '2024-06-10', 'SPLIT', '1 → 10', '—'], 'the dashboard history'));
        await dashboard.locator('#tradesBody .split-row').scrollIntoViewIfNeeded();
        await dashboard.locator('#tradesBody').screenshot({ path: path.join(ctx.output, 'holdings-dashboard-history.png') });
        await context.close();

        await nav(page, 'Splits');
        await page.screenshot({ path: path.join(ctx.output, 'holdings-splits.png'), fullPage: true });
        const del = page.locator('#splits-body .row-delete');
        await del.click();
        await del.click();
        await eventually(async () => equal(await tableText(page, '#splits-body'), [['no splits']], 'deleted'));
        equal((await state.server.list('/positions/list')).map((p) => p.Shares), [-492], 'rebuilt without it');
      },
    },
  ],
};
