// The Add Price and Add Rate views, each with its payload shown live.
import {
    $, clearForm, currencyChoices, dayToDateTime, fillCurrencySelect, numOrZero, onActions, onView, previewOnEdit,
    submitForm, value,
} from './admin-core.js';

function datedPayload(payload, day) {
    if (day) payload.date = dayToDateTime(day);
    return payload;
}

function pricePayload() {
    return datedPayload({
        symbol: value('price-symbol').toUpperCase(),
        price: numOrZero(value('price-value')),
    }, value('price-date'));
}

function ratePayload() {
    return datedPayload({
        code: value('rate-code'),
        rate: numOrZero(value('rate-value')),
    }, value('rate-date'));
}

function updatePricePreview() {
    $('price-preview').textContent = JSON.stringify(pricePayload(), null, 2);
}

function updateRatePreview() {
    $('rate-preview').textContent = JSON.stringify(ratePayload(), null, 2);
}

// The server checks the values itself; its messages are shown as they come.
function submitPrice() {
    return submitForm('#price-form', 'price-feedback', '/price/add', pricePayload(), 'price recorded');
}

function submitRate() {
    return submitForm('#rate-form', 'rate-feedback', '/rate/add', ratePayload(), 'rate recorded');
}

function resetPriceForm() {
    clearForm(['price-symbol', 'price-value', 'price-date'], 'price-feedback', updatePricePreview);
}

function resetRateForm() {
    clearForm(['rate-value', 'rate-date'], 'rate-feedback', updateRatePreview);
}

async function loadRateCurrencies() {
    fillCurrencySelect($('rate-code'), await currencyChoices(), true);
    updateRatePreview();
}

onActions({
    'submit-price': submitPrice,
    'reset-price': resetPriceForm,
    'submit-rate': submitRate,
    'reset-rate': resetRateForm,
});
onView('add-price', updatePricePreview);
onView('add-rate', loadRateCurrencies);
previewOnEdit($('price-form'), updatePricePreview);
previewOnEdit($('rate-form'), updateRatePreview);
updatePricePreview();
updateRatePreview();
