// The admin console. Each view is a module of its own that registers what
// opening it loads and the actions its markup names (data-click,
// data-change); the sidebar entries name their view (data-view). This one
// brings them together and starts the console.
import { $, loadCurrencies } from './admin-core.js';
import { loadCharts, loadPositions } from './admin-overview.js';
import './admin-history.js';
import './admin-trade-form.js';
import './admin-company-form.js';
import './admin-valuation.js';
import './admin-dividends.js';
import './admin-prices.js';
import './admin-splits.js';
import './admin-import.js';
import './admin-market.js';
import './admin-layout.js';
import './admin-accounts.js';
import './admin-cash.js';

// ---- status pill ---------------------------------------------------------

async function checkHealth() {
    let state;
    try {
        const res = await fetch('/health', { cache: 'no-store' });
        state = res.status === 200 ? 'live' : 'degraded';
    } catch (err) {
        state = 'offline';
    }
    const pill = document.querySelector('.status-pill');
    pill.classList.remove('live', 'degraded', 'offline');
    pill.classList.add(state);
    $('status-text').textContent = state;
}

// ---- start ---------------------------------------------------------------

loadPositions();
loadCharts();
loadCurrencies();
checkHealth();
setInterval(checkHealth, 60000);
