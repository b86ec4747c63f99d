// The edit and delete buttons of the console's Dividends view, against a
// server with two dividends recorded through the API.
import path from 'node:path';
import { equal, eventually, ok, tableText } from './lib/check.mjs';
import { nav, openAdmin, seedFailureOf, seededSession } from './lib/session.mjs';

// The console's money form (figure() in admin-core.js, en-US grouping).
const money = (v) => Number(v.toFixed(2)).toLocaleString('en-US', { minimumFractionDigits: 2 });

const DIVIDENDS = [
  { symbol: 'AAPL', price: 4, tax_amount: 0.6, tax_rate: 0.15, net_value: 3.4, payment_date: '2024-08-15T09:30:00Z' },
  { symbol: 'ASML', price: 10, tax_amount: 2.7, tax_rate: 0.27, net_value: 7.3, payment_date: '2024-09-02T00:00:00Z' },
];

async function seedDividends(server) {
  for (const c of [['USD', 'US Dollar'], ['EUR', 'Euro']]) await server.post('/currency/add', { code: c[0], name: c[1] });
  for (const [symbol, price, code] of [['AAPL', 190, 'USD'], ['ASML', 750, 'EUR']]) {
    await server.post('/company/add', { symbol, shares_outstanding: 1000, price, currency_code: code });
  }
  await server.post('/rate/add', { code: 'EUR', rate: 1.1, date: '2024-01-01T00:00:00Z' });
  await server.post('/trade/add', {
    symbol: 'AAPL', shares: 10, product: 0, type: 0, price: 150, currency_code: 'USD', date: '2024-02-01T12:00:00Z',
  });
  await server.post('/trade/add', {
    symbol: 'ASML', shares: 2, product: 0, type: 0, price: 600, currency_code: 'EUR', date: '2024-02-01T12:00:00Z',
  });
  for (const d of DIVIDENDS) {
    const code = d.symbol === 'AAPL' ? 'USD' : 'EUR';
    await server.post('/trade/add', { ...d, shares: 1, product: 0, type: 2, currency_code: code, date: d.payment_date });
  }
}

async function totalDividends(server) {
  const { status, text } = await server.request('GET', '/portfolio/summary');
  equal(status, 200, 'summary status');
  return JSON.parse(text).Totals.Dividends;
}

// The view lists dividends by payment date; the records come in id order.
const byPayment = (list) => list.slice().sort((a, b) => Date.parse(a.PaymentDate) - Date.parse(b.PaymentDate));

const shownRow = (d) => [String(d.PaymentDate).slice(0, 10), d.Symbol, d.CurrencyCode,
  money(d.Value), money(d.TaxAmount), money(d.NetValue), 'editdelete'];

// The console with the valuation loaded once, then the Dividends view; the
// valuation card must follow later changes without being opened again.
async function openDividends(ctx, state) {
  const { page } = await openAdmin(ctx, state);
  await nav(page, 'Valuation');
  const total = await totalDividends(state.server);
  await eventually(async () => equal(await page.locator('#val-dividends').textContent(), money(total), 'valuation card'));
  await nav(page, 'Dividends');
  const records = await state.server.list('/dividend/records');
  await eventually(async () => equal(await tableText(page, '#dividends-body'), byPayment(records).map(shownRow),
    'dividend rows'));
  // Every GET the page makes from here on.
  const gets = [];
  page.on('request', (r) => { if (r.method() === 'GET') gets.push(new URL(r.url()).pathname); });
  return { page, records, total, gets };
}

const rowOf = (page, id) => page.locator(`#dividends-body tr[data-id="${id}"]`);
const editorOf = (page, id) => page.locator(`#dividends-body tr.row-editor[data-id="${id}"]`);
const feedback = (page) => page.locator('#dividends-feedback').textContent();

