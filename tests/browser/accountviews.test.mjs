// The account filter of the dashboard and the console's lists, and the
// account choices of the console's dividend and import forms.
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, ok, tableText } from './lib/check.mjs';
import { Server } from './lib/server.mjs';
import { loginState, nav, openAdmin } from './lib/session.mjs';

const PHONE = { width: 390, height: 844 };

// The sections of the dashboard that show the portfolio, by the path they ask.
const SECTIONS = ['/summary/fragment', '/positions/fragment', '/valuation/fragment', '/accounts/fragment',
  '/performance/fragment', '/allocation/fragment', '/dividend/calendar/fragment', '/trade/fragment', '/trade/count'];

// Base EUR. "Broker" (cash tracked) holds 50 SAP and a SAP dividend; "Main"
// holds 7 BMW, a BMW dividend and a BMW split.
async function seed(server) {
  await server.post('/currency/add', { code: 'EUR', name: 'Euro' });
  for (const symbol of ['SAP', 'BMW']) {
    await server.post('/company/add', { symbol, shares_outstanding: 1000, price: 0, currency_code: 'EUR' });
  }
  await server.post('/account/add', { name: 'Broker', currency: 'EUR', cash: true });
  await server.post('/cash/add', { account: 'Broker', type: 'deposit', amount: 10000, date: '2024-01-02T09:00:00Z' });
  const trade = (symbol, shares, price, date, extra = {}) => server.post('/trade/add', {
    symbol, shares, price, date, product: 0, type: 0, currency_code: 'EUR', ...extra,
  });
  await trade('SAP', 50, 120, '2024-01-03T10:00:00Z', { fee: 5, account: 'Broker' });
  await trade('BMW', 7, 90, '2024-02-05T10:00:00Z');
  await trade('SAP', 1, 130, '2024-05-15T00:00:00Z', {
    type: 2, tax_amount: 20, net_value: 110, payment_date: '2024-05-15T00:00:00Z', account: 'Broker',
  });
  await trade('BMW', 1, 40, '2024-06-10T00:00:00Z', {
    type: 2, tax_amount: 0, net_value: 40, payment_date: '2024-06-10T00:00:00Z',
  });
  await server.post('/split/add', { symbol: 'BMW', date: '2024-03-01T00:00:00Z', from: 1, to: 2 });
  await server.post('/price/add', { symbol: 'SAP', price: 150, date: '2024-12-31T00:00:00Z' });
  await server.post('/price/add', { symbol: 'BMW', price: 100, date: '2024-12-31T00:00:00Z' });
}

// The requests of the dashboard's sections, with the bodies they got.
function recordSections(page) {
  const seen = [];
  page.on('response', async (res) => {
    const url = new URL(res.url());
    if (!SECTIONS.includes(url.pathname)) return;
    seen.push({ path: url.pathname, search: url.search, accounts: url.searchParams.getAll('account'),
      status: res.status(), body: await res.text().catch(() => null) });
  });
  return seen;
}

// The text a section shows, and the text of a fragment as the server
// sends it, both with the spaces folded.
async function sectionText(page, selector) {
  return page.locator(selector).evaluate((el) => el.textContent.replace(/\s+/g, ' ').trim());
}

async function fragmentText(page, path) {
  return page.evaluate(async (p) => {
    const t = document.createElement('template');
    t.innerHTML = await (await fetch(p)).text();
    return t.content.textContent.replace(/\s+/g, ' ').trim();
  }, path);
}

const positions = async (page) => (await tableText(page, 'tbody[hx-get="/positions/fragment"]')).map((r) => r[0]);
const pressed = (page) => page.$$eval('.account-filter .filter-btn[aria-pressed="true"]',
  (els) => els.map((b) => b.textContent));

// Opens the editor of the row `selector`; again when a list loaded anew
// (the console reloads its lists as the data changes) took it away.
async function openEditorOf(page, selector, field) {
  await eventually(async () => {
    if (await field.count() === 0) await page.locator(selector + ' .row-edit').click({ timeout: 2000 });
    await field.waitFor({ timeout: 1000 });
  });
}

// Every section loaded: the positions are drawn and the charts are there.
async function loaded(page, symbols) {
  await eventually(async () => equal(await positions(page), symbols, 'positions'));
  await page.locator('.performance .range-btn').first().waitFor();
  await page.locator('.accounts .accounts-table').waitFor();
}

