// The admin console against a seeded server, logged in through the real login.
// Tests run in order and later ones see the trades and companies added earlier.
import path from 'node:path';
import { equal, eventually, ok, tableText, todayUTC } from './lib/check.mjs';
import { OWNER, SEED, portfolioFigures, seed } from './lib/server.mjs';
import { nav, openAdmin, seededSession } from './lib/session.mjs';

const POSITIONS_TABLES = 'tbody[hx-get="/positions/fragment"]';
// The console's number forms (the browser runs with the en-US locale).
const grouped = (n) => n.toLocaleString('en-US');
const money = (n) => n.toLocaleString('en-US', { minimumFractionDigits: 2 });

function preview(page, id = 'trade-preview') {
  return page.locator('#' + id).textContent().then((t) => JSON.parse(t));
}

async function cards(page) {
  return page.$$eval('.cards .card-value', (els) => els.map((e) => e.textContent.trim()));
}

// Submits the trade form and returns the JSON body that went out.
async function submitTrade(page) {
  const request = page.waitForRequest((r) => r.url().endsWith('/trade/add') && r.method() === 'POST');
  await page.locator('#trade-form .btn-primary').click();
  return (await request).postDataJSON();
}

// Waits until the first data load has painted (rows, a "no …" row or a failure row).
async function loaded(page) {
  await eventually(async () => {
    const rows = await tableText(page, `#page-dashboard ${POSITIONS_TABLES}`);
    ok(rows.length > 0 && rows[0][0] !== 'loading…', 'positions still loading');
  });
}

async function feedback(page, id) {
  return page.locator('#' + id).evaluate((e) => ({ text: e.textContent, className: e.className }));
}

