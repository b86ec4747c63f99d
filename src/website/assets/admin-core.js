// What every console view shares: small helpers, the requests, tables and
// row editors, messages, and the registers through which a view module says
// what opening it loads and which actions its markup names.

// ---- small helpers -------------------------------------------------------

export const $ = (id) => document.getElementById(id);
export const value = (id) => $(id).value;

// The currencies offered when the server lists none.
const DEFAULT_CURRENCIES = [
    { Code: 'USD', Name: 'US Dollar' },
    { Code: 'EUR', Name: 'Euro' },
    { Code: 'GBP', Name: 'British Pound' },
    { Code: 'DKK', Name: 'Danish Krone' },
    { Code: 'SEK', Name: 'Swedish Krona' },
    { Code: 'NOK', Name: 'Norwegian Krone' },
    { Code: 'JPY', Name: 'Japanese Yen' },
    { Code: 'CHF', Name: 'Swiss Franc' },
    { Code: 'CAD', Name: 'Canadian Dollar' },
];

export function intOrZero(text) {
    const n = parseInt(text, 10);
    return Number.isFinite(n) ? n : 0;
}

export function numOrZero(text) {
    const n = parseFloat(text);
    return Number.isFinite(n) ? n : 0;
}

export function todayUTC() {
    return new Date().toISOString().slice(0, 10);
}

// The API takes RFC 3339 date-times; a picked day means its UTC midnight.
export function dayToDateTime(day) {
    return day + 'T00:00:00Z';
}

export function grouped(n) {
    return Number(n).toLocaleString();
}

// A share count: grouped, with as many of its 8 decimal places as it has.
export function quantity(n) {
    return Number(n).toLocaleString(undefined, { maximumFractionDigits: 8 });
}

// A share count as typed, checked the way the server checks it: the
// number to send (written as typed), or the server's message.
export function readShares(text) {
    const t = String(text).trim();
    const plain = /^(\d*)(?:\.(\d*))?$/.exec(t);
    if (!plain || !/\d/.test(t)) {
        // An exponent form: the number input takes 1e3 as well.
        const n = Number(t);
        if (t === '' || !Number.isFinite(n)) return { error: '✗ fill in required fields' };
        if (!(n > 0)) return { error: 'failed to validate trade: shares must be a positive integer' };
        if (!Number.isInteger(Math.round(n * 1e8)) || Math.abs(n * 1e8 - Math.round(n * 1e8)) > 1e-6) {
            return { error: 'shares has more than 8 decimal places' };
        }
        return n >= 1e12 ? { error: 'shares is out of range' } : { value: n };
    }
    const whole = plain[1].replace(/^0+(?=\d)/, '') || '0';
    const fraction = plain[2] || '';
    const written = fraction ? whole + '.' + fraction : whole;
    const n = Number(written);
    if (!(n > 0)) return { error: 'failed to validate trade: shares must be a positive integer' };
    if (fraction.replace(/0+$/, '').length > 8) return { error: 'shares has more than 8 decimal places' };
    if (n >= 1e12) return { error: 'shares is out of range' };
    // A fractional count is stored as a double: it must read back as typed.
    if (fraction && n.toFixed(8) !== whole + '.' + fraction.padEnd(8, '0').slice(0, 8)) {
        return { error: 'shares has too many digits to store exactly' };
    }
    return { value: typeof JSON.rawJSON === 'function' ? JSON.rawJSON(written) : n };
}

