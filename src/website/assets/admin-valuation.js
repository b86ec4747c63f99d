// The Valuation and Realized Sales views, each with its method and date or
// year filters.
import {
    $, cell, figure, getList, getObject, grouped, isStalePrice, loadTable, markStale, onActions, onView, quantity, row,
    sharesCell, signed, STALE_PRICE_DAYS, value,
} from './admin-core.js';
import { showYearTotals } from './admin-totals.js';

function setFigure(id, n, withSign) {
    const el = $(id);
    el.textContent = figure(n);
    el.classList.remove('gain-up', 'gain-down');
    if (withSign) signed(el, n);
}

function query(params) {
    const parts = Object.entries(params).filter(([, v]) => v).map(([k, v]) => k + '=' + encodeURIComponent(v));
    return parts.length ? '?' + parts.join('&') : '';
}

export function loadValuation() {
    const day = value('valuation-date');
    return loadTable('valuation', 'valuation-body', 10, 'no positions', () => getObject('/portfolio/summary' + query({
        method: value('valuation-method'),
        date: day ? day + 'T23:59:59Z' : '',
    })), showValuation);
}

// The cards and the missing-data line; returns the table's rows.
function showValuation(v) {
    const t = v.Totals;
    $('valuation-subtitle').textContent = 'in ' + v.BaseCurrency + ' · ' + v.Method + ' cost';
    setFigure('val-market', t.MarketValue, false);
    setFigure('val-unrealized', t.UnrealizedGain, true);
    $('val-unrealized-pct').textContent = t.CostBasis > 0 ? (t.UnrealizedGain / t.CostBasis * 100).toFixed(2) + '%' : '';
    setFigure('val-realized', t.RealizedGain, true);
    setFigure('val-dividends', t.Dividends, false);
    setFigure('val-total', t.TotalReturn, true);
    $('val-fees').textContent = 'fees ' + figure(t.Fees);
    const missing = [];
    if (v.Missing.Prices) missing.push('no price for ' + v.Missing.Prices.join(', '));
    if (v.Missing.Rates) missing.push('no exchange rate for ' + v.Missing.Rates.join(', ') + ' (left out of the totals)');
    $('valuation-missing').textContent = missing.length ? 'missing: ' + missing.join(' · ') : '';
    const stale = (p) => p.Shares !== 0 && p.PriceDate !== null && isStalePrice(p.PriceDate, v.Date);
    const staleNames = (v.Positions || []).filter(stale).map((p) => p.Symbol + ' (' + p.PriceDate.slice(0, 10) + ')');
    $('valuation-stale').textContent = staleNames.length
        ? 'stale: price older than ' + STALE_PRICE_DAYS + ' days for ' + staleNames.join(', ') : '';
    const priceCell = (p) => (stale(p) ? markStale(cell(figure(p.Price)), p.PriceDate) : cell(figure(p.Price)));
    return (v.Positions || []).map((p) => row([
        cell(p.Symbol, 'td-sym'),
        cell(p.CurrencyCode, 'td-muted'),
        sharesCell(p.Shares),
        cell(figure(p.AverageCost)),
        priceCell(p),
        cell(figure(p.MarketValueBase)),
        signed(cell(figure(p.UnrealizedGainBase)), p.UnrealizedGainBase),
        signed(cell(figure(p.RealizedGainBase)), p.RealizedGainBase),
        cell(figure(p.DividendsBase)),
        cell(p.Weight === null ? '—' : Number(p.Weight).toFixed(1) + '%', 'td-muted'),
    ]));
}

function loadRealized() {
    return loadTable('realized', 'realized-body', 10, 'no realized sales', () => getList('/portfolio/realized' + query({
        method: value('realized-method'),
        year: value('realized-year'),
    })), (sales) => {
        showYearTotals('realized-years', sales, (s) => s.Date, () => '', [['gain (base)', (s) => s.GainBase]]);
        return sales.map((s) => row([
        cell(String(s.Date).slice(0, 10), 'td-muted'),
        cell(s.Symbol, 'td-sym'),
        cell(s.CurrencyCode, 'td-muted'),
        cell(quantity(s.Shares)),
        cell(figure(s.Proceeds)),
        cell(figure(s.Cost)),
        cell(figure(s.Fees)),
        signed(cell(figure(s.Gain)), s.Gain),
        signed(cell(figure(s.GainBase)), s.GainBase),
        cell(s.HoldingDays === null ? '—' : Number(s.HoldingDays).toFixed(0), 'td-muted'),
        ]));
    });
}

onActions({
    'load-valuation': loadValuation,
    'load-realized': loadRealized,
});
onView('valuation', loadValuation);
onView('realized', loadRealized);
