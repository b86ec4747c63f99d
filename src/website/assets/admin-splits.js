// The Splits view: the recorded stock splits, a form to add one and a
// delete in each row. Every change rebuilds the positions on the server.
import {
    $, cell, clearForm, deleteCell, getList, loadTable, onActions, onDataChange, onView, previewOnEdit, refreshData,
    row, sendRowChange, submitForm, todayUTC, value,
} from './admin-core.js';

// Whole numbers as typed; anything else goes as 0, which the server refuses
// with its own message.
function whole(text) {
    return /^\d+$/.test(String(text).trim()) ? Number(text) : 0;
}

function splitPayload() {
    return {
        symbol: value('split-symbol').trim().toUpperCase(),
        date: value('split-date') || todayUTC(),
        from: whole(value('split-from')),
        to: whole(value('split-to')),
    };
}

function updateSplitPreview() {
    $('split-preview').textContent = JSON.stringify(splitPayload(), null, 2);
}

export function loadSplits() {
    return loadTable('splits', 'splits-body', 5, 'no splits', () => getList('/split/list'),
        (splits) => splits.map(splitRow));
}

function splitRow(s) {
    const tr = row([
        cell(String(s.Date || '').slice(0, 10), 'td-muted'),
        cell(s.Symbol, 'td-sym'),
        cell(String(s.From)),
        cell(String(s.To)),
        deleteCell('click again to delete split ' + s.ID, (b) => sendRowChange(b, 'DELETE', '/split/' + s.ID,
            undefined, 'splits-feedback', 'split ' + s.ID + ' deleted', refreshData)),
    ]);
    tr.dataset.id = String(s.ID);
    return tr;
}

function submitSplit() {
    return submitForm('#split-form', 'split-feedback', '/split/add', splitPayload(), 'split recorded');
}

function resetSplitForm() {
    clearForm(['split-symbol', 'split-date', 'split-from', 'split-to'], 'split-feedback', updateSplitPreview);
}

onActions({
    'submit-split': submitSplit,
    'reset-split': resetSplitForm,
});
onView('splits', loadSplits);
onDataChange(loadSplits);
previewOnEdit($('split-form'), updateSplitPreview);
updateSplitPreview();
