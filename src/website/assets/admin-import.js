// The Import & Export view: a CSV file is checked by the server (a dry run)
// as soon as it is chosen; the preview shows its rows with the server's
// errors in their cells.
import {
    $, accountNames, cell, fillAccountSelect, getList, grouped, hideFeedback, onActions, onView, refreshData, row,
    sendJSON, showFeedback,
} from './admin-core.js';

const PREVIEW_ROWS = 300;
// A file with errors everywhere still draws a table the browser can hold.
const PREVIEW_MAX_ROWS = 2000;
export const ISSUES_MAX = 200;
// `mapping` is what the next check sends (columns, types, date order);
// `profile` the saved profile it came from, if any.
const importState = { file: null, report: null, gen: 0, mapping: {}, profile: null, header: [] };
// The fields a file column can be read as.
const IMPORT_FIELDS = ['date', 'type', 'symbol', 'shares', 'price', 'currency', 'fee', 'tax', 'amount', 'product',
    'net', 'taxrate'];
const IMPORT_TYPES = ['buy', 'sell', 'dividend', 'reinvest dividend', 'tax'];

// Splits delimited text as the server does: separator from the first line,
// quotes with doubled quotes, CRLF/LF/CR, blank records skipped but counted.
function parseDelimited(text) {
    if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    let firstLine = '';
    let quoted = false;
    for (const ch of text) {
        if (ch === '"') quoted = !quoted;
        else if (!quoted && (ch === '\n' || ch === '\r')) break;
        firstLine += quoted ? '' : ch;
    }
    const count = (c) => firstLine.split(c).length - 1;
    const tabs = count('\t'), semis = count(';'), commas = count(',');
    const sep = tabs > 0 && tabs >= semis && tabs >= commas ? '\t' : semis > 0 && semis >= commas ? ';' : ',';
    const records = [];
    let rowNo = 1, fields = [], field = '', i = 0, inQuotes = false, wasQuoted = false;
    const endRecord = () => {
        fields.push(field);
        if (fields.some((f) => f.trim() !== '')) records.push({ row: rowNo, fields });
        fields = [];
        field = '';
        rowNo++;
    };
    while (i < text.length) {
        const c = text[i];
        if (inQuotes) {
            if (c === '"') {
                if (text[i + 1] === '"') { field += '"'; i += 2; continue; }
                inQuotes = false;
            } else {
                field += c;
            }
            i++;
            continue;
        }
        if (c === '"' && field.trim() === '' && !wasQuoted) { field = ''; inQuotes = true; wasQuoted = true; i++; continue; }
        if (c === sep) { fields.push(field); field = ''; wasQuoted = false; i++; continue; }
        if (c === '\r' || c === '\n') {
            if (c === '\r' && text[i + 1] === '\n') i++;
            i++;
            wasQuoted = false;
            endRecord();
            continue;
        }
        field += c;
        i++;
    }
    if (field !== '' || fields.length > 0) endRecord();
    return { sep, records };
}

