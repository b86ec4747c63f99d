// The Add Trade view: a buy, sell or dividend, with its payload shown live.
import {
    $, accountNames, clearForm, dayToDateTime, fillAccountSelect, getObject, intOrZero, loadCurrencies, numOrZero, offerCurrencies, onActions,
    onView, previewOnEdit, quantity, readShares, showFeedback, submitForm, todayUTC, value,
} from './admin-core.js';

const TYPE_CLASSES = ['active-buy', 'active-sell', 'active-div'];

function setTradeType(type, button) {
    document.querySelectorAll('.type-btn').forEach((b) => b.classList.remove(...TYPE_CLASSES));
    button.classList.add(TYPE_CLASSES[type]);
    $('trade-type').value = String(type);
    $('dividend-fields').classList.toggle('visible', type === 2);
    updateTradePreview();
}

// Exactly what submitTrade sends.
function tradePayload() {
    const payload = {
        symbol: value('trade-symbol').toUpperCase(),
        shares: readShares(value('trade-shares')).value ?? 0,
        product: intOrZero(value('trade-product')),
        type: intOrZero(value('trade-type')),
        price: numOrZero(value('trade-price')),
        currency_code: value('trade-currency'),
        date: dayToDateTime(value('trade-date') || todayUTC()),
    };
    const fee = numOrZero(value('trade-fee'));
    if (payload.type !== 2 && fee !== 0) payload.fee = fee;
    if (value('trade-account')) payload.account = value('trade-account');
    if (payload.type === 2) {
        payload.net_value = numOrZero(value('div-net'));
        payload.tax_amount = numOrZero(value('div-tax-amount'));
        payload.tax_rate = numOrZero(value('div-tax-rate'));
        const paid = value('div-payment-date');
        if (paid) payload.payment_date = dayToDateTime(paid);
    }
    return payload;
}

function updateTradePreview() {
    $('trade-preview').textContent = JSON.stringify(tradePayload(), null, 2);
}

// What the sale or dividend would do to the holding, asked before sending:
// true to go on. A holding that cannot be read asks nothing.
async function confirmHolding(payload, shares) {
    if (payload.type === 0) return true;
    let held;
    try {
        const day = payload.date.slice(0, 10);
        const reply = await getObject('/positions/held?symbol=' + encodeURIComponent(payload.symbol) + '&date=' + day);
        held = Math.max(Number(reply.Shares) || 0, 0);
    } catch (err) {
        return true;
    }
    if (payload.type === 2) {
        return held > 0 || window.confirm('no shares of ' + payload.symbol + ' held on ' + payload.date.slice(0, 10) +
            ' — record it anyway?');
    }
    if (shares <= held) return true;
    const short = quantity(Number((shares - held).toFixed(8)));
    return window.confirm('this sale opens a short of ' + short + ' shares — record it anyway?');
}

async function submitTrade() {
    const payload = tradePayload();
    const shares = readShares(value('trade-shares'));
    if (!payload.symbol || payload.price === 0 || shares.error === '✗ fill in required fields') {
        showFeedback('trade-feedback', 'error', '✗ fill in required fields');
        return;
    }
    // What the server would refuse never leaves the page: its message here.
    if (shares.error) {
        showFeedback('trade-feedback', 'error', '✗ ' + shares.error);
        return;
    }
    if (!await confirmHolding(payload, Number(value('trade-shares')))) {
        showFeedback('trade-feedback', 'error', '✗ not recorded');
        return;
    }
    return submitForm('#trade-form', 'trade-feedback', '/trade/add', payload, 'trade recorded');
}

function resetTradeForm() {
    $('trade-type').value = '0';
    document.querySelectorAll('.type-btn').forEach((b) => b.classList.remove(...TYPE_CLASSES));
    document.querySelector('.type-btn[data-val="0"]').classList.add('active-buy');
    $('dividend-fields').classList.remove('visible');
    const fields = ['trade-symbol', 'trade-shares', 'trade-price', 'trade-product', 'div-net',
        'div-tax-amount', 'div-tax-rate', 'div-payment-date', 'trade-date', 'trade-fee'];
    clearForm(fields, 'trade-feedback', updateTradePreview);
}

onActions({
    'trade-type': (button) => setTradeType(intOrZero(button.dataset.val), button),
    'submit-trade': submitTrade,
    'reset-trade': resetTradeForm,
});
// The accounts to file the trade under; none chosen is the default one.
async function loadTradeAccounts() {
    fillAccountSelect($('trade-account'), await accountNames(), 'default account');
    updateTradePreview();
}

onView('add-trade', () => {
    loadCurrencies();
    loadTradeAccounts();
});
offerCurrencies('trade-currency', true, updateTradePreview);
previewOnEdit($('trade-form'), updateTradePreview);
$('trade-date').value = todayUTC();
updateTradePreview();
