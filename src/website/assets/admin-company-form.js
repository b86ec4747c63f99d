// The Add Company view, with its payload shown live.
import {
    $, clearForm, intOrZero, loadCurrencies, numOrZero, offerCurrencies, onActions, onView, previewOnEdit,
    showFeedback, submitForm, value,
} from './admin-core.js';

function companyPayload() {
    return {
        symbol: value('co-symbol').toUpperCase(),
        shares_outstanding: intOrZero(value('co-shares-out')),
        price: numOrZero(value('co-price')),
        currency_id: intOrZero(value('co-currency-id')),
        currency_code: value('co-currency-code'),
    };
}

function updateCompanyPreview() {
    $('company-preview').textContent = JSON.stringify(companyPayload(), null, 2);
}

function submitCompany() {
    const payload = companyPayload();
    if (!payload.symbol || payload.price === 0) {
        showFeedback('company-feedback', 'error', '✗ fill in required fields');
        return;
    }
    return submitForm('#page-add-company', 'company-feedback', '/company/add', payload, 'company added');
}

function resetCompanyForm() {
    clearForm(['co-symbol', 'co-currency-id', 'co-price', 'co-shares-out'], 'company-feedback', updateCompanyPreview);
}

onActions({
    'submit-company': submitCompany,
    'reset-company': resetCompanyForm,
});
onView('add-company', loadCurrencies);
offerCurrencies('co-currency-code', false, updateCompanyPreview);
previewOnEdit(document.querySelector('#page-add-company .form-grid'), updateCompanyPreview);
updateCompanyPreview();