// The file's text as the server reads it: UTF-8, or else Latin-1 (each
// byte one character).
async function decodedText(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    try {
        return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch (err) {
        let text = '';
        for (let i = 0; i < bytes.length; i += 8192) {
            text += String.fromCharCode(...bytes.subarray(i, i + 8192));
        }
        return text;
    }
}

export function importPlural(n, word) {
    return grouped(n) + ' ' + word + (n === 1 ? '' : 's');
}

function mappingUsed(mapping) {
    return Object.keys(mapping).some((k) => {
        const v = mapping[k];
        return typeof v === 'object' ? Object.keys(v).length > 0 : v !== '' && v !== undefined;
    });
}

// Posts a file to an import (the trades' unless `path` names another, with
// its own query if any), with the column mapping if one is set. Resolves to
// { ok, status, report } for a report, else { ok: false, message }.
export async function postImport(file, dryRun, mapping, path = '/import/trades') {
    const form = new FormData();
    form.append('file', file, file.name);
    if (mapping && mappingUsed(mapping)) form.append('mapping', JSON.stringify(mapping));
    const url = path + (dryRun ? (path.includes('?') ? '&' : '?') + 'dry_run=1' : '');
    let res;
    try {
        res = await fetch(url, { method: 'POST', body: form });
    } catch (err) {
        return { ok: false, message: 'server unreachable' };
    }
    const text = await res.text().catch(() => '');
    if (res.headers.get('Content-Type') === 'application/json') {
        try {
            return { ok: res.ok, status: res.status, report: JSON.parse(text) };
        } catch (err) {
            return { ok: false, message: 'unreadable reply' };
        }
    }
    return { ok: false, message: text.trim() || ('status ' + res.status) };
}

function renderImportIssues(report, rowsShown) {
    const list = $('import-issues');
    const items = [];
    const add = (kind, text) => {
        const li = document.createElement('li');
        li.className = 'issue-' + kind;
        li.textContent = text;
        items.push(li);
    };
    let left = 0;
    for (const e of report.Errors || []) {
        if (rowsShown.has(e.Row)) continue;
        if (items.length < ISSUES_MAX) add('error', 'row ' + e.Row + (e.Column ? ', ' + e.Column : '') + ': ' + e.Message);
        else left++;
    }
    for (const w of report.Warnings || []) {
        if (rowsShown.has(w.Row)) continue;
        if (items.length < ISSUES_MAX) add('warning', 'row ' + w.Row + ': ' + w.Message);
        else left++;
    }
    // A long report is cut by the server, which counts what it left out.
    left += (report.MoreErrors || 0) + (report.MoreWarnings || 0);
    if (left > 0) add('warning', '… and ' + importPlural(left, 'more note') + ' not shown');
    list.replaceChildren(...items);
}

// The server's notes (errors or warnings) by the row they are about.
function notesByRow(notes) {
    const byRow = new Map();
    for (const n of notes || []) {
        if (!byRow.has(n.Row)) byRow.set(n.Row, []);
        byRow.get(n.Row).push(n);
    }
    return byRow;
}

function noteSpan(className, text) {
    const span = document.createElement('span');
    span.className = className;
    span.textContent = text;
    return span;
}

function renderImportPreview(parsed, report) {
    const wrap = $('import-preview-wrap');
    const records = parsed.records;
    if (records.length === 0) {
        wrap.hidden = true;
        renderImportIssues(report, new Set());
        return;
    }
    const header = records[0].fields.map((f) => f.trim());
    const errorsByRow = notesByRow(report.Errors);
    const warningsByRow = notesByRow(report.Warnings);
    const skippedByRow = notesByRow(report.Skipped);
    const headTr = document.createElement('tr');
    for (const name of ['Row', ...header, '']) {
        const th = document.createElement('th');
        th.textContent = name;
        headTr.appendChild(th);
    }
    // Under each column's name, the field it is read as: choosing another
    // one checks the file again with that mapping.
    const columns = report.Columns || {};
    const mapTr = document.createElement('tr');
    mapTr.className = 'import-map-row';
    mapTr.appendChild(document.createElement('th'));
    for (const name of header) {
        const th = document.createElement('th');
        const select = document.createElement('select');
        select.className = 'import-map';
        select.dataset.change = 'import-map-column';
        select.dataset.header = name;
        select.setAttribute('aria-label', 'read column ' + name + ' as');
        const read = IMPORT_FIELDS.find((f) => columns[f] === name) || '';
        for (const f of ['', ...IMPORT_FIELDS]) {
            const option = document.createElement('option');
            option.value = f;
            option.textContent = f === '' ? '— ignore —' : f;
            option.selected = f === read;
            select.appendChild(option);
        }
        th.appendChild(select);
        mapTr.appendChild(th);
    }
    mapTr.appendChild(document.createElement('th'));
    $('import-preview-head').replaceChildren(headTr, mapTr);

    // The first rows, and every row the server has something to say about.
    const shown = new Set();
    const rows = [];
    records.slice(1).forEach((rec, i) => {
        if (i >= PREVIEW_ROWS && !errorsByRow.has(rec.row) && !warningsByRow.has(rec.row) &&
            !skippedByRow.has(rec.row)) return;
        if (rows.length >= PREVIEW_MAX_ROWS) return;
        shown.add(rec.row);
        const errors = errorsByRow.get(rec.row) || [];
        const warnings = warningsByRow.get(rec.row) || [];
        const cells = [cell(String(rec.row), 'td-muted')];
        header.forEach((name, col) => {
            const td = cell(rec.fields[col] === undefined ? '' : rec.fields[col]);
            const here = errors.filter((e) => e.Column === name);
            if (here.length > 0) {
                td.classList.add('cell-error');
                for (const e of here) td.appendChild(noteSpan('cell-note', e.Message));
            }
            cells.push(td);
        });
        // Errors without a cell of their own and the warnings close the row.
        const notes = document.createElement('td');
        notes.className = 'row-notes';
        for (const e of errors.filter((x) => !header.includes(x.Column))) {
            notes.appendChild(noteSpan('cell-note', (e.Column ? e.Column + ': ' : '') + e.Message));
        }
        for (const w of warnings) notes.appendChild(noteSpan('warn-note', w.Message));
        const skips = skippedByRow.get(rec.row) || [];
        for (const k of skips) notes.appendChild(noteSpan('skip-note', 'skipped: ' + k.Message));
        cells.push(notes);
        const tr = row(cells);
        if (errors.length > 0) tr.classList.add('row-error');
        else if (warnings.length > 0) tr.classList.add('row-warning');
        else if (skips.length > 0) tr.classList.add('row-skipped');
        rows.push(tr);
    });
    $('import-preview-body').replaceChildren(...rows);
    wrap.hidden = false;
    shown.add(1);
    // Header warnings (unknown columns and the like) belong to row 1.
    renderImportIssues(report, new Set([...shown].filter((r) => r !== 1)));
}

function setImportSummary(report, shownRows) {
    const errors = (report.Errors || []).length + (report.MoreErrors || 0);
    const warnings = (report.Warnings || []).length + (report.MoreWarnings || 0);
    let text = importPlural(report.Rows, 'row') + ' · ' + importPlural(errors, 'error') + ' · ' +
        importPlural(warnings, 'warning');
    const skipped = (report.Skipped || []).length;
    if (skipped > 0) text += ' · ' + grouped(skipped) + ' already stored';
    if (report.Rows > shownRows) text += ' · preview shows ' + grouped(shownRows);
    const p = $('import-summary');
    p.textContent = text;
    p.className = 'import-summary ' + (errors > 0 ? 'has-errors' : 'is-clean');
}

function sameHeader(a, b) {
    return Array.isArray(a) && a.length === b.length && a.every((x, i) => x.trim() === b[i]);
}

// A new file: its header picks the saved profile made for it, if any.
async function chooseImportFile(file) {
    importState.mapping = {};
    importState.profile = null;
    importState.header = [];
    $('import-save').hidden = true;
    $('import-profile-note').hidden = true;
    if (file) {
        const records = parseDelimited(await decodedText(file)).records;
        importState.header = records.length > 0 ? records[0].fields.map((f) => f.trim()) : [];
        const profiles = await getList('/import/profiles').catch(() => []);
        const match = profiles.find((p) => sameHeader(p.Header, importState.header));
        if (match) {
            importState.profile = match;
            importState.mapping = JSON.parse(JSON.stringify(match.Mapping || {}));
            $('import-profile-note').textContent = 'read with the saved profile “' + match.Name + '”';
            $('import-profile-note').hidden = false;
        }
    }
    await checkImportFile(file);
}

// The unknown type words of a report, each once, in file order.
function unknownTypeWords(report) {
    const words = [];
    for (const e of report.Errors || []) {
        const m = /^unknown type "(.*)": use /.exec(e.Message);
        if (m && !words.includes(m[1])) words.push(m[1]);
    }
    return words;
}

function renderImportQuestions(report) {
    const dates = (report.Errors || []).some((e) => / choose the date order$/.test(e.Message));
    $('import-date-question').hidden = !dates;
    const words = unknownTypeWords(report);
    const box = $('import-types');
    box.hidden = words.length === 0;
    const parts = [];
    if (words.length > 0) {
        const intro = document.createElement('span');
        intro.className = 'td-muted';
        intro.textContent = 'Unknown type words: say what each one records.';
        parts.push(intro);
    }
    for (const word of words) {
        const label = document.createElement('label');
        label.className = 'import-type-word';
        label.textContent = word + ' ';
        const select = document.createElement('select');
        select.dataset.change = 'import-map-type';
        select.dataset.word = word;
        for (const t of ['', ...IMPORT_TYPES]) {
            const option = document.createElement('option');
            option.value = t;
            option.textContent = t === '' ? 'choose…' : t;
            select.appendChild(option);
        }
        label.appendChild(select);
        parts.push(label);
    }
    box.replaceChildren(...parts);
}

async function checkImportFile(file) {
    const gen = ++importState.gen;
    importState.file = file;
    importState.report = null;
    hideFeedback('import-feedback');
    $('import-submit').disabled = true;
    $('import-submit').textContent = 'Import →';
    $('import-name').textContent = file ? file.name : 'no file chosen';
    $('import-summary').textContent = file ? 'checking…' : '';
    $('import-issues').replaceChildren();
    $('import-preview-wrap').hidden = true;
    if (!file) return;
    const [text, reply] = await Promise.all([decodedText(file), postImport(file, true, importState.mapping,
        importPath())]);
    if (gen !== importState.gen) return;
    if (!reply.report) {
        $('import-summary').textContent = '';
        showFeedback('import-feedback', 'error', '✗ ' + reply.message);
        return;
    }
    const parsed = parseDelimited(text);
    importState.report = reply.report;
    renderImportPreview(parsed, reply.report);
    renderImportQuestions(reply.report);
    setImportSummary(reply.report, $('import-preview-body').rows.length);
    const clean = !(reply.report.Errors || []).length && reply.report.Rows > 0;
    // The button counts what would be stored: rows already stored are skipped.
    const toImport = reply.report.ToImport || 0;
    $('import-submit').disabled = !clean || toImport === 0;
    if (clean) {
        $('import-submit').textContent = toImport > 0 ? 'Import ' + importPlural(toImport, 'row') + ' →'
            : 'Nothing to import: every row is stored already';
    }
}

async function submitImport() {
    const file = importState.file;
    if (!file || !importState.report) return;
    const button = $('import-submit');
    button.disabled = true;
    const reply = await postImport(file, false, importState.mapping, importPath());
    if (reply.report && reply.status === 201) {
        // A mapping made here can be kept for the next file like this one.
        const own = mappingUsed(importState.mapping) &&
            (!importState.profile || JSON.stringify(importState.profile.Mapping) !== JSON.stringify(importState.mapping));
        $('import-save').hidden = !own;
        importState.saveHeader = importState.header;
        importState.saveMapping = importState.mapping;
        const skipped = (reply.report.Skipped || []).length;
        showFeedback('import-feedback', 'success', '✓ ' + importPlural(reply.report.Imported, 'row') + ' stored' +
            (skipped > 0 ? ', ' + grouped(skipped) + ' already stored skipped' : ''));
        button.textContent = 'Import →';
        importState.report = null;
        // Choosing the same file again checks it again.
        $('import-file').value = '';
        refreshData();
        return;
    }
    if (reply.report) {
        // Something changed since the check: show what the server says now.
        importState.report = reply.report;
        renderImportPreview(parseDelimited(await decodedText(file)), reply.report);
        setImportSummary(reply.report, $('import-preview-body').rows.length);
        showFeedback('import-feedback', 'error', '✗ nothing stored: the file has errors');
        return;
    }
    button.disabled = false;
    showFeedback('import-feedback', 'error', '✗ ' + reply.message);
}

function remapColumn(select) {
    const name = select.dataset.header;
    const columns = Object.assign({}, importState.mapping.columns || {});
    const before = Object.entries((importState.report || {}).Columns || {}).find(([, h]) => h === name);
    // The field read from this column so far is read from none now.
    if (before && before[0] !== select.value) columns[before[0]] = '';
    if (select.value !== '') columns[select.value] = name;
    importState.mapping = Object.assign({}, importState.mapping, { columns });
    checkImportFile(importState.file);
}

function remapType(select) {
    if (select.value === '') return;
    const types = Object.assign({}, importState.mapping.types || {}, { [select.dataset.word]: select.value });
    importState.mapping = Object.assign({}, importState.mapping, { types });
    checkImportFile(importState.file);
}

function chooseDateOrder(button) {
    importState.mapping = Object.assign({}, importState.mapping, { date_order: button.dataset.order });
    checkImportFile(importState.file);
}

async function saveImportProfile() {
    const name = $('import-profile-name').value.trim();
    const reply = await sendJSON('POST', '/import/profiles',
        { name, mapping: importState.saveMapping || {}, header: importState.saveHeader || [] });
    if (!reply.ok) {
        showFeedback('import-save-feedback', 'error', '✗ ' + reply.message);
        return;
    }
    showFeedback('import-save-feedback', 'success', '✓ profile “' + name + '” saved');
}

$('import-file').addEventListener('change', (e) => chooseImportFile(e.target.files[0] || null));
// The trade import with the account chosen for the rows that name none.
function importPath() {
    const account = $('import-account').value;
    return '/import/trades' + (account ? '?account=' + encodeURIComponent(account) : '');
}

// The exports of the account chosen, or of all.
function pointExports() {
    const account = $('export-account').value;
    const query = account ? '?account=' + encodeURIComponent(account) : '';
    $('export-trades').href = '/export/trades.csv' + query;
    $('export-dividends').href = '/export/dividends.csv' + query;
    $('export-cash').href = '/export/cash.csv' + query;
}

async function openImport() {
    const names = await accountNames();
    fillAccountSelect($('import-account'), names, 'as in the file');
    fillAccountSelect($('export-account'), names, 'all accounts');
    pointExports();
}

onView('import', openImport);

onActions({
    // A file checked already is checked again for the account now chosen.
    'import-account': () => { if (importState.file) checkImportFile(importState.file); },
    'export-account': pointExports,
    'submit-import': submitImport,
    'import-map-column': remapColumn,
    'import-map-type': remapType,
    'import-date-order': chooseDateOrder,
    'import-save-profile': saveImportProfile,
});