async function expectRefreshed(page, state, gets, before) {
  const total = await totalDividends(state.server);
  ok(total !== before, `the valuation's dividends changed (${before} before)`);
  await eventually(async () => equal(await page.locator('#val-dividends').textContent(), money(total),
    'valuation card follows at once'));
  await eventually(async () => {
    for (const url of ['/dividend/records', '/portfolio/summary', '/trade/records', '/positions/list']) {
      ok(gets.includes(url), `${url} read again (read: ${gets.join(', ')})`);
    }
  });
}

export default {
  name: 'dividends',

  async setup(ctx) {
    return seededSession(ctx, (server) => seedFailureOf(seedDividends, server));
  },

  tests: [
    {
      name: 'rows come by payment date, whatever order the dividends were recorded in',
      async run(state, ctx) {
        await state.server.post('/trade/add', {
          symbol: 'AAPL', shares: 1, product: 0, type: 2, price: 1, currency_code: 'USD', tax_amount: 0,
          tax_rate: 0, net_value: 1, date: '2024-03-01T00:00:00Z', payment_date: '2024-03-01T00:00:00Z',
        });
        const early = (await state.server.list('/dividend/records')).at(-1);
        try {
          const { page } = await openDividends(ctx, state);
          equal(await page.locator('#dividends-body tr').first().getAttribute('data-id'), String(early.ID),
            'the latest record, paid first, heads the table');
        } finally {
          equal((await state.server.request('DELETE', `/dividend/${early.ID}`)).status, 200, 'cleaned up');
        }
      },
    },
    {
      name: 'a dividend row edits in place: value and tax change, net follows, the id stays',
      async run(state, ctx) {
        const { page, records, total, gets } = await openDividends(ctx, state);
        equal(records.length, 2, 'two dividends seeded');
        const [other, target] = records;
        await rowOf(page, target.ID).locator('.row-edit').click();
        const editor = editorOf(page, target.ID);
        const inputs = editor.locator('input');
        equal(await inputs.count(), 6, 'editor fields');
        equal(await Promise.all([0, 1, 2, 3, 4, 5].map((i) => inputs.nth(i).inputValue())),
          ['2024-09-02', 'ASML', 'EUR', '10', '2.7', '7.3'], 'editor starts from the stored figures');
        await inputs.nth(3).fill('12');
        await inputs.nth(4).fill('3');
        equal(await inputs.nth(5).inputValue(), '9', 'net follows value less tax');
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(ctx.output, 'admin-dividends-edit.png'), fullPage: true });

        const put = page.waitForRequest((r) => r.method() === 'PUT');
        await editor.locator('.row-save').click();
        const sent = await put;
        equal(new URL(sent.url()).pathname, `/dividend/${target.ID}`, 'PUT address');
        const body = sent.postDataJSON();
        equal([body.symbol, body.type, body.product, body.price, body.currency_code, body.tax_amount, body.tax_rate,
          body.net_value, body.payment_date, body.date],
        ['ASML', 2, 0, 12, 'EUR', 3, 0.25, 9, target.PaymentDate, target.PaymentDate], 'PUT body');
        await eventually(async () => equal(await feedback(page), `✓ dividend ${target.ID} saved`, 'saved'));
        const edited = { ...target, Value: 12, TaxAmount: 3, TaxRate: 0.25, NetValue: 9 };
        await eventually(async () => equal(await tableText(page, '#dividends-body'), [shownRow(other), shownRow(edited)],
          'the row shows the new figures'));
        equal(await state.server.list('/dividend/records'), [other, edited], 'stored under the same id, the other untouched');
        await expectRefreshed(page, state, gets, total);
      },
    },
    {
      name: 'a refused edit shows the message and keeps the editor; cancel restores the row',
      async run(state, ctx) {
        const { page, records } = await openDividends(ctx, state);
        const target = records[1];
        const puts = [];
        page.on('request', (r) => { if (r.method() === 'PUT') puts.push(r.postDataJSON()); });
        const cases = [
          // The console names the value itself; the server would call it the price.
          [3, '0', '✗ value must be a positive number'],
          [2, 'XYZ', '✗ failed to find currency: currency with code "XYZ" not found'],
          [1, '', '✗ failed to validate trade: empty Symbol string'],
        ];
        for (const [field, text, message] of cases) {
          await rowOf(page, target.ID).locator('.row-edit').click();
          const editor = editorOf(page, target.ID);
          await editor.locator('input').nth(field).fill(text);
          await editor.locator('.row-save').click();
          await eventually(async () => equal(await feedback(page), message, `refusal of ${JSON.stringify(text)}`));
          equal(await page.locator('#dividends-feedback').getAttribute('class'), 'feedback error', 'shown as an error');
          ok(await editor.isVisible(), 'editor kept');
          if (field === 3) {
            await page.mouse.move(0, 0);
            await page.screenshot({ path: path.join(ctx.output, 'admin-dividends-refused.png'), fullPage: true });
          }
          await editor.locator('.row-cancel').click();
          equal(await page.locator('#dividends-body tr.row-editor').count(), 0, 'editor closed');
          equal(await rowOf(page, target.ID).evaluate((tr) => Array.from(tr.cells, (td) => td.textContent.trim())),
            shownRow(target), 'cancel restores the row');
        }
        equal(puts.length, 2, 'a zero value is refused before anything is sent');
        equal(await state.server.list('/dividend/records'), records, 'nothing changed');
      },
    },
    {
      name: 'a new payment day is stored at its midnight, a day still to come as well',
      async run(state, ctx) {
        const { page, records } = await openDividends(ctx, state);
        const [other, target] = records;
        const today = new Date().toISOString().slice(0, 10);
        const next = `${Number(today.slice(0, 4)) + 1}-03-15`;
        // [day typed, trade date sent]: the trade date may not lie ahead. The
        // last moves it back among the paid ones, which the valuation counts.
        const cases = [['2024-10-01', '2024-10-01T00:00:00Z'], [next, `${today}T00:00:00Z`],
          ['2024-09-02', '2024-09-02T00:00:00Z']];
        for (const [day, tradeDate] of cases) {
          await rowOf(page, target.ID).locator('.row-edit').click();
          const editor = editorOf(page, target.ID);
          await editor.locator('input').nth(0).fill(day);
          const put = page.waitForRequest((r) => r.method() === 'PUT');
          await editor.locator('.row-save').click();
          const body = (await put).postDataJSON();
          equal([body.payment_date, body.date], [`${day}T00:00:00Z`, tradeDate], `dates sent for ${day}`);
          await eventually(async () => equal(await feedback(page), `✓ dividend ${target.ID} saved`, `${day} saved`));
          const moved = { ...target, PaymentDate: `${day}T00:00:00Z` };
          await eventually(async () => equal(await tableText(page, '#dividends-body'), [shownRow(other), shownRow(moved)],
            `row shows ${day}`));
          equal(await state.server.list('/dividend/records'), [other, moved], `${day} stored`);
        }
      },
    },
    {
      name: 'delete asks once, then the dividend leaves the table, the records and the valuation',
      async run(state, ctx) {
        const { page, records, total, gets } = await openDividends(ctx, state);
        const [other, target] = records;
        let deletes = 0;
        page.on('request', (r) => { if (r.method() === 'DELETE') deletes++; });
        const del = rowOf(page, target.ID).locator('.row-delete');
        await del.click();
        equal(await del.textContent(), 'delete?', 'asks once');
        equal(await del.getAttribute('title'), `click again to delete dividend ${target.ID}`, 'says what it deletes');
        equal(deletes, 0, 'nothing deleted on the first click');
        await del.click();
        await eventually(async () => equal(await feedback(page), `✓ dividend ${target.ID} deleted`, 'feedback'));
        equal(deletes, 1, 'one DELETE');
        await eventually(async () => equal(await tableText(page, '#dividends-body'), [shownRow(other)], 'row gone'));
        equal(await state.server.list('/dividend/records'), [other], 'dividend removed, the other kept');
        await expectRefreshed(page, state, gets, total);
      },
    },
  ],
};
