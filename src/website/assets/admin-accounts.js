// The Accounts view: the accounts by name, each one renamed or its cash
// tracking switched in its row, and the form that adds one.
import {
    $, cell, currencyChoices, editDeleteCell, editorInput, fillCurrencySelect, getList, loadTable, onActions,
    onView, openEditor, refreshData, row, sendRowChange, submitForm, value,
} from './admin-core.js';

function loadAccounts() {
    return loadTable('accounts', 'accounts-body', 4, 'no accounts', () => getList('/account/list'),
        (accounts) => accounts.map(accountRow));
}

function accountRow(a) {
    const actions = editDeleteCell((tr) => editAccount(a, tr),
        'click again to delete account ' + a.Name, (b) => deleteAccount(a, b));
    const tr = row([
        cell(a.Name, 'td-sym'),
        cell(a.CurrencyCode, 'td-muted'),
        cell(a.Cash ? 'yes' : 'no'),
        actions,
    ]);
    tr.dataset.id = String(a.ID);
    return tr;
}

function refreshAccounts() {
    refreshData();
    loadAccounts();
}

function deleteAccount(a, button) {
    return sendRowChange(button, 'DELETE', '/account/' + a.ID, undefined, 'accounts-feedback',
        'account ' + a.Name + ' deleted', refreshAccounts);
}

function editAccount(a, tr) {
    const [nameTd, name] = editorInput('text', a.Name, { size: 16, 'aria-label': 'name' });
    const [codeTd] = [cell(a.CurrencyCode, 'td-muted')];
    const [cashTd, cash] = editorInput('checkbox', '', { 'aria-label': 'track cash' });
    cash.checked = a.Cash;
    openEditor(tr, a.ID, [nameTd, codeTd, cashTd], (save) => sendRowChange(save, 'PUT', '/account/' + a.ID,
        { name: name.value.trim(), cash: cash.checked }, 'accounts-feedback', 'account saved', refreshAccounts),
    () => accountRow(a), name);
}

async function submitAccount() {
    await submitForm('#account-form', 'account-feedback', '/account/add', {
        name: value('account-name').trim(),
        currency: value('account-currency'),
        cash: value('account-cash') === 'yes',
    }, 'account added');
    loadAccounts();
}

async function openAccounts() {
    fillCurrencySelect($('account-currency'), await currencyChoices(), true);
    loadAccounts();
}

onActions({ 'submit-account': submitAccount });
onView('accounts', openAccounts);
