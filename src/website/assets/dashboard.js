// The dashboard's behaviour as listeners: the page's policy runs no inline
// handler and no code made from text.
'use strict';

// A status request that fails leaves the bar saying so, with a retry button.
// The button is new markup, so htmx has to process it before it works.
function showStatusError(bar, text) {
    bar.innerHTML = '<span class="status-dot error"></span><span>' + text + '</span>' +
        '<span class="status-spacer"></span><button class="refresh-btn" hx-get="/health/fragment" ' +
        'hx-target="closest .status-bar" hx-swap="innerHTML">↺ retry</button>';
    htmx.process(bar.querySelector('.refresh-btn'));
}

// The events come from the bar's own poll or from a button inside it.
for (const [event, text] of [['htmx:responseError', 'backend unreachable'], ['htmx:sendError', 'failed to connect']]) {
    document.addEventListener(event, (e) => {
        const bar = e.target.closest('.status-bar');
        if (bar) showStatusError(bar, text);
    });
}

// The trade history opens and closes; the stylesheet animates both.
document.addEventListener('click', (e) => {
    const toggle = e.target.closest('.trades-toggle');
    if (!toggle) return;
    toggle.setAttribute('aria-expanded', toggle.getAttribute('aria-expanded') === 'true' ? 'false' : 'true');
    toggle.nextElementSibling.classList.toggle('open');
});

// The allocation switch marks the view it asked for.
document.addEventListener('click', (e) => {
    const button = e.target.closest('.alloc-switch .range-btn');
    if (!button) return;
    for (const b of button.parentElement.querySelectorAll('.range-btn')) b.classList.toggle('active', b === button);
});

// ---- the account filter ----------------------------------------------------
// The accounts pressed go with every request of a section that shows the
// portfolio; none pressed is every account. The address keeps the choice,
// so a reload or a link shows the same accounts.
const ACCOUNT_SECTIONS = new Set(['/summary/fragment', '/positions/fragment', '/valuation/fragment',
    '/accounts/fragment', '/performance/fragment', '/allocation/fragment', '/dividend/calendar/fragment',
    '/trade/fragment', '/trade/count']);
let chosenAccounts = new URLSearchParams(location.search).getAll('account');

document.addEventListener('htmx:configRequest', (e) => {
    if (chosenAccounts.length > 0 && ACCOUNT_SECTIONS.has(e.detail.path.split('?')[0])) {
        e.detail.parameters.account = chosenAccounts;
    }
});

// Every section again as it is shown now: the range and the view chosen stay.
function reloadAccountSections() {
    const shown = (selector, fallback) => document.querySelector(selector)?.getAttribute('hx-get') || fallback;
    const sections = [
        ['.cards', '/summary/fragment', 'outerHTML'],
        ['tbody[hx-get="/positions/fragment"]', '/positions/fragment'],
        ['.valuation', '/valuation/fragment'],
        ['.accounts', '/accounts/fragment'],
        ['.performance', shown('.performance .range-btn.active', '/performance/fragment?range=all')],
        ['#allocation', shown('.alloc-switch .range-btn.active', '/allocation/fragment')],
        ['.income', '/dividend/calendar/fragment'],
        ['.trades-count', '/trade/count'],
        ['#tradesBody', '/trade/fragment'],
    ];
    // Each section asks for itself: htmx keeps one request per element, so
    // one asked while its first load is still out waits for that one.
    for (const [selector, path, swap] of sections) {
        const target = document.querySelector(selector);
        if (target) htmx.ajax('GET', path, { source: target, target, swap: swap || 'innerHTML' });
    }
}

function showChosenAccounts(filter) {
    for (const b of filter.querySelectorAll('.account-btn')) {
        const on = chosenAccounts.includes(b.dataset.account);
        b.classList.toggle('active', on);
        b.setAttribute('aria-pressed', String(on));
    }
    const all = filter.querySelector('.account-all');
    all.classList.toggle('active', chosenAccounts.length === 0);
    all.setAttribute('aria-pressed', String(chosenAccounts.length === 0));
}

function chooseAccounts(filter, names) {
    chosenAccounts = names;
    const params = new URLSearchParams(location.search);
    params.delete('account');
    for (const name of names) params.append('account', name);
    const query = params.toString();
    history.replaceState(null, '', location.pathname + (query ? '?' + query : '') + location.hash);
    showChosenAccounts(filter);
    reloadAccountSections();
}

// One button per account; shown once there is more than one to choose from.
async function loadAccountFilter() {
    const filter = document.querySelector('.account-filter');
    if (!filter) return;
    let accounts;
    try {
        const res = await fetch('/account/list', { cache: 'no-store' });
        if (!res.ok) return;
        accounts = await res.json();
    } catch (err) {
        return;
    }
    const names = accounts.map((a) => a.Name);
    for (const name of names) {
        const b = document.createElement('button');
        b.className = 'filter-btn account-btn';
        b.dataset.account = name;
        b.textContent = name;
        filter.append(b);
    }
    filter.hidden = names.length < 2 && chosenAccounts.length === 0;
    filter.addEventListener('click', (e) => {
        const button = e.target.closest('.filter-btn');
        if (!button) return;
        const name = button.dataset.account;
        if (name === undefined) return chooseAccounts(filter, []);
        chooseAccounts(filter, chosenAccounts.includes(name)
            ? chosenAccounts.filter((n) => n !== name) : [...chosenAccounts, name]);
    });
    // An address naming an account that is gone says so and shows the
    // others (every account when none is left).
    const unknown = chosenAccounts.filter((n) => !names.includes(n));
    if (unknown.length > 0) {
        const note = document.createElement('span');
        note.className = 'account-filter-note';
        note.setAttribute('role', 'status');
        note.textContent = unknown.map((n) => 'account "' + n + '" not found').join(', ');
        filter.append(note);
        filter.hidden = false;
        return chooseAccounts(filter, chosenAccounts.filter((n) => names.includes(n)));
    }
    showChosenAccounts(filter);
}

loadAccountFilter();
