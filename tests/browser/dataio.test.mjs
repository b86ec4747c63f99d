// The admin console's Import & Export view and the edit and delete buttons
// of the trade history, against a fresh seeded server.
import { writeFileSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { equal, eventually, ok, tableText } from './lib/check.mjs';
import { seed } from './lib/server.mjs';
import { nav, openAdmin, seededSession } from './lib/session.mjs';

function csvFile(state, name, text) {
  const file = path.join(state.files, name);
  writeFileSync(file, text);
  return file;
}

const rowText = (page, id) => page.$eval(`#history-body tr[data-id="${id}"]`,
  (tr) => Array.from(tr.cells, (td) => td.textContent.trim()));

const positionsBySymbol = async (server) =>
  Object.fromEntries((await server.list('/positions/list')).map((p) => [p.Symbol, [p.Shares, p.CostBasis]]));

export default {
  name: 'dataio',

  async setup(ctx) {
    const session = await seededSession(ctx, seed);
    return { ...session, files: mkdtempSync(path.join(os.tmpdir(), 'portfolio-import-')) };
  },

  tests: [
    {
      name: 'import preview shows errors in their cells and warnings; one button stores the rows',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Import & Export');
        ok(await page.locator('#page-import').isVisible(), 'import view shown');
        equal(await page.locator('#import-submit').isDisabled(), true, 'no file, no import');
        const before = (await state.server.list('/trade/list')).length;

        const broken = csvFile(state, 'broken.csv',
          'Date;Type;Symbol;Qty;Price;Currency;Broker\n' +
          '02.01.2024;buy;AAPL;10;1.234,50;USD;x\n' +
          '03.01.2024;buy;AAPL;0;150;USD;x\n' +
          '2024-13-01;sell;ASML;2;700;XYZ;x\n' +
          '04.01.2024;buy;NEWCO;1;10;EUR;x\n');
        await page.locator('#import-file').setInputFiles(broken);
        await eventually(async () => equal(await page.locator('#import-summary').textContent(),
          '4 rows · 3 errors · 2 warnings', 'summary'));
        equal(await page.locator('#import-name').textContent(), 'broken.csv', 'file name');
        equal((await tableText(page, '#import-preview-head'))[0], ['Row', 'Date', 'Type', 'Symbol', 'Qty', 'Price', 'Currency', 'Broker', ''], 'preview header');
        const rows = await tableText(page, '#import-preview-body');
        equal(rows.map((r) => r[0]), ['2', '3', '4', '5'], 'spreadsheet row numbers');
        equal(rows[0].slice(1, 8), ['02.01.2024', 'buy', 'AAPL', '10', '1.234,50', 'USD', 'x'], 'clean row as written');
        const errorCells = await page.$$eval('#import-preview-body td.cell-error', (tds) =>
          tds.map((td) => [td.closest('tr').cells[0].textContent, td.firstChild.textContent, td.querySelector('.cell-note').textContent]));
        equal(errorCells, [
          ['3', '0', 'shares must be a positive integer'],
          ['4', '2024-13-01', 'cannot read "2024-13-01" as a date (forms: YYYY-MM-DD, RFC 3339 date-time, DD.MM.YYYY, MM/DD/YYYY, DD/MM/YYYY)'],
          ['4', 'XYZ', 'currency with code "XYZ" not found'],
        ], 'errors in their cells');
        equal(await page.$$eval('#import-preview-body .warn-note', (els) => els.map((e) => e.textContent)),
          ['no company with symbol "NEWCO" yet: its position appears once the company exists'], 'row warning');
        equal(await page.$$eval('#import-issues li', (els) => els.map((e) => [e.className, e.textContent])),
          [['issue-warning', 'row 1: unknown column ignored: "Broker"']], 'header warning listed');
        equal(await page.locator('#import-submit').isDisabled(), true, 'errors block the import');
        const red = await page.locator('#import-preview-body td.cell-error').first().evaluate((e) => getComputedStyle(e).color);
        equal(red, 'rgb(240, 96, 96)', 'error cells in red');
        await page.setViewportSize({ width: 1280, height: 1100 });
        await page.screenshot({ path: path.join(ctx.output, 'admin-import-preview.png'), fullPage: true });
        equal((await state.server.list('/trade/list')).length, before, 'a check stores nothing');

        const fixed = csvFile(state, 'fixed.csv',
          'Date;Type;Symbol;Qty;Price;Currency\n' +
          '02.01.2024;buy;AAPL;10;1.234,50;USD\n' +
          '03.01.2024;sell;AAPL;3;150;USD\n' +
          '04.01.2024;buy;ASML;2;700;EUR\n');
        await page.locator('#import-file').setInputFiles(fixed);
        await eventually(async () => equal(await page.locator('#import-submit').textContent(), 'Import 3 rows →', 'button names the rows'));
        equal(await page.locator('#import-summary').textContent(), '3 rows · 0 errors · 0 warnings', 'clean summary');
        equal(await page.locator('#import-submit').isDisabled(), false, 'a clean file can be imported');
        const reply = page.waitForResponse((r) => r.url().endsWith('/import/trades') && r.request().method() === 'POST');
        await page.locator('#import-submit').click();
        equal((await reply).status(), 201, 'import stored');
        await eventually(async () => equal(await page.locator('#import-feedback').textContent(), '✓ 3 rows stored', 'result'));
        const trades = await state.server.list('/trade/list');
        equal(trades.length, before + 3, 'three more trades');
        equal(trades.slice(-3).map((t) => [t.Symbol, t.Type, t.Shares, t.Price]),
          [['AAPL', 0, 10, 1234.5], ['AAPL', 1, 3, 150], ['ASML', 0, 2, 700]], 'stored in file order');
        await page.screenshot({ path: path.join(ctx.output, 'admin-import-done.png'), fullPage: true });

        // A second import of the same file would store nothing, and says so.
        await page.locator('#import-file').setInputFiles(fixed);
        await eventually(async () => equal(await page.locator('#import-summary').textContent(),
          '3 rows · 0 errors · 0 warnings · 3 already stored', 'second import skips every row'));
        const ids = (await state.server.list('/trade/records')).slice(-3).map((t) => t.ID);
        equal(await page.$$eval('#import-preview-body .skip-note', (els) => els.map((e) => e.textContent)),
          ids.map((id) => `skipped: same as stored trade ${id}`), 'duplicates of stored trades');
        equal(await page.locator('#import-submit').textContent(), 'Nothing to import: every row is stored already',
          'the button counts what would be stored');
        equal(await page.locator('#import-submit').isDisabled(), true, 'nothing to store');
        await page.screenshot({ path: path.join(ctx.output, 'admin-import-again.png'), fullPage: true });
        equal((await state.server.list('/trade/list')).length, before + 3, 'figures unchanged');
      },
    },
    {
      name: 'a file with errors on every row keeps the preview to a size a browser can hold',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Import & Export');
        const file = csvFile(state, 'all-bad.csv',
          'date,type,symbol,shares,price,currency\n' + '2024-01-02,buy,AAPL,0,1,USD\n'.repeat(5000));
        await page.locator('#import-file').setInputFiles(file);
        // The server sends the first 100 errors and counts the rest.
        await eventually(async () => equal(await page.locator('#import-summary').textContent(),
          '5,000 rows · 5,000 errors · 0 warnings · preview shows 300', 'summary'), { timeout: 20000 });
        equal(await page.locator('#import-preview-body tr').count(), 300, 'rows drawn');
        const issues = await page.$$eval('#import-issues li', (els) => els.map((e) => e.textContent));
        equal(issues.length, 1, 'issues listed');
        equal(issues[0], '… and 4,900 more notes not shown', 'the rest counted');
        await page.screenshot({ path: path.join(ctx.output, 'admin-import-cut-report.png'), fullPage: true });
        equal(await page.locator('#import-submit').isDisabled(), true, 'no import');
      },
    },
    {
      name: 'export and backup links download the files',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Import & Export');
        const cases = [['#export-trades', /^trades-\d{8}\.csv$/], ['#export-dividends', /^dividends-\d{8}\.csv$/],
          ['#export-cash', /^cash-\d{8}\.csv$/], ['#backup-link', /^portfolio-\d{8}-\d{6}\.db$/]];
        for (const [selector, name] of cases) {
          const download = page.waitForEvent('download');
          await page.locator(selector).click();
          const file = await download;
          ok(name.test(file.suggestedFilename()), `${selector} file name ${file.suggestedFilename()}`);
          ok(!(await file.failure()), `${selector} downloaded`);
        }
      },
    },
    {
      name: 'history rows delete after asking once and edit in place; positions follow',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Trade History');
        const records = await state.server.list('/trade/records');
        const last = records[records.length - 1];  // the newest: shown first
        await eventually(async () => equal((await tableText(page, '#history-body')).length, records.length, 'history rows'));
        const before = await positionsBySymbol(state.server);

        let deletes = 0;
        page.on('request', (r) => { if (r.method() === 'DELETE') deletes++; });
        const first = page.locator('#history-body tr').first();
        equal(await first.getAttribute('data-id'), String(last.ID), 'newest first');
        await first.locator('.row-delete').click();
        equal(await first.locator('.row-delete').textContent(), 'delete?', 'asks once');
        equal(deletes, 0, 'nothing deleted on the first click');
        await page.screenshot({ path: path.join(ctx.output, 'admin-history-delete.png'), fullPage: true });
        await first.locator('.row-delete').click();
        await eventually(async () => equal(await page.locator('#history-feedback').textContent(), `✓ trade ${last.ID} deleted`, 'feedback'));
        equal(deletes, 1, 'one DELETE');
        await eventually(async () => equal((await tableText(page, '#history-body')).length, records.length - 1, 'row gone'));
        equal((await state.server.list('/trade/records')).map((t) => t.ID), records.slice(0, -1).map((t) => t.ID), 'trade removed');
        const after = await positionsBySymbol(state.server);
        equal(after[last.Symbol][0], before[last.Symbol][0] - last.Shares * (last.Type === 0 ? 1 : -1), 'positions rebuilt');

        // Edit the newest remaining row: 7 more shares.
        const target = records[records.length - 2];
        const row = page.locator(`#history-body tr[data-id="${target.ID}"]`);
        await row.locator('.row-edit').click();
        const editor = page.locator(`#history-body tr.row-editor[data-id="${target.ID}"]`);
        const inputs = editor.locator('input, select');
        equal(await inputs.count(), 7, 'editor fields');
        await inputs.nth(3).fill(String(target.Shares + 7));
        await page.screenshot({ path: path.join(ctx.output, 'admin-history-edit.png'), fullPage: true });
        const put = page.waitForRequest((r) => r.method() === 'PUT');
        await editor.locator('.row-save').click();
        const sent = (await put).postDataJSON();
        equal([sent.symbol, sent.shares, sent.type, sent.price, sent.currency_code, sent.date],
          [target.Symbol, target.Shares + 7, target.Type, target.Price, target.CurrencyCode, target.Date], 'PUT body');
        await eventually(async () => equal(await page.locator('#history-feedback').textContent(), `✓ trade ${target.ID} saved`, 'saved'));
        await eventually(async () => equal((await rowText(page, target.ID))[3],
          String(target.Shares + 7), 'history shows the new shares'));
        const edited = await positionsBySymbol(state.server);
        equal(edited[target.Symbol][0], after[target.Symbol][0] + 7 * (target.Type === 0 ? 1 : -1), 'positions follow the edit');
        await nav(page, 'Positions');
        await eventually(async () => {
          const shown = Object.fromEntries((await tableText(page, '#page-positions tbody[hx-get="/positions/fragment"]')).map((r) => [r[0], r[2]]));
          equal(shown[target.Symbol], edited[target.Symbol][0].toLocaleString('en-US'), 'positions view');
        });

        // A server refusal is shown and the row stays in the editor.
        await nav(page, 'Trade History');
        const again = page.locator(`#history-body tr[data-id="${target.ID}"]`);
        await again.locator('.row-edit').click();
        const editor2 = page.locator(`#history-body tr.row-editor[data-id="${target.ID}"]`);
        await editor2.locator('input, select').nth(3).fill('0');
        await editor2.locator('.row-save').click();
        await eventually(async () => equal(await page.locator('#history-feedback').textContent(),
          '✗ failed to validate trade: shares must be a positive integer', 'refusal shown'));
        ok(await editor2.isVisible(), 'editor kept');
        await editor2.locator('.row-cancel').click();
        equal((await rowText(page, target.ID))[3], String(target.Shares + 7), 'cancel restores the row');
      },
    },
  ],
};
