// The Dividends view: every recorded dividend by payment date, each one
// editable and removable in its row.
import {
    $, accountCells, accountEditor, accountNames, cell, dayToDateTime, editDeleteCell, editorInput, figure,
    fillAccountSelect, loadTable, numOrZero, onActions, onView, openEditor, recordsByAccount, refreshData, row,
    sendRowChange, showAccountColumn, showFeedback, todayUTC,
} from './admin-core.js';
import { loadCharts } from './admin-overview.js';
import { showYearTotals } from './admin-totals.js';
import { loadValuation } from './admin-valuation.js';

// The accounts as the last load found them, as in the trade history.
let accounts = { names: [], owners: null };

// Dividends by payment date (the records come in id order), of the account
// chosen above the list or of all; each row can be edited or deleted.
async function loadDividends() {
    const paid = (d) => Date.parse(d.PaymentDate);
    const names = await accountNames();
    fillAccountSelect($('dividends-filter'), names, 'all accounts');
    return loadTable('dividends', 'dividends-body', names.length > 1 ? 8 : 7, 'no dividends',
        () => recordsByAccount('/dividend/records', 'dividends-filter', 'Dividends', names),
        ([dividends, owners]) => {
            accounts = { names, owners };
            showAccountColumn('page-dividends', owners);
            showYearTotals('dividends-years', dividends, (d) => d.PaymentDate, (d) => d.CurrencyCode,
                [['gross', (d) => d.Value], ['tax', (d) => d.TaxAmount], ['net', (d) => d.NetValue]]);
            return dividends.slice().sort((a, b) => paid(a) - paid(b)).map(dividendRow);
        });
}

function dividendRow(d) {
    const actions = editDeleteCell((tr) => editDividend(d, tr),
        'click again to delete dividend ' + d.ID, (b) => deleteDividend(d, b));
    const tr = row([
        cell(String(d.PaymentDate).slice(0, 10), 'td-muted'),
        cell(d.Symbol, 'td-sym'),
        ...accountCells(accounts.owners, d.ID),
        cell(d.CurrencyCode, 'td-muted'),
        cell(figure(d.Value)),
        cell(figure(d.TaxAmount)),
        cell(figure(d.NetValue)),
        actions,
    ]);
    tr.dataset.id = String(d.ID);
    return tr;
}

// A dividend shows in this list, the valuation and the performance chart.
function refreshDividendData() {
    refreshData();
    loadDividends();
    loadValuation();
    loadCharts();
}

function deleteDividend(d, button) {
    return sendRowChange(button, 'DELETE', '/dividend/' + d.ID, undefined, 'dividends-feedback',
        'dividend ' + d.ID + ' deleted', refreshDividendData);
}

// Replaces the row with inputs; Save sends PUT /dividend/{id} with the body
// the trade form sends for a dividend: the value goes in price, and the
// shares and trade date, which a dividend does not keep, only have to pass
// the trade checks.
function editDividend(d, tr) {
    const stored = String(d.PaymentDate || '').slice(0, 10);
    const [dateTd, date] = editorInput('date', stored);
    const [symTd, symbol] = editorInput('text', d.Symbol, { size: 8 });
    const [accountTd, account] = accountEditor(accounts.owners, d.ID, accounts.names);
    const [codeTd, code] = editorInput('text', d.CurrencyCode, { size: 4 });
    const [valueTd, gross] = editorInput('number', d.Value, { min: 0, step: 'any', 'aria-label': 'value' });
    const [taxTd, tax] = editorInput('number', d.TaxAmount, { min: 0, step: 'any', 'aria-label': 'tax' });
    const [netTd, net] = editorInput('number', d.NetValue, { step: 'any', 'aria-label': 'net' });
    // Net follows value less tax until it is typed in itself.
    let netTyped = false;
    net.addEventListener('input', () => { netTyped = true; });
    const follow = () => {
        if (netTyped) return;
        net.value = String(Math.round((numOrZero(gross.value) - numOrZero(tax.value)) * 1e6) / 1e6);
    };
    gross.addEventListener('input', follow);
    tax.addEventListener('input', follow);
    openEditor(tr, d.ID, [dateTd, symTd, ...accountTd, codeTd, valueTd, taxTd, netTd], async (save) => {
        // Editing keeps the stored time of day when the day is unchanged.
        const when = date.value === stored ? d.PaymentDate : dayToDateTime(date.value);
        const amount = numOrZero(gross.value);
        const taxAmount = numOrZero(tax.value);
        // The server checks a dividend's value as a trade's price and would
        // name it so.
        if (!(amount > 0)) {
            showFeedback('dividends-feedback', 'error', '✗ value must be a positive number');
            return;
        }
        // The rate is the stored one until value or tax change.
        const sameFigures = amount === d.Value && taxAmount === d.TaxAmount;
        const payload = {
            symbol: symbol.value.trim().toUpperCase(),
            shares: 1,
            product: d.Product,
            type: 2,
            price: amount,
            currency_code: code.value.trim().toUpperCase(),
            // A payment still to come is recorded as of today.
            date: Date.parse(when) > Date.now() ? dayToDateTime(todayUTC()) : when,
            tax_amount: taxAmount,
            tax_rate: sameFigures ? d.TaxRate : taxAmount / amount,
            net_value: numOrZero(net.value),
            payment_date: when,
        };
        if (account && account.value) payload.account = account.value;
        await sendRowChange(save, 'PUT', '/dividend/' + d.ID, payload, 'dividends-feedback',
            'dividend ' + d.ID + ' saved', refreshDividendData);
    }, () => dividendRow(d), symbol);
}

onActions({ 'filter-dividends': loadDividends });
onView('dividends', loadDividends);
