// The Cash view: the cash entries by date, of one account or all, each one
// editable and removable in its row, and the form that adds one.
import {
    $, accountNames, cell, dayToDateTime, editDeleteCell, editorInput, figure, getList, loadTable, numOrZero, onActions, onView,
    fillAccountSelect, openEditor, refreshData, row, sendRowChange, submitForm, value,
} from './admin-core.js';

const TYPES = ['deposit', 'withdrawal', 'interest', 'fee', 'tax'];

function loadCash() {
    const account = value('cash-filter');
    const url = '/cash/list' + (account ? '?account=' + encodeURIComponent(account) : '');
    return loadTable('cash', 'cash-body', 7, 'no cash entries', () => getList(url), (entries) => entries.map(cashRow));
}

function cashRow(e) {
    const actions = editDeleteCell((tr) => editCash(e, tr),
        'click again to delete cash entry ' + e.ID, (b) => deleteCash(e, b));
    const tr = row([
        cell(String(e.Date).slice(0, 10), 'td-muted'),
        cell(e.Account, 'td-sym'),
        cell(e.Type),
        cell(figure(e.Amount)),
        cell(e.CurrencyCode, 'td-muted'),
        cell(e.Note, 'td-muted'),
        actions,
    ]);
    tr.dataset.id = String(e.ID);
    return tr;
}

function refreshCash() {
    refreshData();
    loadCash();
}

function deleteCash(e, button) {
    return sendRowChange(button, 'DELETE', '/cash/' + e.ID, undefined, 'cash-list-feedback',
        'cash entry ' + e.ID + ' deleted', refreshCash);
}

function editCash(e, tr) {
    const stored = String(e.Date || '').slice(0, 10);
    const [dateTd, date] = editorInput('date', stored);
    const [accountTd] = [cell(e.Account, 'td-sym')];
    const [typeTd, type] = editorInput('select', '', { 'aria-label': 'type' });
    type.replaceChildren(...TYPES.map((t) => new Option(t, t)));
    type.value = e.Type;
    const [amountTd, amount] = editorInput('number', e.Amount, { min: 0, step: 'any', 'aria-label': 'amount' });
    const [codeTd, code] = editorInput('text', e.CurrencyCode, { size: 4, 'aria-label': 'currency' });
    const [noteTd, note] = editorInput('text', e.Note, { size: 12, 'aria-label': 'note' });
    openEditor(tr, e.ID, [dateTd, accountTd, typeTd, amountTd, codeTd, noteTd], (save) => sendRowChange(save, 'PUT',
        '/cash/' + e.ID, {
            account: e.Account,
            type: type.value,
            amount: numOrZero(amount.value),
            currency: code.value.trim().toUpperCase(),
            // Editing keeps the stored time of day when the day is unchanged.
            date: date.value === stored ? e.Date : dayToDateTime(date.value),
            note: note.value,
        }, 'cash-list-feedback', 'cash entry ' + e.ID + ' saved', refreshCash), () => cashRow(e), amount);
}

async function submitCash() {
    const day = value('cash-date');
    await submitForm('#cash-form', 'cash-feedback', '/cash/add', {
        account: value('cash-account'),
        type: value('cash-type'),
        amount: numOrZero(value('cash-amount')),
        date: day ? dayToDateTime(day) : new Date().toISOString().slice(0, 19) + 'Z',
        note: value('cash-note'),
    }, 'cash entry added');
    loadCash();
}

// The account choices of the form and the filter, from the server's list.
async function openCash() {
    const names = await accountNames();
    fillAccountSelect($('cash-account'), names);
    fillAccountSelect($('cash-filter'), names, 'all accounts');
    loadCash();
}

onActions({ 'submit-cash': submitCash, 'filter-cash': loadCash });
onView('cash', openCash);