export function money(n) {
    return Number(n).toLocaleString(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

// Money in the newer sections, in the form NUMBER_LOCALE names.
const LOCALES = { en: 'en-US', de: 'de-DE', fr: 'fr-FR' };
const numberLocale = LOCALES[document.querySelector('meta[name="number-locale"]')?.content] || 'en-US';
export function localMoney(n) {
    return Number(n).toLocaleString(numberLocale, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

export function compact(n) {
    return Number(n).toLocaleString(undefined, { notation: 'compact', maximumFractionDigits: 2 });
}

// An unknown figure arrives as null and shows as a dash.
export function figure(n) {
    return n === null || n === undefined ? '—' : money(Number(n).toFixed(2));
}

export function signed(td, n) {
    if (n > 0) td.classList.add('gain-up');
    else if (n < 0) td.classList.add('gain-down');
    return td;
}

export function cell(text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    return td;
}

// A short position (fewer than no shares) says so beside its count.
export function sharesCell(shares) {
    const td = cell(quantity(shares));
    if (Number(shares) < 0) {
        const mark = document.createElement('span');
        mark.className = 'short-mark';
        mark.textContent = 'short';
        td.append(' ', mark);
        td.classList.add('short');
    }
    return td;
}

export function row(cells) {
    const tr = document.createElement('tr');
    for (const td of cells) tr.appendChild(td);
    return tr;
}

// A single full-width row for "loading…", "no …" and "load failed: …".
export function stateRow(columns, text) {
    const td = cell(text, 'td-muted');
    td.colSpan = columns;
    const tr = row([td]);
    tr.className = 'state-row';
    return tr;
}

export function fill(body, rows) {
    body.replaceChildren(...rows);
}

// ---- requests ------------------------------------------------------------

// GET a reply's text. Fails with the server's own plain-text message, or
// "server unreachable".
async function getText(url) {
    let res;
    try {
        res = await fetch(url, { cache: 'no-store', headers: { Accept: 'application/json' } });
    } catch (err) {
        throw new Error('server unreachable');
    }
    const text = await res.text();
    if (!res.ok) throw new Error(text.trim() || ('status ' + res.status));
    return text;
}

// GET a JSON list. The server writes an empty list as null.
export async function getList(url) {
    const text = await getText(url);
    let data;
    try {
        data = JSON.parse(text);
    } catch (err) {
        throw new Error('unreadable reply');
    }
    if (data === null) return [];
    if (!Array.isArray(data)) throw new Error('unexpected reply');
    return data;
}

// GET a JSON object (not a list).
export async function getObject(url) {
    return JSON.parse(await getText(url));
}

// Sends a JSON payload (none for undefined). Resolves to { ok, message }: ok
// only for a 2xx reply; otherwise the server's plain-text message.
export async function sendJSON(method, url, payload) {
    let res;
    try {
        res = await fetch(url, {
            method,
            headers: { 'Content-Type': 'application/json' },
            body: payload === undefined ? undefined : JSON.stringify(payload),
        });
    } catch (err) {
        return { ok: false, message: 'server unreachable' };
    }
    const text = (await res.text().catch(() => '')).trim();
    return res.ok ? { ok: true, message: '' } : { ok: false, message: text || ('status ' + res.status) };
}

// ---- accounts --------------------------------------------------------------

// The account names, by name; none when the list cannot be read.
export async function accountNames() {
    try {
        return (await getList('/account/list')).map((a) => a.Name);
    } catch (err) {
        return [];
    }
}

// Offers `names` in `select`, after an option `first` of value '' when one
// is named; the choice made stays while its account is still offered.
export function fillAccountSelect(select, names, first) {
    const chosen = select.value;
    select.replaceChildren(...(first ? [new Option(first, '')] : []), ...names.map((n) => new Option(n, n)));
    if (names.includes(chosen)) select.value = chosen;
}

// The record list `path` of the account chosen in the filter `filterId`
// (all of them when none is), with the account of each record by id when
// there is more than one account to tell apart (else null).
export async function recordsByAccount(path, filterId, kind, names) {
    const account = value(filterId);
    const url = path + (account ? '?account=' + encodeURIComponent(account) : '');
    if (names.length < 2) return [await getList(url), null];
    const [records, owners] = await Promise.all([getList(url), getObject('/account/records')]);
    return [records, new Map((owners[kind] || []).map((o) => [o.ID, o.Account]))];
}

// The account column of a record list: its header shown when `owners` tells
// the accounts apart, a cell for record `id` (none without the column), and
// in an editor a choice of the accounts with the record's own chosen.
export function showAccountColumn(pageId, owners) {
    for (const th of document.querySelectorAll('#' + pageId + ' th.account-col')) th.hidden = owners === null;
}

export function accountCells(owners, id) {
    return owners === null ? [] : [cell(owners.get(id) ?? '', 'td-muted td-account')];
}

export function accountEditor(owners, id, names) {
    if (owners === null) return [[], null];
    const [td, select] = editorInput('select', '', { 'aria-label': 'account' });
    fillAccountSelect(select, names);
    select.value = owners.get(id) ?? '';
    return [[td], select];
}

// Loads can overlap (a click while one is running); only the latest paints.
// startLoad(key) numbers a load; isLatest(key, number) tells whether it
// still is the latest of its key.
const generation = {};

export function startLoad(key) {
    generation[key] = (generation[key] || 0) + 1;
    return generation[key];
}

export function isLatest(key, number) {
    return generation[key] === number;
}

// Loads one table view: get() fetches, rowsOf(data) paints whatever else the
// view shows and returns the rows. A failure or no rows shows as one row.
export async function loadTable(view, bodyId, columns, emptyText, get, rowsOf) {
    const gen = startLoad(view);
    const body = $(bodyId);
    let data;
    try {
        data = await get();
    } catch (err) {
        if (isLatest(view, gen)) fill(body, [stateRow(columns, 'load failed: ' + err.message)]);
        return;
    }
    if (!isLatest(view, gen)) return;
    const rows = rowsOf(data);
    keepOpenEditors(body, rows);
    body.reloadList = () => loadTable(view, bodyId, columns, emptyText, get, rowsOf);
    fill(body, rows.length > 0 ? rows : [stateRow(columns, emptyText)]);
}

// A list reloads whenever the data changes (a form of another view, say);
// an editor still being filled in stays in its row's place when the row is
// still listed, so nothing typed is lost. One being saved gives way.
function keepOpenEditors(body, rows) {
    for (const editor of body.querySelectorAll('tr.row-editor')) {
        if (editor.querySelector('.row-save')?.disabled) continue;
        const at = rows.findIndex((tr) => tr.dataset.id === editor.dataset.id
            && tr.classList.contains('split-row') === (editor.dataset.split === '1'));
        if (at < 0) continue;
        editor.dataset.stale = '1';
        rows[at] = editor;
    }
}

// ---- price freshness -----------------------------------------------------

// As on the dashboard: a price more than 5 calendar days (UTC) before the
// valuation date is stale.
export const STALE_PRICE_DAYS = 5;
const utcDay = (t) => Math.floor(Date.parse(t) / 86400000);
export const isStalePrice = (priceDate, at) => utcDay(at) - utcDay(priceDate) > STALE_PRICE_DAYS;

// Marks a price cell as stale, its title naming the price's date.
export function markStale(td, priceDate) {
    td.classList.add('price-stale');
    td.title = 'price of ' + priceDate.slice(0, 10) + ', older than ' + STALE_PRICE_DAYS + ' days';
    return td;
}

// ---- registers -----------------------------------------------------------

// What opening a view loads, by its key (the view is the element with id
// "page-" + key, its sidebar entry the one with data-view="key").
const viewLoads = {};

export function onView(key, load) {
    viewLoads[key] = load;
}

// What an element with data-click="name" runs when clicked, or one with
// data-change="name" when its value changes; each gets the element.
const actions = {};

export function onActions(named) {
    Object.assign(actions, named);
}

// What reloads after a trade, dividend, company, price or rate is stored,
// changed or removed, in the order registered.
const dataLoads = [];

export function onDataChange(load) {
    dataLoads.push(load);
}

export function refreshData() {
    for (const load of dataLoads) load();
}

export function navigate(page, element) {
    document.querySelectorAll('.page').forEach((p) => p.classList.remove('active'));
    document.querySelectorAll('.nav-item').forEach((n) => n.classList.remove('active'));
    $('page-' + page).classList.add('active');
    if (element) element.classList.add('active');
    if (viewLoads[page]) viewLoads[page]();
}

document.addEventListener('click', (e) => {
    const entry = e.target.closest('[data-view]');
    if (entry) {
        navigate(entry.dataset.view, entry);
        return;
    }
    const clicked = e.target.closest('[data-click]');
    if (clicked && actions[clicked.dataset.click]) actions[clicked.dataset.click](clicked);
});

document.addEventListener('change', (e) => {
    const changed = e.target.closest('[data-change]');
    if (changed && actions[changed.dataset.change]) actions[changed.dataset.change](changed);
});

// ---- row buttons and editors ---------------------------------------------

function rowButton(text, className, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'row-btn ' + className;
    b.textContent = text;
    b.addEventListener('click', onClick);
    return b;
}

// A delete button that asks once: the first click arms it for 4 s, the
// second calls onConfirm(button).
function deleteButton(title, onConfirm) {
    const del = rowButton('delete', 'row-delete', () => {
        if (!del.classList.contains('armed')) {
            del.classList.add('armed');
            del.textContent = 'delete?';
            del.title = title;
            setTimeout(() => {
                del.classList.remove('armed');
                del.textContent = 'delete';
            }, 4000);
            return;
        }
        onConfirm(del);
    });
    return del;
}

function actionsCell(...buttons) {
    const td = document.createElement('td');
    td.className = 'row-actions';
    td.append(...buttons);
    return td;
}

// Edit opens the row for changes (onEdit gets the row); delete asks once
// before it removes.
export function editDeleteCell(onEdit, deleteTitle, onDelete) {
    return actionsCell(
        rowButton('edit', 'row-edit', (e) => onEdit(e.target.closest('tr'))),
        deleteButton(deleteTitle, onDelete));
}

// Delete alone, asking once before it removes.
export function deleteCell(deleteTitle, onDelete) {
    return actionsCell(deleteButton(deleteTitle, onDelete));
}

// Puts an editor of the given cells, with Save and Cancel, in the row's
// place. Save calls onSave(save button); Cancel puts back restore().
export function openEditor(tr, id, cells, onSave, restore, focus) {
    const save = rowButton('save', 'row-save', () => onSave(save));
    const cancel = rowButton('cancel', 'row-cancel', () => {
        // Kept across a reload, the row it put aside is out of date.
        const body = editor.parentElement;
        editor.replaceWith(restore());
        if (editor.dataset.stale === '1' && body?.reloadList) body.reloadList();
    });
    const editor = row([...cells, actionsCell(save, cancel)]);
    editor.className = 'row-editor';
    editor.dataset.id = String(id);
    if (tr.classList.contains('split-row')) editor.dataset.split = '1';
    tr.replaceWith(editor);
    focus.focus();
}

export function editorInput(type, value, attrs = {}) {
    const input = document.createElement(type === 'select' ? 'select' : 'input');
    if (type !== 'select') input.type = type;
    for (const [k, v] of Object.entries(attrs)) input.setAttribute(k, v);
    if (type !== 'select') input.value = value;
    const td = document.createElement('td');
    td.appendChild(input);
    return [td, input];
}

// ---- messages and forms --------------------------------------------------

const feedbackTimers = {};

export function hideFeedback(id) {
    clearTimeout(feedbackTimers[id]);
    const span = $(id);
    span.className = 'feedback';
    span.textContent = '';
}

// Success fades after 3 s; an error stays until the next attempt or Clear.
export function showFeedback(id, kind, text) {
    hideFeedback(id);
    const span = $(id);
    span.className = 'feedback ' + kind;
    span.textContent = text;
    if (kind === 'success') feedbackTimers[id] = setTimeout(() => hideFeedback(id), 3000);
}

// Sends a change and says how it went; success reloads the views it shows
// in. Resolves to whether it was taken.
async function sendChange(method, url, payload, feedbackId, doneText, reload) {
    const reply = await sendJSON(method, url, payload);
    if (reply.ok) {
        showFeedback(feedbackId, 'success', '✓ ' + doneText);
        reload();
    } else {
        showFeedback(feedbackId, 'error', '✗ ' + reply.message);
    }
    return reply.ok;
}

// One row's change, with its button held meanwhile. Success redraws the row
// (the reload does); a failure frees the button for another try.
export async function sendRowChange(button, method, url, payload, feedbackId, doneText, reload) {
    button.disabled = true;
    if (!await sendChange(method, url, payload, feedbackId, doneText, reload)) button.disabled = false;
}

// Posts an add form's payload with its Submit button held meanwhile.
export async function submitForm(formSelector, feedbackId, url, payload, doneText) {
    hideFeedback(feedbackId);
    const button = document.querySelector(formSelector + ' .btn-primary');
    button.disabled = true;
    try {
        await sendChange('POST', url, payload, feedbackId, doneText, refreshData);
    } finally {
        button.disabled = false;
    }
}

// Clear: empties the fields, drops the feedback and redraws the preview.
export function clearForm(ids, feedbackId, updatePreview) {
    ids.forEach((id) => { $(id).value = ''; });
    hideFeedback(feedbackId);
    updatePreview();
}

// Every edit in a form redraws its preview.
export function previewOnEdit(element, updatePreview) {
    element.addEventListener('input', updatePreview);
    element.addEventListener('change', updatePreview);
}

// ---- currencies ----------------------------------------------------------

export function fillCurrencySelect(select, currencies, withName) {
    const chosen = select.value;
    const options = currencies.map((c) => {
        const option = document.createElement('option');
        option.value = c.Code;
        option.textContent = withName && c.Name ? c.Code + ' — ' + c.Name : c.Code;
        return option;
    });
    select.replaceChildren(...options);
    if (currencies.some((c) => c.Code === chosen)) select.value = chosen;
    else if (options.length > 0) select.selectedIndex = 0;
}

// The server's currencies, or the defaults when it lists none or is not
// reached.
export async function currencyChoices() {
    let currencies;
    try {
        currencies = await getList('/currency/list');
    } catch (err) {
        currencies = [];
    }
    return currencies.length === 0 ? DEFAULT_CURRENCIES : currencies;
}

// The forms' currency selects, which loadCurrencies fills from one list;
// each form's `filled` runs after all are filled.
const currencySelects = [];

export function offerCurrencies(selectId, withName, filled) {
    currencySelects.push({ selectId, withName, filled });
}

export async function loadCurrencies() {
    const gen = startLoad('currencies');
    const currencies = await currencyChoices();
    if (!isLatest('currencies', gen)) return;
    for (const s of currencySelects) fillCurrencySelect($(s.selectId), currencies, s.withName);
    for (const s of currencySelects) s.filled();
}
