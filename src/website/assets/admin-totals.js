// Totals per year under the Realized Sales and Dividends tables: one line
// per year (and currency, where amounts are in several), newest first.
import { $, localMoney } from './admin-core.js';

// `items` grouped by the year of `dateOf(item)` and `currencyOf(item)`;
// `amounts` names the figures summed: [label, item => number or null].
export function showYearTotals(id, items, dateOf, currencyOf, amounts) {
    const groups = new Map();
    for (const item of items) {
        const key = String(dateOf(item)).slice(0, 4) + ' ' + currencyOf(item);
        if (!groups.has(key)) groups.set(key, amounts.map(() => 0));
        const sums = groups.get(key);
        amounts.forEach(([, of], i) => {
            const v = of(item);
            sums[i] = sums[i] === null || v === null || v === undefined ? null : sums[i] + Number(v);
        });
    }
    const box = $(id);
    box.replaceChildren();
    if (groups.size === 0) return;
    const title = document.createElement('p');
    title.className = 'section-label';
    title.textContent = '// totals per year';
    box.appendChild(title);
    for (const key of [...groups.keys()].sort().reverse()) {
        const [year, currency] = key.split(' ');
        const line = document.createElement('p');
        line.className = 'year-total';
        line.dataset.year = year;
        const strong = document.createElement('b');
        strong.textContent = year;
        line.appendChild(strong);
        const parts = amounts.map(([label], i) => {
            const sum = groups.get(key)[i];
            return label + ' ' + (sum === null ? '—' : localMoney(sum)) + (currency ? ' ' + currency : '');
        });
        line.appendChild(document.createTextNode(' · ' + parts.join(' · ')));
        box.appendChild(line);
    }
}
