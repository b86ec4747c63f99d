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
