// The Market Data view: the latest price per company with its freshness,
// the feed's status and a refresh, price and rate file imports, and the
// companies' details.
import {
    $, cell, figure, getList, getObject, hideFeedback, isStalePrice, loadTable, markStale, onActions,
    onView, row, sendJSON, sendRowChange, showFeedback, value,
} from './admin-core.js';
import { importPlural, ISSUES_MAX, postImport } from './admin-import.js';

const marketState = { details: [] };

function feedLine(s) {
    if (!s.Enabled) return 'feed off: set QUOTES_URL or RATES_URL to fetch prices and rates by itself';
    const when = (t) => (t ? t.slice(0, 16).replace('T', ' ') + ' UTC' : '—');
    const parts = [s.Running ? 'feed running…' : 'feed: last run ' + when(s.LastRun), 'next ' + when(s.NextRun)];
    if (s.Rates) parts.push('rates: ' + s.Rates.Result);
    return parts.join(' · ');
}

function loadMarket() {
    return loadTable('market', 'market-body', 4, 'no companies', async () => {
        const [companies, latest, status, details] = await Promise.all([getList('/company/list'),
            getList('/price/latest'), getObject('/market/status'), getList('/company/details')]);
        return { companies, latest, status, details };
    }, showMarket);
}

// The feed line, the details form's companies; returns a row per company.
function showMarket(m) {
    $('market-feed-line').textContent = feedLine(m.status);
    $('market-refresh').disabled = !m.status.Enabled;
    $('market-errors').textContent = (m.status.Errors || []).join(' · ');
    marketState.details = m.details;
    const select = $('details-symbol');
    const chosen = select.value;
    select.replaceChildren(...m.details.map((d) => new Option(d.Symbol, d.Symbol)));
    if (m.details.some((d) => d.Symbol === chosen)) select.value = chosen;
    showCompanyDetails();
    const latest = new Map(m.latest.map((p) => [p.Symbol, p]));
    const results = new Map((m.status.Symbols || []).map((x) => [x.Symbol, x.Result]));
    const now = new Date().toISOString();
    return m.companies.map((c) => {
        const p = latest.get(c.Symbol);
        const date = p ? cell(p.Date.slice(0, 10)) : cell('no price', 'price-missing');
        if (p && isStalePrice(p.Date, now)) markStale(date, p.Date);
        return row([cell(c.Symbol, 'td-sym'), cell(p ? figure(p.Price) : '—'), date,
            cell(results.get(c.Symbol) || '', 'td-muted')]);
    });
}

// Asks for a run, then follows the status until that run has ended.
async function refreshMarketFeed(button) {
    button.disabled = true;
    try {
        const before = (await getObject('/market/status')).LastRun;
        const sent = await sendJSON('POST', '/market/refresh');
        if (!sent.ok) {
            $('market-feed-line').textContent = sent.message;
            return;
        }
        $('market-feed-line').textContent = 'feed running…';
        for (let i = 0; i < 240; i++) {
            await new Promise((done) => setTimeout(done, 500));
            const s = await getObject('/market/status');
            if (!s.Running && s.LastRun !== before) break;
        }
    } catch (err) {
        $('market-feed-line').textContent = 'refresh failed: ' + err.message;
        return;
    } finally {
        button.disabled = false;
    }
    await loadMarket();
}

async function submitMarketFile(dryRun) {
    hideFeedback('market-import-feedback');
    const file = $('market-file').files[0];
    if (!file) return showFeedback('market-import-feedback', 'error', '✗ choose a file');
    const kind = value('market-kind');
    const symbol = value('market-symbol').trim().toUpperCase();
    const path = '/import/' + kind + (kind === 'prices' && symbol ? '?symbol=' + encodeURIComponent(symbol) : '');
    const r = await postImport(file, dryRun, null, path);
    if (!r.report) return showFeedback('market-import-feedback', 'error', '✗ ' + r.message);
    const rep = r.report;
    const notes = [...(rep.Errors || []).map((e) => ['error', 'row ' + e.Row + (e.Column ? ', ' + e.Column : '') + ': ' + e.Message]),
        ...(rep.Warnings || []).map((w) => ['warning', 'row ' + w.Row + ': ' + w.Message])];
    // A long report is cut by the server, which counts what it left out.
    const left = Math.max(0, notes.length - ISSUES_MAX) + (rep.MoreErrors || 0) + (rep.MoreWarnings || 0);
    const items = notes.slice(0, ISSUES_MAX);
    if (left > 0) items.push(['warning', '… and ' + importPlural(left, 'more note') + ' not shown']);
    $('market-import-issues').replaceChildren(...items.map(([kind, text]) => {
        const li = document.createElement('li');
        li.className = 'issue-' + kind;
        li.textContent = text;
        return li;
    }));
    const errors = (rep.Errors || []).length + (rep.MoreErrors || 0);
    $('market-import-summary').textContent = importPlural(rep.Rows, 'row') + ' read · ' +
        (errors ? importPlural(errors, 'error') + ', nothing stored' : dryRun ? 'ready to import' : importPlural(rep.Imported, kind === 'prices' ? 'price' : 'rate') + ' stored');
    if (r.ok) showFeedback('market-import-feedback', 'success', dryRun ? '✓ checked' : '✓ imported');
    else showFeedback('market-import-feedback', 'error', '✗ the file has errors');
    if (r.ok && !dryRun) await loadMarket();
}

function showCompanyDetails() {
    const d = marketState.details.find((x) => x.Symbol === value('details-symbol'));
    $('details-name').value = d ? d.Name : '';
    $('details-quote').value = d && d.QuoteSymbol !== d.Symbol ? d.QuoteSymbol : '';
    $('details-sector').value = d ? d.Sector : '';
    $('details-country').value = d ? d.Country : '';
    $('details-class').value = d ? d.AssetClass : '';
}

async function submitCompanyDetails(button) {
    hideFeedback('details-feedback');
    const symbol = value('details-symbol');
    if (!symbol) return showFeedback('details-feedback', 'error', '✗ add a company first');
    await sendRowChange(button, 'PUT', '/company/' + encodeURIComponent(symbol) + '/details', {
        name: value('details-name').trim(),
        quote_symbol: value('details-quote').trim(),
        sector: value('details-sector').trim(),
        country: value('details-country').trim(),
        asset_class: value('details-class'),
    }, 'details-feedback', 'details saved', loadMarket);
    button.disabled = false;
}

onView('market', loadMarket);
onActions({
    refreshMarketFeed,
    previewMarketFile: () => submitMarketFile(true),
    importMarketFile: () => submitMarketFile(false),
    showMarketFileName: (input) => {
        $('market-file-name').textContent = input.files[0] ? input.files[0].name : 'no file chosen';
    },
    showCompanyDetails,
    submitCompanyDetails,
});
