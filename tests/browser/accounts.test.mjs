// The dashboard's accounts section: net worth, cash and the table of
// accounts, checked against GET /portfolio/summary of the same server.
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, tableText } from './lib/check.mjs';
import { Server } from './lib/server.mjs';
import { loginState, nav, openAdmin } from './lib/session.mjs';

const fmtNum = (v) => (v === null ? '—' : v === 0 ? '—' : v.toFixed(2));

// Base EUR; "Broker" tracks its cash (the worked example), "Main" holds one
// more SAP share without cash.
async function seedAccounts(server) {
  await server.post('/currency/add', { code: 'EUR', name: 'Euro' });
  await server.post('/company/add', { symbol: 'SAP', shares_outstanding: 1000, price: 0, currency_code: 'EUR' });
  await server.post('/account/add', { name: 'Broker', currency: 'EUR', cash: true });
  await server.post('/cash/add', { account: 'Broker', type: 'deposit', amount: 10000, date: '2024-01-02T09:00:00Z' });
  const buy = { symbol: 'SAP', product: 0, type: 0, price: 120, currency_code: 'EUR', date: '2024-01-03T10:00:00Z' };
  await server.post('/trade/add', { ...buy, shares: 50, fee: 5, account: 'Broker' });
  await server.post('/trade/add', { ...buy, shares: 1 });
  await server.post('/trade/add', {
    ...buy, shares: 1, type: 2, price: 130, tax_amount: 20, net_value: 110, payment_date: '2024-05-15T00:00:00Z',
    account: 'Broker',
  });
  await server.post('/cash/add', { account: 'Broker', type: 'interest', amount: 12.5, date: '2024-06-30T00:00:00Z' });
  await server.post('/cash/add', { account: 'Broker', type: 'withdrawal', amount: 1000, date: '2024-07-01T12:00:00Z' });
  await server.post('/price/add', { symbol: 'SAP', price: 150, date: '2024-12-31T00:00:00Z' });
}

