// The console on a narrow screen: the sidebar is hidden there, and the menu
// control in the top bar opens and closes it; choosing a view closes it.
import { $ } from './admin-core.js';

function setMenu(open) {
    $('sidebar').classList.toggle('open', open);
    $('menu-toggle').setAttribute('aria-expanded', open ? 'true' : 'false');
}

$('menu-toggle').addEventListener('click', () => setMenu(!$('sidebar').classList.contains('open')));
$('sidebar').addEventListener('click', (e) => {
    if (e.target.closest('[data-view]')) setMenu(false);
});
