// The Dashboard and Positions views: the summary cards, both positions
// tables, the companies table and the chart fragments.
import {
    $, cell, compact, fill, getList, grouped, quantity, sharesCell, isLatest, money, onActions, onDataChange, onView, row, startLoad, stateRow,
} from './admin-core.js';

function positionBodies() {
    return document.querySelectorAll('tbody[hx-get="/positions/fragment"]');
}

function setStats(stats) {
    $('stat-positions').textContent = stats.positions;
    $('stat-shares').textContent = stats.shares;
    $('stat-trades').textContent = stats.trades;
    $('stat-currencies').textContent = stats.currencies;
}

function positionRows(positions) {
    if (positions.length === 0) return () => [stateRow(5, 'no positions')];
    // Weights come from the cost bases in this list, as on the public dashboard.
    const total = positions.reduce((sum, p) => sum + (Number(p.CostBasis) || 0), 0);
    return () => positions.map((p) => {
        const weight = total > 0 ? (Number(p.CostBasis) || 0) / total * 100 : 0;
        return row([
            cell(p.Symbol, 'td-sym'),
            cell(p.CurrencyCode, 'td-muted'),
            sharesCell(p.Shares),
            cell(money(p.CostBasis)),
            cell(weight.toFixed(1) + '%', 'td-muted'),
        ]);
    });
}

function companyRows(companies) {
    if (companies.length === 0) return [stateRow(5, 'no companies')];
    return companies.map((c) => {
        const shares = cell(compact(c.SharesOutstanding), 'td-muted');
        shares.title = grouped(c.SharesOutstanding);
        const capValue = Number(c.SharesOutstanding) * Number(c.Price);
        const cap = cell(compact(capValue));
        cap.title = money(capValue);
        return row([
            cell(c.Symbol, 'td-sym'),
            cell(c.CurrencyCode, 'td-muted'),
            cell(money(c.Price)),
            shares,
            cap,
        ]);
    });
}

// Cards, both positions tables and the companies table.
export async function loadPositions() {
    const gen = startLoad('positions');
    const [positions, companies, trades] = await Promise.allSettled([
        getList('/positions/list'),
        getList('/company/list'),
        getList('/trade/list'),
    ]);
    if (!isLatest('positions', gen)) return;

    if (positions.status === 'fulfilled') {
        const list = positions.value;
        const make = positionRows(list);
        positionBodies().forEach((body) => fill(body, make()));
        const shares = list.reduce((sum, p) => sum + (Number(p.Shares) || 0), 0);
        const codes = new Set(list.map((p) => p.CurrencyCode));
        setStats({
            positions: grouped(list.length),
            shares: quantity(Number(shares.toFixed(8))),
            trades: trades.status === 'fulfilled' ? grouped(trades.value.length) : '—',
            currencies: grouped(codes.size),
        });
    } else {
        const text = 'load failed: ' + positions.reason.message;
        positionBodies().forEach((body) => fill(body, [stateRow(5, text)]));
        setStats({
            positions: '—',
            shares: '—',
            trades: trades.status === 'fulfilled' ? grouped(trades.value.length) : '—',
            currencies: '—',
        });
    }

    if (companies.status === 'fulfilled') {
        fill($('companies-body'), companyRows(companies.value));
    } else {
        fill($('companies-body'), [stateRow(5, 'load failed: ' + companies.reason.message)]);
    }
}

// ---- charts --------------------------------------------------------------

// The dashboard's chart fragments, rendered by the server.
async function loadFragment(id, url) {
    try {
        const res = await fetch(url, { cache: 'no-store' });
        $(id).innerHTML = await res.text();
    } catch (err) {
        $(id).innerHTML = '<p class="chart-empty">server unreachable</p>';
    }
}

// The allocation view the switch last chose.
let allocationBy = 'symbol';

export function loadCharts(range) {
    loadFragment('admin-performance', '/performance/fragment?range=' + encodeURIComponent(range || 'all'));
    loadFragment('admin-allocation', '/allocation/fragment?by=' + allocationBy);
    loadFragment('admin-income', '/dividend/calendar/fragment');
}

onActions({
    'allocation-by': (button) => {
        allocationBy = button.dataset.by;
        for (const b of button.parentElement.querySelectorAll('.range-btn')) b.classList.toggle('active', b === button);
        loadFragment('admin-allocation', '/allocation/fragment?by=' + encodeURIComponent(allocationBy));
    },
});

// Each switch inside the section names the fragment it shows in hx-get.
$('admin-performance').addEventListener('click', (e) => {
    const button = e.target.closest('button[hx-get]');
    if (button) loadFragment('admin-performance', button.getAttribute('hx-get'));
});

onView('dashboard', () => {
    loadPositions();
    loadCharts();
});
onView('positions', loadPositions);
onDataChange(loadPositions);