export default {
  name: 'accounts',

  async setup(ctx) {
    const server = await new Server(ctx.binary, { BASE_CURRENCY: 'EUR' }).start();
    ctx.servers.push(server);
    let seedFailure = null;
    try {
      await seedAccounts(server);
    } catch (err) {
      seedFailure = err.message;
    }
    const login = await loginState(ctx, server);
    return { server, login, seedFailure };
  },

  tests: [
    {
      name: 'dashboard: net worth card and a row per account',
      async run({ server, seedFailure }, ctx) {
        equal(seedFailure, null, 'seeding');
        const { text } = await server.request('GET', '/portfolio/summary');
        const v = JSON.parse(text);
        const { page } = await openPage(ctx.browser);
        await page.goto(server.pageBase + '/');
        const section = page.locator('.accounts');
        await section.locator('.accounts-table tbody tr').first().waitFor();
        const cards = await page.$$eval('.accounts .valuation-card', (els) => els.map((c) => [
          c.querySelector('.card-label').textContent.trim(),
          c.querySelector('.card-value').textContent.trim(),
        ]));
        const t = v.Totals;
        equal(cards, [
          ['Net Worth · EUR', fmtNum(t.NetWorth)],
          ['Cash', fmtNum(t.Cash)],
          ['Market Value', fmtNum(t.MarketValue)],
          ['Interest − Costs', fmtNum(t.Interest - t.AccountCosts)],
        ], 'cards');
        equal(fmtNum(t.NetWorth), '10767.50', 'net worth: 3,117.50 cash and 51 SAP at 150');
        equal(await tableText(page, '.accounts-table tbody'), [
          ['Broker EUR', '3117.50 EUR', '3117.50', '7500.00', '10617.50'],
          ['Main EUR', 'not tracked', '—', '150.00', '150.00'],
        ], 'account rows');
        await page.mouse.move(0, 0);
        await section.screenshot({ path: path.join(ctx.output, 'dashboard-accounts.png') });
      },
    },
    {
      name: 'console: accounts added, renamed, cash switched and removed',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Accounts');
        const rows = () => tableText(page, '#accounts-body');
        await eventually(async () => equal(await rows(), [
          ['Broker', 'EUR', 'yes', 'editdelete'], ['Main', 'EUR', 'no', 'editdelete']], 'listed by name'));
        await page.fill('#account-name', 'Bank');
        await page.selectOption('#account-cash', 'yes');
        await page.click('#account-form .btn-primary');
        await eventually(async () => equal((await rows()).map((r) => r.slice(0, 3)),
          [['Bank', 'EUR', 'yes'], ['Broker', 'EUR', 'yes'], ['Main', 'EUR', 'no']], 'added'));
        await page.click('#account-form .btn-primary');
        await eventually(async () => equal(await page.locator('#account-feedback').textContent(),
          '✗ account "Bank" already exists', 'the server\'s refusal shown'));

        const bank = page.locator('#accounts-body tr', { hasText: 'Bank' });
        await bank.locator('.row-edit').click();
        const editor = page.locator('#accounts-body tr.row-editor');
        await editor.locator('input[aria-label="name"]').fill('Savings');
        await editor.locator('input[aria-label="track cash"]').uncheck();
        await editor.locator('.row-save').click();
        await eventually(async () => equal((await rows()).map((r) => r.slice(0, 3)),
          [['Broker', 'EUR', 'yes'], ['Main', 'EUR', 'no'], ['Savings', 'EUR', 'no']], 'renamed, cash off'));
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(ctx.output, 'admin-accounts.png'), fullPage: true });

        const del = page.locator('#accounts-body tr', { hasText: 'Savings' }).locator('.row-delete');
        await del.click();
        await del.click();
        await eventually(async () => equal((await rows()).map((r) => r[0]), ['Broker', 'Main'], 'removed'));
        // The default account holds every trade stored without one: it stays.
        const main = page.locator('#accounts-body tr', { hasText: 'Main' }).locator('.row-delete');
        await main.click();
        await main.click();
        await eventually(async () => equal(await page.locator('#accounts-feedback').textContent(),
          '✗ account "Main" is the default account', 'default account kept'));
      },
    },
    {
      name: 'console: the trade form files a trade under the account chosen',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Add Trade');
        await page.locator('#trade-account option', { hasText: 'Broker' }).waitFor({ state: 'attached' });
        const preview = async () => JSON.parse(await page.locator('#trade-preview').textContent());
        equal((await preview()).account, undefined, 'no account: the default one');
        await page.fill('#trade-symbol', 'SAP');
        await page.fill('#trade-shares', '2');
        await page.fill('#trade-price', '140');
        await page.fill('#trade-date', '2024-09-02');
        await page.selectOption('#trade-account', 'Broker');
        equal((await preview()).account, 'Broker', 'account in the payload');
        await page.click('#trade-form .btn-primary');
        await eventually(async () => equal(await page.locator('#trade-feedback').textContent(), '✓ trade recorded',
          'recorded'));
        const { text } = await state.server.request('GET', '/portfolio/summary?account=Broker');
        equal(JSON.parse(text).Positions[0].Shares, 52, 'the trade is Broker\'s');
        // Back out of the way of the other tests' figures.
        const records = JSON.parse((await state.server.request('GET', '/trade/records')).text);
        equal((await state.server.request('DELETE', '/trade/' + records[records.length - 1].ID)).status, 200, 'removed');
      },
    },
    {
      name: 'console: cash entries listed by account, added, edited and removed',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Cash');
        const rows = () => tableText(page, '#cash-body');
        await eventually(async () => equal((await rows()).length, 3, 'all entries'));
        await page.selectOption('#cash-filter', 'Main');
        await eventually(async () => equal(await rows(), [['no cash entries']], 'filtered to Main'));
        await page.selectOption('#cash-filter', 'Broker');
        await eventually(async () => equal((await rows()).map((r) => r.slice(0, 5)), [
          ['2024-01-02', 'Broker', 'deposit', '10,000.00', 'EUR'],
          ['2024-06-30', 'Broker', 'interest', '12.50', 'EUR'],
          ['2024-07-01', 'Broker', 'withdrawal', '1,000.00', 'EUR'],
        ], 'Broker\'s entries by date'));

        await page.selectOption('#cash-account', 'Broker');
        await page.selectOption('#cash-type', 'fee');
        await page.fill('#cash-amount', '4.5');
        await page.fill('#cash-date', '2024-08-01');
        await page.fill('#cash-note', 'custody');
        await page.click('#cash-form .btn-primary');
        await eventually(async () => equal((await rows())[3].slice(0, 6),
          ['2024-08-01', 'Broker', 'fee', '4.50', 'EUR', 'custody'], 'added'));
        const entry = page.locator('#cash-body tr', { hasText: 'custody' });
        await entry.locator('.row-edit').click();
        const editor = page.locator('#cash-body tr.row-editor');
        await editor.locator('input[aria-label="amount"]').fill('6');
        await editor.locator('.row-save').click();
        await eventually(async () => equal((await rows())[3].slice(0, 4), ['2024-08-01', 'Broker', 'fee', '6.00'],
          'edited'));
        const { text } = await state.server.request('GET', '/portfolio/summary?account=Broker');
        equal(JSON.parse(text).Totals.AccountCosts, 6, 'the fee counts as an account cost');
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(ctx.output, 'admin-cash.png'), fullPage: true });
        const del = page.locator('#cash-body tr', { hasText: 'custody' }).locator('.row-delete');
        await del.click();
        await del.click();
        await eventually(async () => equal((await rows()).length, 3, 'removed'));
      },
    },
  ],
};