export default {
  name: 'accountviews',

  async setup(ctx) {
    const server = await new Server(ctx.binary, { BASE_CURRENCY: 'EUR' }).start();
    ctx.servers.push(server);
    let seedFailure = null;
    try {
      await seed(server);
    } catch (err) {
      seedFailure = err.message;
    }
    const login = await loginState(ctx, server);
    return { server, login, seedFailure };
  },

  tests: [
    {
      name: 'dashboard: with no account chosen every section asks and shows what it did before',
      async run({ server, seedFailure }, ctx) {
        equal(seedFailure, null, 'seeding');
        // The returns run to the current second: a load that straddles one
        // differs from the route asked after it, so a second load decides.
        let page;
        for (let attempt = 1; ; attempt++) {
          ({ page } = await openPage(ctx.browser));
          const seen = recordSections(page);
          await page.goto(server.pageBase + '/');
          await loaded(page, ['BMW', 'SAP']);
          await page.locator('.trades-toggle').click();
          await eventually(async () => ok(seen.some((s) => s.path === '/trade/fragment') &&
            seen.some((s) => s.path === '/trade/count'), 'the trades asked for'));
          await eventually(async () => ok(seen.every((s) => s.body !== null), 'every reply read'));
          equal([...new Set(seen.map((s) => s.path))].sort(), [...SECTIONS].sort(), 'every section asked');
          const differ = [];
          for (const s of seen) {
            equal([s.search, s.status], [s.path === '/performance/fragment' ? '?range=all' : '', 200],
              `${s.path} asked as the design's page asks it`);
            const plain = await server.request('GET', s.path + s.search);
            if (s.body !== plain.text) differ.push([s.path, s.body, plain.text]);
          }
          if (differ.length === 0) break;
          if (attempt === 3) equal(differ[0][1], differ[0][2], `${differ[0][0]}: the plain route's reply, byte for byte`);
          await page.context().close();
        }
        equal(await page.locator('.account-filter').isVisible(), true, 'the filter shows with two accounts');
        equal(await page.$$eval('.account-filter .filter-btn', (els) => els.map((b) => b.textContent)),
          ['all', 'Broker', 'Main'], 'one button per account');
        equal(await pressed(page), ['all'], 'all accounts shown');
      },
    },
    {
      name: 'dashboard: the accounts chosen go with every section, stay in the address and can be cleared',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser);
        await page.goto(server.pageBase + '/');
        await loaded(page, ['BMW', 'SAP']);
        await page.locator('.trades-toggle').click();
        await page.locator('#tradesBody tr:not(.state-row)').first().waitFor();
        await eventually(async () => equal(await page.locator('.trades-count').textContent(), '2 trades', 'count'));
        const seen = recordSections(page);

        await page.locator('.account-filter .filter-btn', { hasText: 'Broker' }).click();
        await loaded(page, ['SAP']);
        equal(await pressed(page), ['Broker'], 'Broker pressed');
        equal(new URL(page.url()).search, '?account=Broker', 'the address keeps the choice');
        await eventually(async () => equal([...new Set(seen.map((s) => s.path))].sort(), [...SECTIONS].sort(),
          'every section asked again'));
        equal(seen.filter((s) => s.accounts.join() !== 'Broker').map((s) => s.path), [], 'each for Broker');
        // Each section shows the server's fragment for Broker.
        await eventually(async () => {
          for (const [selector, route] of [['.cards', '/summary/fragment'], ['.valuation', '/valuation/fragment'],
            ['.accounts', '/accounts/fragment'], ['.income', '/dividend/calendar/fragment'],
            ['#tradesBody', '/trade/fragment'], ['.trades-count', '/trade/count']]) {
            equal(await sectionText(page, selector), await fragmentText(page, route + '?account=Broker'), selector);
          }
        });
        equal(await tableText(page, '.accounts-table tbody'),
          [['Broker EUR', '4105.00 EUR', '4105.00', '7500.00', '11605.00']], 'only Broker\'s row');
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(ctx.output, 'accountviews-dashboard.png') });

        // Controls inside the sections keep the choice.
        seen.length = 0;
        await page.locator('.performance .range-btn', { hasText: '1Y' }).click();
        await page.locator('.alloc-switch .range-btn', { hasText: 'currency' }).click();
        await eventually(async () => equal(seen.map((s) => [s.path, s.accounts]).sort(), [
          ['/allocation/fragment', ['Broker']], ['/performance/fragment', ['Broker']]], 'range and view for Broker'));
        await page.waitForLoadState('networkidle');

        seen.length = 0;
        await page.locator('.account-filter .filter-btn', { hasText: 'Main' }).click();
        await loaded(page, ['BMW', 'SAP']);
        equal(await pressed(page), ['Broker', 'Main'], 'both pressed');
        equal(new URL(page.url()).search, '?account=Broker&account=Main', 'both in the address');
        await eventually(async () => equal(seen.length, SECTIONS.length, 'every section asked'));
        ok(seen.every((s) => s.accounts.join() === 'Broker,Main'), 'each for both');
        // The range and the view chosen stay.
        equal(seen.filter((s) => s.search.includes('range=1Y') || s.search.includes('by=currency'))
          .map((s) => s.path).sort(), ['/allocation/fragment', '/performance/fragment'], 'range and view kept');

        await page.locator('.account-filter .filter-btn', { hasText: 'Broker' }).click();
        await loaded(page, ['BMW']);
        equal(await pressed(page), ['Main'], 'pressing again leaves it out');

        await page.reload();
        await loaded(page, ['BMW']);
        equal(await pressed(page), ['Main'], 'a reload shows the same account');

        seen.length = 0;
        await page.locator('.account-filter .account-all').click();
        await loaded(page, ['BMW', 'SAP']);
        equal(await pressed(page), ['all'], 'all again');
        equal(new URL(page.url()).search, '', 'the address is plain again');
        await eventually(async () => ok(seen.length >= SECTIONS.length - 2, 'the sections asked again'));
        ok(seen.every((s) => s.accounts.length === 0), 'without an account');
      },
    },
    {
      name: 'dashboard on a phone: the filter wraps within the screen',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser, { viewport: PHONE });
        await page.goto(server.pageBase + '/?account=Broker');
        await loaded(page, ['SAP']);
        equal(await page.evaluate(() => document.documentElement.scrollWidth), PHONE.width, 'no wider than the screen');
        const box = await page.locator('.account-filter').boundingBox();
        ok(box.x >= 0 && box.x + box.width <= PHONE.width, `the filter within the screen: ${JSON.stringify(box)}`);
        await page.screenshot({ path: path.join(ctx.output, 'accountviews-dashboard-phone.png') });
      },
    },
    {
      name: 'dashboard: an unknown account in the address is named and the others shown',
      async run({ server }, ctx) {
        const cases = [
          // address, what the filter says, pressed, positions, address after
          ['/?account=Nope', 'account "Nope" not found', ['all'], ['BMW', 'SAP'], ''],
          ['/?account=Nope&account=Broker', 'account "Nope" not found', ['Broker'], ['SAP'], '?account=Broker'],
        ];
        for (const [address, note, chosen, symbols, after] of cases) {
          const { page, context } = await openPage(ctx.browser);
          await page.goto(server.pageBase + address);
          await loaded(page, symbols);
          equal(await page.locator('.account-filter-note').textContent(), note, `${address}: the note`);
          equal(await pressed(page), chosen, `${address}: pressed`);
          equal(new URL(page.url()).search, after, `${address}: the address`);
          if (chosen[0] === 'Broker') {
            await page.mouse.move(0, 0);
            await page.locator('.account-filter').screenshot({ path: path.join(ctx.output, 'accountviews-unknown.png') });
          }
          await context.close();
        }
        const direct = await server.request('GET', '/positions/fragment?account=Nope');
        equal([direct.status, direct.text], [400, 'account "Nope" not found\n'], 'the route says why');
      },
    },
    {
      name: 'console: trade history filtered by account, each row with its account, moved between accounts',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Trade History');
        const rows = () => tableText(page, '#history-body');
        const brief = async () => (await rows()).map((r) => r.slice(0, 4));
        await eventually(async () => equal(await brief(), [
          ['2024-03-01', 'BMW', '', 'SPLIT'],
          ['2024-02-05', 'BMW', 'Main', 'BUY'],
          ['2024-01-03', 'SAP', 'Broker', 'BUY'],
        ], 'every trade with its account'));
        equal(await page.locator('#page-history th.account-col').isVisible(), true, 'the account column');
        await page.selectOption('#history-filter', 'Broker');
        await eventually(async () => equal(await brief(), [['2024-01-03', 'SAP', 'Broker', 'BUY']],
          'Broker\'s trades, without the split of a symbol it does not hold'));
        await page.selectOption('#history-filter', 'Main');
        await eventually(async () => equal(await brief(), [
          ['2024-03-01', 'BMW', '', 'SPLIT'], ['2024-02-05', 'BMW', 'Main', 'BUY']], 'Main\'s trades and split'));
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(ctx.output, 'accountviews-history.png'), fullPage: true });

        // Moved to Broker, it leaves Main's list; moved back, it returns.
        const bmw = (await state.server.list('/trade/records?account=Main'))[0];
        const move = async (from, to) => {
          await page.selectOption('#history-filter', from);
          const account = page.locator('#history-body tr.row-editor select[aria-label="account"]');
          await openEditorOf(page, `#history-body tr[data-id="${bmw.ID}"]`, account);
          equal(await account.inputValue(), from, 'the editor offers the trade\'s own account');
          await account.selectOption(to);
          // The PUT's own answer: the feedback of the move before may still show.
          const put = page.waitForResponse((r) => r.request().method() === 'PUT' && r.url().includes('/trade/'));
          await page.locator('#history-body tr.row-editor .row-save').click();
          equal((await put).status(), 200, 'PUT answered');
          await eventually(async () => equal(await page.locator('#history-feedback').textContent(),
            `✓ trade ${bmw.ID} saved`, 'saved'));
          await eventually(async () => equal(await page.locator(`#history-body tr[data-id="${bmw.ID}"]`).count(), 0,
            'gone from the list of ' + from));
          const owners = JSON.parse((await state.server.request('GET', '/account/records')).text);
          equal(owners.Trades.find((t) => t.ID === bmw.ID).Account, to, 'stored under ' + to);
        };
        await move('Main', 'Broker');
        const moved = (await state.server.list('/trade/records')).find((t) => t.ID === bmw.ID);
        equal([moved.Shares, moved.Price, moved.Date], [bmw.Shares, bmw.Price, bmw.Date], 'nothing else changed');
        await move('Broker', 'Main');
      },
    },
    {
      name: 'console history on a phone: filter and account column fit',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state, { viewport: PHONE });
        await page.locator('#menu-toggle').click();
        await nav(page, 'Trade History');
        await eventually(async () => equal((await tableText(page, '#history-body')).length, 3, 'rows'));
        equal(await page.evaluate(() => document.documentElement.scrollWidth), PHONE.width, 'no wider than the screen');
        ok(await page.locator('#history-filter').isVisible(), 'the filter shows');
        await page.screenshot({ path: path.join(ctx.output, 'accountviews-history-phone.png') });
      },
    },
    {
      name: 'console: dividends filtered by account, each row with its account, moved between accounts',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Dividends');
        const brief = async () => (await tableText(page, '#dividends-body')).map((r) => r.slice(0, 3));
        await eventually(async () => equal(await brief(), [
          ['2024-05-15', 'SAP', 'Broker'], ['2024-06-10', 'BMW', 'Main']], 'every dividend with its account'));
        equal(await page.locator('#page-dividends th.account-col').isVisible(), true, 'the account column');
        await page.selectOption('#dividends-filter', 'Main');
        await eventually(async () => equal(await brief(), [['2024-06-10', 'BMW', 'Main']], 'Main\'s dividends'));
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(ctx.output, 'accountviews-dividends.png'), fullPage: true });

        const bmw = (await state.server.list('/dividend/records?account=Main'))[0];
        const move = async (to) => {
          const account = page.locator('#dividends-body tr.row-editor select[aria-label="account"]');
          await openEditorOf(page, `#dividends-body tr[data-id="${bmw.ID}"]`, account);
          await account.selectOption(to);
          // The PUT's own answer: the feedback of the move before may still show.
          const put = page.waitForResponse((r) => r.request().method() === 'PUT' && r.url().includes('/dividend/'));
          await page.locator('#dividends-body tr.row-editor .row-save').click();
          equal((await put).status(), 200, 'PUT answered');
          await eventually(async () => equal(await page.locator('#dividends-feedback').textContent(),
            `✓ dividend ${bmw.ID} saved`, 'saved'));
          const owners = JSON.parse((await state.server.request('GET', '/account/records')).text);
          equal(owners.Dividends.find((d) => d.ID === bmw.ID).Account, to, 'stored under ' + to);
        };
        await move('Broker');
        await eventually(async () => equal(await brief(), [['no dividends']], 'gone from Main\'s list'));
        const summary = JSON.parse((await state.server.request('GET', '/portfolio/summary?account=Broker')).text);
        equal(summary.Accounts[0].Cash, { EUR: 10000 - 6005 + 110 + 40 }, 'Broker\'s cash counts the dividend');
        await page.selectOption('#dividends-filter', '');
        await eventually(async () => equal(await brief(), [
          ['2024-05-15', 'SAP', 'Broker'], ['2024-06-10', 'BMW', 'Broker']], 'all accounts'));
        await move('Main');
      },
    },
    {
      name: 'console: a dividend from the trade form is filed under the account chosen',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Add Trade');
        await page.locator('#trade-account option', { hasText: 'Broker' }).waitFor({ state: 'attached' });
        await page.locator('.type-btn', { hasText: 'DIVIDEND' }).click();
        await page.fill('#trade-symbol', 'SAP');
        await page.fill('#trade-shares', '50');
        await page.fill('#trade-price', '0.5');
        await page.selectOption('#trade-currency', 'EUR');
        await page.fill('#div-net', '25');
        await page.fill('#div-payment-date', '2024-11-04');
        await page.selectOption('#trade-account', 'Broker');
        equal(JSON.parse(await page.locator('#trade-preview').textContent()).account, 'Broker', 'in the payload');
        await page.click('#trade-form .btn-primary');
        await eventually(async () => equal(await page.locator('#trade-feedback').textContent(), '✓ trade recorded',
          'recorded'));
        const owners = JSON.parse((await state.server.request('GET', '/account/records')).text);
        const added = owners.Dividends.at(-1);
        equal(added.Account, 'Broker', 'the dividend is Broker\'s');
        equal((await state.server.list('/dividend/records?account=Broker')).map((d) => d.NetValue), [110, 25],
          'listed under Broker');
        equal((await state.server.request('DELETE', '/dividend/' + added.ID)).status, 200, 'removed again');
      },
    },
    {
      name: 'console: the import files its rows under the account chosen; the exports take one',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Import & Export');
        await page.locator('#import-account option', { hasText: 'Broker' }).waitFor({ state: 'attached' });
        equal(await page.$$eval('#import-account option', (els) => els.map((o) => [o.value, o.textContent])),
          [['', 'as in the file'], ['Broker', 'Broker'], ['Main', 'Main']], 'the choices');
        const checks = [];
        page.on('request', (r) => { if (r.url().includes('/import/trades')) checks.push(new URL(r.url()).search); });
        await page.locator('#import-file').setInputFiles({
          name: 'one.csv', mimeType: 'text/csv',
          buffer: Buffer.from('Date,Type,Symbol,Qty,Price,Currency\n2024-04-02,buy,SAP,3,125,EUR\n'),
        });
        await eventually(async () => equal(await page.locator('#import-summary').textContent(),
          '1 row · 0 errors · 0 warnings', 'checked'));
        await page.selectOption('#import-account', 'Broker');
        await eventually(async () => equal(checks, ['?dry_run=1', '?account=Broker&dry_run=1'],
          'checked again for the account chosen'));
        await page.mouse.move(0, 0);
        await page.screenshot({ path: path.join(ctx.output, 'accountviews-import.png'), fullPage: true });
        await page.locator('#import-submit').click();
        await eventually(async () => ok(checks.includes('?account=Broker'), `imported for Broker: ${checks}`));
        await eventually(async () => equal((await state.server.list('/trade/records?account=Broker'))
          .map((t) => [t.Symbol, t.Shares]), [['SAP', 50], ['SAP', 3]], 'the row is Broker\'s'));

        await page.selectOption('#export-account', 'Main');
        equal(await page.$$eval('.export-links a[id^="export-"]', (els) => els.map((a) => a.getAttribute('href'))),
          ['/export/trades.csv?account=Main', '/export/dividends.csv?account=Main', '/export/cash.csv?account=Main'],
          'the exports of Main');
        const download = page.waitForEvent('download');
        await page.locator('#export-trades').click();
        const file = await download;
        const text = await (await import('node:fs/promises')).readFile(await file.path(), 'utf8');
        equal(text.trim().split('\n').slice(1).map((l) => l.split(',')[2]), ['BMW'], 'Main\'s trades only');
        await page.selectOption('#export-account', '');
        equal(await page.locator('#export-trades').getAttribute('href'), '/export/trades.csv', 'all accounts again');

        const added = (await state.server.list('/trade/records')).at(-1);
        equal((await state.server.request('DELETE', '/trade/' + added.ID)).status, 200, 'removed again');
      },
    },
  ],
};
