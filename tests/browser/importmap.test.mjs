// The import's mapping step: columns and type words assigned in the
// preview, the date-order question, saved profiles picked by their header,
// and a Latin-1 file previewed as the server reads it.
import { writeFileSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { equal, eventually, ok, tableText } from './lib/check.mjs';
import { seed } from './lib/server.mjs';
import { nav, openAdmin, seededSession } from './lib/session.mjs';

function file(state, name, content) {
  const at = path.join(state.files, name);
  writeFileSync(at, content);
  return at;
}

const GERMAN = 'Datum;Typ;Wertpapier;Anzahl;Kurs;Währung;Gebühr;Betrag\r\n' +
  '02.01.2025;Kauf;ASML;10;620,50;EUR;4,90;-6.209,90\r\n' +
  '15.03.2025;Verkauf;ASML;4;700,00;EUR;4,90;2.795,10\r\n' +
  '02.05.2025;Dividende;ASML;;;EUR;;22,00\r\n';
const GERMAN_FIELDS = { Datum: 'date', Typ: 'type', Wertpapier: 'symbol', Anzahl: 'shares', Kurs: 'price',
  'Währung': 'currency', 'Gebühr': 'fee', Betrag: 'amount' };

const summary = (page) => page.locator('#import-summary').textContent();

export default {
  name: 'importmap',

  async setup(ctx) {
    const session = await seededSession(ctx, seed);
    await session.server.post('/currency/add', { code: 'CHF', name: 'Swiss Franc' });
    return { ...session, files: mkdtempSync(path.join(os.tmpdir(), 'portfolio-importmap-')) };
  },

  tests: [
    {
      name: 'columns and type words are assigned in the preview, then kept as a profile the next file finds',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Import & Export');
        await page.setViewportSize({ width: 1280, height: 1000 });
        const german = file(state, 'hausbank.csv', GERMAN);
        await page.locator('#import-file').setInputFiles(german);
        await eventually(async () => equal(await summary(page), '3 rows · 3 errors · 1 warning', 'nothing read yet'));
        for (const [header, field] of Object.entries(GERMAN_FIELDS)) {
          const select = page.locator(`select.import-map[data-header="${header}"]`);
          await select.selectOption(field);
          await eventually(async () => equal(await page.locator(`select.import-map[data-header="${header}"]`).inputValue(),
            field, `${header} read as ${field} after the check`));
        }
        await eventually(async () => equal(await page.locator('#import-types select').count(), 3, 'three unknown words'));
        equal(await page.$$eval('#import-types label', (ls) => ls.map((l) => l.firstChild.textContent.trim())),
          ['Kauf', 'Verkauf', 'Dividende'], 'the words in file order');
        await page.screenshot({ path: path.join(ctx.output, 'admin-import-mapping.png'), fullPage: true });
        for (const [word, type] of [['Kauf', 'buy'], ['Verkauf', 'sell'], ['Dividende', 'dividend']]) {
          await page.locator(`#import-types select[data-word="${word}"]`).selectOption(type);
          await eventually(async () => ok(!(await page.locator(`#import-types select[data-word="${word}"]`).count()),
            `${word} known after the check`));
        }
        await eventually(async () => equal(await page.locator('#import-submit').textContent(), 'Import 3 rows →', 'clean'));
        equal(await summary(page), '3 rows · 0 errors · 0 warnings', 'no notes left');
        const before = (await state.server.list('/trade/list')).length;
        await page.locator('#import-submit').click();
        await eventually(async () => equal(await page.locator('#import-feedback').textContent(), '✓ 3 rows stored', 'stored'));
        equal((await state.server.list('/trade/list')).length, before + 2, 'two trades, and one dividend');

        ok(await page.locator('#import-save').isVisible(), 'offers to keep the mapping');
        await page.locator('#import-profile-name').fill('Hausbank');
        await page.locator('#import-save-profile').click();
        await eventually(async () => equal(await page.locator('#import-save-feedback').textContent(),
          '✓ profile “Hausbank” saved', 'saved'));
        const profiles = await state.server.list('/import/profiles');
        equal(profiles.map((p) => [p.Name, p.Header.length, p.Mapping.types.Kauf, p.Mapping.columns.Kurs]),
          [['Hausbank', 8, 'buy', undefined]], 'profile stored with its header');
        equal(profiles[0].Mapping.columns.price, 'Kurs', 'fields to headers');

        // The same layout again: the profile is picked and every row is already stored.
        const again = file(state, 'hausbank-2.csv', GERMAN);
        await page.locator('#import-file').setInputFiles(again);
        await eventually(async () => equal(await page.locator('#import-profile-note').textContent(),
          'read with the saved profile “Hausbank”', 'profile picked by its header'));
        await eventually(async () => equal(await summary(page), '3 rows · 0 errors · 0 warnings · 3 already stored', 'checked with it'));
        equal(await page.locator('#import-submit').textContent(), 'Nothing to import: every row is stored already', 'nothing doubled');
        await page.screenshot({ path: path.join(ctx.output, 'admin-import-profile.png'), fullPage: true });
      },
    },
    {
      name: 'dates that could be either way round become a question',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Import & Export');
        const ambiguous = file(state, 'dates.csv', 'date,type,symbol,shares,price,currency\n' +
          '01/02/2025,buy,AAPL,1,100,USD\n03/04/2025,buy,AAPL,1,101,USD\n');
        await page.locator('#import-file').setInputFiles(ambiguous);
        await eventually(async () => ok(await page.locator('#import-date-question').isVisible(), 'question asked'));
        equal(await summary(page), '2 rows · 1 error · 0 warnings', 'one error for the file');
        await page.screenshot({ path: path.join(ctx.output, 'admin-import-dates.png'), fullPage: true });
        await page.locator('#import-date-question button[data-order="DMY"]').click();
        await eventually(async () => equal(await summary(page), '2 rows · 0 errors · 0 warnings', 'read day first'));
        ok(!(await page.locator('#import-date-question').isVisible()), 'question answered');
        equal(await page.locator('#import-submit').textContent(), 'Import 2 rows →', 'ready');
      },
    },
    {
      name: 'a Latin-1 file is previewed as the server reads it',
      async run(state, ctx) {
        const { page } = await openAdmin(ctx, state);
        await nav(page, 'Import & Export');
        const latin1 = file(state, 'latin1.csv', Buffer.from(
          'date;type;symbol;Name;shares;price;currency\r\n2025-02-03;buy;AAPL;Nestl\xe9 SA;5;95,10;CHF\r\n', 'latin1'));
        await page.locator('#import-file').setInputFiles(latin1);
        await eventually(async () => equal((await tableText(page, '#import-preview-body'))[0][4], 'Nestlé SA', 'name read right'));
        equal((await tableText(page, '#import-preview-head'))[0].slice(0, 5), ['Row', 'date', 'type', 'symbol', 'Name'], 'header');
        const notes = await page.$$eval('#import-preview-body .row-notes', (tds) => tds.map((td) => {
          const r = td.getBoundingClientRect();
          return r.right <= window.innerWidth && r.left >= 0;
        }));
        equal(notes, [true], 'row notes on screen');
        await page.screenshot({ path: path.join(ctx.output, 'admin-import-latin1.png'), fullPage: true });
      },
    },
  ],
};
