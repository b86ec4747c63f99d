// The Trade History view: every trade, newest first, each one editable and
// removable in its row.
import {
    $, accountCells, accountEditor, accountNames, cell, dayToDateTime, editDeleteCell, editorInput, fillAccountSelect,
    getList, intOrZero, loadTable, money, numOrZero, onActions, onDataChange, onView, openEditor, quantity, readShares,
    recordsByAccount, refreshData, row, sendRowChange, showAccountColumn,
} from './admin-core.js';

const TYPE_BADGES = {
    0: ['BUY', 'badge-buy'],
    1: ['SELL', 'badge-sell'],
    2: ['DIVIDEND', 'badge-div'],
};

// The accounts as the last load found them: every name, and each trade's
// account by id while there is more than one account (else null).
let accounts = { names: [], owners: null };

// History, newest first: the records come in id order, of the account
// chosen above the list or of all. Each split stands above the first trade
// dated before it; of one account's trades, only the splits of its symbols.
export async function loadHistory() {
    const names = await accountNames();
    fillAccountSelect($('history-filter'), names, 'all accounts');
    const filtered = $('history-filter').value !== '';
    return loadTable('history', 'history-body', names.length > 1 ? 10 : 9, 'no trades',
        () => Promise.all([recordsByAccount('/trade/records', 'history-filter', 'Trades', names),
            getList('/split/list').catch(() => [])]),
        ([[trades, owners], splits]) => {
            accounts = { names, owners };
            showAccountColumn('page-history', owners);
            const symbols = new Set(trades.map((t) => t.Symbol));
            const rows = trades.slice().reverse().map((t) => [String(t.Date || ''), historyRow(t)]);
            for (const s of splits) {
                if (filtered && !symbols.has(s.Symbol)) continue;
                const at = rows.findIndex(([date]) => Date.parse(date) < Date.parse(s.Date));
                rows.splice(at < 0 ? rows.length : at, 0, [s.Date, splitRow(s)]);
            }
            return rows.map(([, tr]) => tr);
        });
}

// A split: its ratio in the shares column; the Splits view removes it.
function splitRow(s) {
    const tr = row([
        cell(String(s.Date || '').slice(0, 10), 'td-muted'),
        cell(s.Symbol, 'td-sym'),
        ...(accounts.owners === null ? [] : [cell('')]),
        badgeCell('SPLIT', 'badge-split'),
        cell(s.From + ' → ' + s.To),
        cell('—', 'td-muted'),
        cell('', 'td-muted'),
        cell('', 'td-muted'),
        cell('', 'td-muted'),
        cell(''),
    ]);
    tr.className = 'split-row';
    return tr;
}

// What the trade moved: a buy costs its fee on top, a sale brings it in less
// the fee; a dividend has none.
function totalWithFee(t) {
    const gross = Number(t.Shares) * Number(t.Price);
    const fee = Number(t.Fee) || 0;
    return t.Type === 1 ? gross - fee : gross + fee;
}

function badgeCell(label, badgeClass) {
    const badge = document.createElement('span');
    badge.className = 'badge ' + badgeClass;
    badge.textContent = label;
    const td = document.createElement('td');
    td.appendChild(badge);
    return td;
}

function historyRow(t) {
    const tr = row([
        cell(String(t.Date || '').slice(0, 10), 'td-muted'),
        cell(t.Symbol, 'td-sym'),
        ...accountCells(accounts.owners, t.ID),
        badgeCell(...(TYPE_BADGES[t.Type] || ['SELL', 'badge-sell'])),
        cell(quantity(t.Shares)),
        cell(Number(t.Price).toFixed(2)),
        cell(t.CurrencyCode, 'td-muted'),
        cell(money(Number(t.Fee) || 0), 'td-muted'),
        cell(money(totalWithFee(t))),
        editDeleteCell((tr) => editTrade(t, tr), 'click again to delete trade ' + t.ID, (b) => deleteTrade(t, b)),
    ]);
    tr.dataset.id = String(t.ID);
    return tr;
}

function deleteTrade(t, button) {
    return sendRowChange(button, 'DELETE', '/trade/' + t.ID, undefined, 'history-feedback',
        'trade ' + t.ID + ' deleted', refreshData);
}

// Replaces the row with inputs; Save sends PUT /trade/{id} with the body
// of the trade form.
function editTrade(t, tr) {
    const [dateTd, date] = editorInput('date', String(t.Date || '').slice(0, 10));
    const [symTd, symbol] = editorInput('text', t.Symbol, { size: 8 });
    const [accountTd, account] = accountEditor(accounts.owners, t.ID, accounts.names);
    const [typeTd, type] = editorInput('select');
    for (const [v, text] of [['0', 'BUY'], ['1', 'SELL']]) type.add(new Option(text, v));
    type.value = String(t.Type);
    const [sharesTd, shares] = editorInput('number', t.Shares, { min: 0, step: 'any' });
    const [priceTd, price] = editorInput('number', t.Price, { min: 0, step: 'any' });
    const [codeTd, code] = editorInput('text', t.CurrencyCode, { size: 4 });
    // The fee takes the fee column while editing; the total's stays empty.
    const [feeTd, fee] = editorInput('number', t.Fee || 0, { min: 0, step: 'any', title: 'fee', 'aria-label': 'fee' });
    const feeLabel = document.createElement('span');
    feeLabel.className = 'editor-label';
    feeLabel.textContent = 'fee';
    feeTd.prepend(feeLabel);
    openEditor(tr, t.ID, [dateTd, symTd, ...accountTd, typeTd, sharesTd, priceTd, codeTd, feeTd, cell('')], async (save) => {
        // Editing keeps the stored time of day when the day is unchanged.
        const day = date.value;
        const when = day === String(t.Date).slice(0, 10) ? t.Date : dayToDateTime(day);
        const payload = {
            symbol: symbol.value.trim().toUpperCase(),
            shares: readShares(shares.value).value ?? 0,
            product: t.Product,
            type: intOrZero(type.value),
            price: numOrZero(price.value),
            currency_code: code.value.trim().toUpperCase(),
            date: when,
            fee: numOrZero(fee.value),
        };
        if (account && account.value) payload.account = account.value;
        await sendRowChange(save, 'PUT', '/trade/' + t.ID, payload, 'history-feedback',
            'trade ' + t.ID + ' saved', refreshData);
    }, () => historyRow(t), symbol);
}

onActions({ 'filter-history': loadHistory });
onView('history', loadHistory);
onDataChange(loadHistory);