export default {
  name: 'admin',

  async setup(ctx) {
    return seededSession(ctx, seed);
  },

  tests: [
    {
      name: 'cards, positions, companies, history and currencies show the seeded data',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        const rest = OWNER.name.split(' ').slice(1);
        equal((await page.locator('.topbar-logo').innerText()).trim(), OWNER.name, 'owner name in the top bar');
        equal((await page.locator('.topbar-logo span').textContent()).trim(), rest.join(' '), 'surname in the span');

        const figures = await portfolioFigures(state.server);
        equal(Object.fromEntries(figures.positions.map((p) => [p.symbol, p.shares])), SEED.shares, 'seeded shares');
        await eventually(async () => equal(await cards(page), [figures.positionCount, figures.totalShares, figures.tradeCount,
          figures.currencyCount].map(grouped), 'cards'));
        const positionRows = figures.positions.map((p) => [p.symbol, p.currency, grouped(p.shares), money(p.costBasis), p.weight.toFixed(1) + '%']);
        await eventually(async () => equal(await tableText(page, `#page-dashboard ${POSITIONS_TABLES}`), positionRows, 'dashboard positions'));
        const companies = await tableText(page, '#companies-body');
        equal(companies.map((r) => r.slice(0, 3)), [['AAPL', 'USD', '182.50'], ['ASML', 'EUR', '750.00']], 'companies');
        equal(await page.$$eval('#companies-body tr:first-child td', (tds) => tds.map((td) => td.className)),
          ['td-sym', 'td-muted', '', 'td-muted', ''], 'company cell classes');

        await nav(page, 'Positions');
        ok(await page.locator('#page-positions').isVisible(), 'positions view shown');
        ok(!(await page.locator('#page-dashboard').isVisible()), 'dashboard view hidden');
        await eventually(async () => equal(await tableText(page, `#page-positions ${POSITIONS_TABLES}`), positionRows, 'positions view'));

        await nav(page, 'Trade History');
        await eventually(async () => equal(await tableText(page, '#history-body'), [
          ['2024-05-01', 'ASML', 'BUY', '4', '300.00', 'EUR', '0.00', '1,200.00', 'editdelete'],
          ['2024-05-01', 'AAPL', 'SELL', '2', '50.00', 'USD', '0.00', '100.00', 'editdelete'],
          ['2024-05-01', 'AAPL', 'BUY', '10', '150.00', 'USD', '0.00', '1,500.00', 'editdelete'],
        ], 'history newest first'));
        equal(await page.$$eval('#history-body .badge', (els) => els.map((e) => e.className)),
          ['badge badge-buy', 'badge badge-sell', 'badge badge-buy'], 'type badges');

        const options = await page.$$eval('#trade-currency option', (os) => os.map((o) => [o.value, o.textContent]));
        equal(options, [['DKK', 'DKK — Danish Krone'], ['EUR', 'EUR — Euro'], ['USD', 'USD — US Dollar']], 'trade currencies from the server');
        equal(await page.$$eval('#co-currency-code option', (os) => os.map((o) => o.textContent)), ['DKK', 'EUR', 'USD'], 'company currencies');
        equal((await page.locator('#status-text').textContent()).trim(), 'live', 'status pill');
      },
    },
    {
      name: 'empty and failing lists show state rows; no currencies offers the nine defaults',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state, {
          async before(p) {
            await p.route('**/positions/list', (r) => r.fulfill({ status: 500, contentType: 'text/plain', body: 'failed to fetch postiton: disk I/O error\n' }));
            await p.route('**/company/list', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: 'null\n' }));
            await p.route('**/trade/list', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: 'null\n' }));
            await p.route('**/trade/records', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: 'null\n' }));
            await p.route('**/currency/list', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: 'null\n' }));
          },
        });
        await eventually(async () => equal(await tableText(page, `#page-dashboard ${POSITIONS_TABLES}`),
          [['load failed: failed to fetch postiton: disk I/O error']], 'positions failure row'));
        equal(await tableText(page, '#companies-body'), [['no companies']], 'empty companies');
        equal(await cards(page), ['—', '—', '0', '—'], 'cards without positions');
        await nav(page, 'Trade History');
        await eventually(async () => equal(await tableText(page, '#history-body'), [['no trades']], 'empty history'));
        equal(await page.$$eval('#trade-currency option', (os) => os.map((o) => o.value)),
          ['USD', 'EUR', 'GBP', 'DKK', 'SEK', 'NOK', 'JPY', 'CHF', 'CAD'], 'default currencies');
      },
    },
    {
      name: 'a complete trade is stored and shown first in the history',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Add Trade');
        await page.locator('#trade-symbol').fill('aapl');
        await page.locator('#trade-shares').fill('5');
        await page.locator('#trade-price').fill('100');
        await page.locator('#trade-currency').selectOption('USD');
        const shown = await preview(page);
        const sent = await submitTrade(page);
        const today = todayUTC();
        equal(sent, { symbol: 'AAPL', shares: 5, product: 0, type: 0, price: 100, currency_code: 'USD', date: `${today}T00:00:00Z` }, 'payload sent');
        equal(shown, sent, 'preview shows what is sent');
        await eventually(async () => equal(await feedback(page, 'trade-feedback'), { text: '✓ trade recorded', className: 'feedback success' }, 'feedback'));

        const trades = await state.server.list('/trade/list');
        equal(trades.length, 4, 'stored trades');
        const last = trades[3];
        equal([last.Symbol, last.Shares, last.Price, last.Type, last.CurrencyCode, last.Date.slice(0, 10)],
          ['AAPL', 5, 100, 0, 'USD', today], 'stored trade');

        await nav(page, 'Trade History');
        await eventually(async () => equal((await tableText(page, '#history-body'))[0],
          [today, 'AAPL', 'BUY', '5', '100.00', 'USD', '0.00', '500.00', 'editdelete'], 'newest history row'));
        await nav(page, 'Dashboard');
        await eventually(async () => equal((await cards(page))[2], '4', 'trade count card'));
      },
    },
    {
      name: 'an open row editor keeps what was typed while another form stores a trade',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Trade History');
        const target = (await state.server.list('/trade/records'))[0];
        await page.locator(`#history-body tr[data-id="${target.ID}"] .row-edit`).click();
        const editor = page.locator(`#history-body tr.row-editor[data-id="${target.ID}"]`);
        const shares = editor.locator('input, select').nth(3);
        await shares.fill('123');

        await nav(page, 'Add Trade');
        await page.locator('#trade-symbol').fill('ASML');
        await page.locator('#trade-shares').fill('1');
        await page.locator('#trade-price').fill('310');
        await page.locator('#trade-currency').selectOption('EUR');
        await submitTrade(page);
        await eventually(async () => equal((await feedback(page, 'trade-feedback')).text, '✓ trade recorded', 'stored'));

        await nav(page, 'Trade History');
        await eventually(async () => equal((await tableText(page, '#history-body'))[0].slice(1, 5),
          ['ASML', 'BUY', '1', '310.00'], 'the new trade listed'));
        equal(await shares.inputValue(), '123', 'the typed shares are still in the editor');
        await editor.locator('.row-cancel').click();
        await eventually(async () => equal(await page.locator('#history-body tr.row-editor').count(), 0, 'editor closed'));
        equal((await tableText(page, '#history-body'))[0].slice(1, 5), ['ASML', 'BUY', '1', '310.00'],
          'the list after cancel is the current one');
        const stored = (await state.server.list('/trade/records')).find((t) => t.ID === target.ID);
        equal(stored.Shares, target.Shares, 'nothing saved by cancel');
      },
    },
    {
      name: 'a dividend is stored and leaves the trade list alone',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Add Trade');
        await page.locator('.type-btn', { hasText: 'DIVIDEND' }).click();
        await page.locator('#trade-symbol').fill('ASML');
        await page.locator('#trade-shares').fill('4');
        await page.locator('#trade-price').fill('2.5');
        await page.locator('#trade-currency').selectOption('EUR');
        await page.locator('#div-net').fill('8');
        await page.locator('#div-tax-amount').fill('2');
        await page.locator('#div-tax-rate').fill('0.2');
        await page.locator('#div-payment-date').fill('2024-06-03');
        const before = (await state.server.list('/trade/list')).length;
        const reply = page.waitForResponse('**/trade/add');
        const sent = await submitTrade(page);
        equal(sent.type, 2, 'type');
        equal([sent.net_value, sent.tax_amount, sent.tax_rate, sent.payment_date], [8, 2, 0.2, '2024-06-03T00:00:00Z'], 'dividend fields sent');
        const answer = await reply;
        equal([answer.status(), await answer.json()], [200, { success: true }], 'dividend reply');
        await eventually(async () => equal(await feedback(page, 'trade-feedback'), { text: '✓ trade recorded', className: 'feedback success' }, 'feedback'));
        equal((await state.server.list('/trade/list')).length, before, 'trade list unchanged');
      },
    },
    {
      name: 'a trade in an unknown currency shows the server\'s message and stores nothing',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state, {
          // A stale list: the page offers a code the server does not have.
          async before(p) {
            await p.route('**/currency/list', (r) => r.fulfill({
              status: 200, contentType: 'application/json', body: '[{"ID":9,"Code":"XXX","Name":"Gone"}]\n',
            }));
          },
        });
        await nav(page, 'Add Trade');
        await page.locator('#trade-symbol').fill('AAPL');
        await page.locator('#trade-shares').fill('1');
        await page.locator('#trade-price').fill('1');
        await eventually(async () => equal(await page.locator('#trade-currency').inputValue(), 'XXX', 'stale currency offered'));
        const before = (await state.server.list('/trade/list')).length;
        const sent = await submitTrade(page);
        equal(sent.currency_code, 'XXX', 'currency sent');
        await eventually(async () => {
          const fb = await feedback(page, 'trade-feedback');
          equal(fb.className, 'feedback error', 'feedback class');
          ok(fb.text.startsWith('✗ failed to find currency: '), `feedback text "${fb.text}"`);
        });
        const color = await page.locator('#trade-feedback').evaluate((e) => getComputedStyle(e).color);
        equal(color, 'rgb(240, 96, 96)', 'error colour');
        equal((await state.server.list('/trade/list')).length, before, 'nothing stored');
      },
    },
    {
      name: 'missing required fields and an unreachable server are reported without success',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Add Trade');
        let posts = 0;
        page.on('request', (r) => { if (r.url().endsWith('/trade/add')) posts++; });
        await page.locator('#trade-symbol').fill('AAPL');
        await page.locator('#trade-price').fill('10');
        await page.locator('#trade-form .btn-primary').click();
        equal(await feedback(page, 'trade-feedback'), { text: '✗ fill in required fields', className: 'feedback error' }, 'shares 0');
        equal(posts, 0, 'no request for an incomplete form');

        await page.locator('#trade-shares').fill('1');
        await page.route('**/trade/add', (r) => r.abort('connectionrefused'));
        await page.locator('#trade-form .btn-primary').click();
        await eventually(async () => equal(await feedback(page, 'trade-feedback'), { text: '✗ server unreachable', className: 'feedback error' }, 'network failure'));
      },
    },
    {
      name: 'a company form stores a company, shown as text',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Add Company');
        await page.locator('#co-symbol').fill('<i>zz&co');
        await page.locator('#co-currency-code').selectOption('DKK');
        await page.locator('#co-price').fill('12.5');
        await page.locator('#co-shares-out').fill('1000');
        const shown = await preview(page, 'company-preview');
        const request = page.waitForRequest((r) => r.url().endsWith('/company/add'));
        await page.locator('#page-add-company .btn-primary').click();
        const sent = (await request).postDataJSON();
        equal(sent, { symbol: '<I>ZZ&CO', shares_outstanding: 1000, price: 12.5, currency_id: 0, currency_code: 'DKK' }, 'payload sent');
        equal(shown, sent, 'preview shows what is sent');
        await eventually(async () => equal(await feedback(page, 'company-feedback'), { text: '✓ company added', className: 'feedback success' }, 'feedback'));

        const stored = (await state.server.list('/company/list')).find((c) => c.Symbol === '<I>ZZ&CO');
        ok(stored, 'company stored');
        equal([stored.CurrencyCode, stored.Price, stored.SharesOutstanding], ['DKK', 12.5, 1000], 'stored company');

        await nav(page, 'Dashboard');
        await eventually(async () => ok((await tableText(page, '#companies-body')).some((r) => r[0] === '<I>ZZ&CO'), 'company row shown'));
        equal(await page.locator('#companies-body i').count(), 0, 'symbol not taken as markup');
      },
    },
    {
      name: 'DIVIDEND adds the dividend fields and keys, BUY removes them; Clear falls back to today',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Add Trade');
        const dividendKeys = ['net_value', 'tax_amount', 'tax_rate', 'payment_date'];
        const fields = ['#div-net', '#div-tax-amount', '#div-tax-rate', '#div-payment-date'];
        const visible = () => Promise.all(fields.map((f) => page.locator(f).isVisible()));
        const today = todayUTC();
        equal(await page.locator('#trade-date').inputValue(), today, 'date defaults to today');
        equal(await preview(page), { symbol: '', shares: 0, product: 0, type: 0, price: 0, currency_code: 'USD', date: `${today}T00:00:00Z` }, 'start preview');
        equal(await visible(), [false, false, false, false], 'dividend fields hidden at start');

        await page.locator('.type-btn', { hasText: 'DIVIDEND' }).click();
        equal(await visible(), [true, true, true, true], 'dividend fields shown');
        equal(await page.locator('.type-btn.active-div').textContent(), 'DIVIDEND', 'DIVIDEND marked');
        await page.locator('#div-payment-date').fill('2024-06-03');
        await page.locator('#div-tax-rate').fill('0.15');
        const withDividend = await preview(page);
        equal(dividendKeys.map((k) => withDividend[k]), [0, 0, 0.15, '2024-06-03T00:00:00Z'], 'dividend keys in the preview');
        equal(withDividend.type, 2, 'type in the preview');
        await page.locator('#div-payment-date').fill('');
        ok(!('payment_date' in await preview(page)), 'empty payment date left out');

        await page.locator('.type-btn', { hasText: 'BUY' }).click();
        equal(await visible(), [false, false, false, false], 'dividend fields hidden again');
        const bought = await preview(page);
        equal(dividendKeys.filter((k) => k in bought), [], 'dividend keys removed');
        equal(bought.type, 0, 'type back to buy');

        await page.locator('#trade-symbol').fill('msft');
        await page.locator('#trade-date').fill('2024-01-02');
        await page.locator('.type-btn', { hasText: 'SELL' }).click();
        equal((await preview(page)).date, '2024-01-02T00:00:00Z', 'picked date in the preview');
        await page.locator('#trade-form .btn-ghost').click();
        equal(await page.locator('#trade-date').inputValue(), '', 'Clear empties the date');
        const cleared = await preview(page);
        equal([cleared.date, cleared.symbol, cleared.type], [`${today}T00:00:00Z`, '', 0], 'preview after Clear');
        equal(await page.$$eval('.type-btn', (bs) => bs.map((b) => b.className)),
          ['type-btn active-buy', 'type-btn', 'type-btn'], 'only BUY marked after Clear');
      },
    },
    {
      name: 'status pill follows /health: live, degraded, offline',
      async run(state, ctx) {
        const cases = [
          { want: 'live' },
          { want: 'degraded', reply: (r) => r.fulfill({ status: 503, contentType: 'application/json', body: '{"status":"degraded"}\n' }) },
          { want: 'offline', reply: (r) => r.abort('connectionrefused') },
        ];
        for (const c of cases) {
          const { page, context } = await openAdmin(ctx, state, {
            async before(p) { if (c.reply) await p.route('**/health', c.reply); },
          });
          await eventually(async () => equal((await page.locator('#status-text').textContent()).trim(), c.want, 'status pill'));
          await context.close();
        }
      },
    },
    {
      name: 'at 900px the sidebar is hidden and the cards sit in two columns',
      async run(state, ctx) {
        const columns = async (page) => {
          await loaded(page);
          const boxes = await page.$$eval('.cards .card', (els) => els.map((e) => e.getBoundingClientRect()));
          return new Set(boxes.map((b) => Math.round(b.left))).size;
        };
        const wide = await openAdmin(ctx, state);
        ok(await wide.page.locator('.sidebar').isVisible(), 'sidebar shown when wide');
        equal(await columns(wide.page), 4, 'card columns when wide');
        const narrow = await openAdmin(ctx, state, { viewport: { width: 900, height: 900 } });
        ok(!(await narrow.page.locator('.sidebar').isVisible()), 'sidebar hidden at 900px');
        equal(await columns(narrow.page), 2, 'card columns at 900px');
        await narrow.page.screenshot({ path: path.join(ctx.output, 'admin-900px.png'), fullPage: true });
      },
    },
    {
      name: 'screenshots of the dashboard and add-trade views',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await loaded(page);
        await page.screenshot({ path: path.join(ctx.output, 'admin-dashboard.png'), fullPage: true });
        await nav(page, 'Add Trade');
        await page.locator('.type-btn', { hasText: 'DIVIDEND' }).click();
        await page.locator('#trade-symbol').fill('NOVO');
        await page.locator('#trade-shares').fill('20');
        await page.locator('#trade-price').fill('4.25');
        await page.locator('#trade-symbol').focus();
        // The main area scrolls on its own; a taller window shows the preview too.
        await page.setViewportSize({ width: 1280, height: 1400 });
        await page.screenshot({ path: path.join(ctx.output, 'admin-add-trade.png'), fullPage: true });
      },
    },
  ],
};
