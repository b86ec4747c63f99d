// The dashboard's accounts section: net worth, cash and the table of
// accounts, checked against GET /portfolio/summary of the same server.
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, tableText } from './lib/check.mjs';
import { Server } from './lib/server.mjs';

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
    return { server, seedFailure };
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
  ],
};
