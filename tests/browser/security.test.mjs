// What a page on another site can do to the owner's browser: nothing. The
// attacker page comes from a second real HTTP server on another port, and
// the browser context that opens it has no request routing, so every CORS
// preflight is the browser's own and reaches the real server.
import http from 'node:http';
import path from 'node:path';
import { launchBrowser, openPage } from './lib/browser.mjs';
import { equal, eventually, ok } from './lib/check.mjs';
import { loginThroughPage } from './login.test.mjs';
import { CREDENTIALS, Server } from './lib/server.mjs';
import { freshTotp } from './lib/totp.mjs';

const TRADE = { symbol: 'EVIL', shares: 1, product: 0, type: 0, price: 1, currency_code: 'USD', date: '2024-05-01T12:00:00Z' };

// Serves `html(origin)` at "/" from 127.0.0.1 on a free port.
function attackerSite(html) {
  return new Promise((resolve) => {
    const site = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(html);
    });
    site.listen(0, '127.0.0.1', () => resolve({ site, origin: `http://127.0.0.1:${site.address().port}` }));
  });
}

// The attacks of the report: a no-cors fetch and a self-submitting
// text/plain form (both "simple" requests that need no preflight), and a
// JSON fetch, which does.
function attackPage(victim) {
  const body = JSON.stringify(TRADE);
  return `<!DOCTYPE html><html><body>
<iframe name="sink" style="width:600px;height:120px"></iframe>
<form id="f" method="post" enctype="text/plain" target="sink" action="${victim}/trade/add">
  <input type="hidden" name='${body.slice(0, -1)},"x":"' value='"}'>
</form>
<pre id="log"></pre>
<script>
  const log = (t) => { document.getElementById('log').textContent += t + '\\n'; };
  window.results = {};
  (async () => {
    try {
      await fetch('${victim}/trade/add', { method: 'POST', mode: 'no-cors', credentials: 'include',
        headers: { 'Content-Type': 'text/plain' }, body: '${body}' });
      window.results.noCors = 'sent';
    } catch (e) { window.results.noCors = 'failed: ' + e.message; }
    try {
      const r = await fetch('${victim}/currency/add', { method: 'POST', credentials: 'include',
        headers: { 'Content-Type': 'application/json' }, body: '{"code":"EVL","name":"evil"}' });
      window.results.json = 'status ' + r.status;
    } catch (e) { window.results.json = 'blocked'; }
    document.getElementById('f').submit();
    window.results.form = 'submitted';
    log(JSON.stringify(window.results));
  })();
</script></body></html>`;
}

function framingPage(victim) {
  return `<!DOCTYPE html><html><body>
<iframe id="login" src="${victim}/login" style="width:600px;height:300px"></iframe>
<iframe id="admin" src="${victim}/admin" style="width:600px;height:300px"></iframe>
</body></html>`;
}

// A session token from the real login endpoint (the guard is off here).
async function sessionToken(server) {
  const code = await freshTotp(CREDENTIALS.secret);
  const res = await fetch(server.apiBase + '/auth/login', {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ username: CREDENTIALS.username, password: CREDENTIALS.password, auth_code: code }),
  });
  const m = /^session=([^;]+);/.exec(res.headers.get('set-cookie') || '');
  if (res.status !== 200 || !m) throw new Error(`login answered ${res.status}`);
  return m[1];
}

function sessionCookie(server, token) {
  return { name: 'session', value: token, domain: 'localhost', path: '/', httpOnly: true, secure: true, sameSite: 'Lax' };
}

// A context with no routing at all, holding the owner's session.
async function plainContext(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  context.setDefaultTimeout(8000);
  await context.addCookies([sessionCookie(server, await sessionToken(server))]);
  return context;
}

function requestLines(server, method, urlPath, origin) {
  return server.stderr.split('\n').filter((l) => l.endsWith(`Incoming request: ${method} ${urlPath} from ${origin}`));
}

export default {
  name: 'security',

  async setup(ctx) {
    // The open API: the origin check alone has to stop the attacks.
    const server = await new Server(ctx.binary).start();
    ctx.servers.push(server);
    const usd = await server.request('POST', '/currency/add', { code: 'USD', name: 'US Dollar' });
    if (usd.status !== 201) throw new Error(`seeding answered ${usd.status}`);
    return { server };
  },

  tests: [
    {
      name: 'a page on another origin cannot write, while the own origin can',
      async run({ server }, ctx) {
        const { site, origin } = await attackerSite(attackPage(server.pageBase));
        try {
          const context = await plainContext(ctx.browser, server);
          const page = await context.newPage();
          await page.goto(origin + '/');
          await eventually(async () => ok(await page.evaluate(() => window.results.form === 'submitted'), 'attacks done'));
          // The form's reply lands in the frame; wait for the request to reach the server.
          await eventually(async () => ok(requestLines(server, 'POST', '/trade/add', origin).length >= 2, 'both simple requests arrived'));
          const results = await page.evaluate(() => window.results);
          equal(results.noCors, 'sent', 'the no-cors fetch went out');
          equal(results.json, 'blocked', 'the JSON fetch was stopped by its preflight');
          ok(requestLines(server, 'OPTIONS', '/currency/add', origin).length === 1, 'the browser sent its own preflight');
          equal(requestLines(server, 'POST', '/currency/add', origin).length, 0, 'no JSON post after the preflight');
          await page.screenshot({ path: path.join(ctx.output, 'security-attack.png') });
          equal(await server.list('/trade/list'), [], 'no trade stored');
          equal((await server.list('/currency/list')).map((c) => c.Code), ['USD'], 'no currency stored');

          // The same browser on the server's own origin writes as before.
          const own = await context.newPage();
          await own.goto(server.pageBase + '/health');
          const status = await own.evaluate(async (trade) => (await fetch('/trade/add', {
            method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(trade),
          })).status, TRADE);
          equal(status, 200, 'same-origin write');
          equal((await server.list('/trade/list')).map((t) => t.Symbol), ['EVIL'], 'the own write is stored');
          await context.close();
        } finally {
          site.close();
        }
      },
    },
    {
      name: 'another origin cannot frame the pages',
      async run({ server }, ctx) {
        const { site, origin } = await attackerSite(framingPage(server.pageBase));
        try {
          const context = await plainContext(ctx.browser, server);
          const page = await context.newPage();
          const refused = [];
          page.on('console', (m) => { if (/frame-ancestors|X-Frame-Options/i.test(m.text())) refused.push(m.text()); });
          await page.goto(origin + '/');
          await eventually(async () => ok(refused.length >= 2, `framing refused twice (${refused.length})`));
          for (const f of page.frames().filter((f) => f !== page.mainFrame())) {
            const text = await f.evaluate(() => document.body ? document.body.innerText : '').catch(() => '');
            ok(!/Passphrase|portfolio admin/i.test(text), `no page content in the frame ${f.url()}`);
          }
          await page.screenshot({ path: path.join(ctx.output, 'security-framing.png') });
          await context.close();
        } finally {
          site.close();
        }
      },
    },
    {
      name: 'a name made to point at this machine is refused',
      async run({ server }, ctx) {
        const browser = await launchBrowser(['--host-resolver-rules=MAP rebind.test 127.0.0.1']);
        try {
          const page = await browser.newPage();
          const reply = await page.goto(`http://rebind.test:${server.port}/`);
          equal(reply.status(), 421, 'status');
          equal((await page.locator('body').innerText()).trim(), 'misdirected request', 'body');
          const own = await page.goto(`http://localhost:${server.port}/health`);
          equal(own.status(), 200, 'localhost still served');
        } finally {
          await browser.close();
        }
      },
    },
    {
      name: 'the pages work under their policy without a single violation; log out ends the session',
      async run({ server }, ctx) {
        const { context, page } = await openPage(ctx.browser);
        await context.addInitScript(() => {
          window.__violations = [];
          document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sample}`));
        });
        const violations = () => page.evaluate(() => window.__violations);

        // The dashboard: htmx loads, the page's own listeners run.
        let failHealth = true;
        await page.route('**/health/fragment', (r) => (failHealth ? r.fulfill({ status: 500, body: 'down' }) : r.continue()));
        await page.goto(server.pageBase + '/');
        await eventually(async () => ok((await page.locator('.status-bar').innerText()).includes('backend unreachable'), 'error markup'));
        failHealth = false;
        await page.locator('.status-bar .refresh-btn').click();
        await page.locator('.status-bar .status-dot.ok').waitFor();
        await page.locator('.trades-toggle').click();
        equal(await page.locator('.trades-toggle').getAttribute('aria-expanded'), 'true', 'toggle ran');
        equal(await violations(), [], 'dashboard violations');

        await page.goto(server.pageBase + '/login');
        await page.locator('#username').fill('nobody');
        await page.locator('#password').fill('x');
        await page.locator('#auth-code').fill('123456');
        await page.locator('.btn-login').click();
        await eventually(async () => equal((await page.locator('#login-response').textContent()).trim(), 'username or password is not valid', 'login reply shown'));
        equal(await violations(), [], 'login violations');

        const token = await sessionToken(server);
        await context.addCookies([sessionCookie(server, token)]);
        await page.goto(server.pageBase + '/admin');
        await page.locator('.nav-item', { hasText: 'Add Trade' }).click();
        ok(await page.locator('#page-add-trade').isVisible(), 'navigate ran');
        await page.locator('.type-btn', { hasText: 'DIVIDEND' }).click();
        ok(await page.locator('#dividend-fields').isVisible(), 'setTradeType ran');
        await page.locator('.nav-item', { hasText: 'Dashboard' }).click();
        equal(await violations(), [], 'admin violations');
        await page.screenshot({ path: path.join(ctx.output, 'security-admin-logout.png') });

        await page.locator('#logout').click();
        await page.waitForURL(server.pageBase + '/login');
        const cookies = await context.cookies();
        ok(!cookies.some((c) => c.name === 'session'), 'cookie cleared');
        const again = await fetch(server.apiBase + '/admin', { headers: { Cookie: 'session=' + token }, redirect: 'manual' });
        equal(again.status, 303, 'the token no longer opens /admin');
        await page.goto(server.pageBase + '/admin');
        equal(new URL(page.url()).pathname, '/login', 'admin sends to the login page');
      },
    },
    {
      name: 'a private dashboard sends visitors to the login page and opens after the login',
      async run(_, ctx) {
        const server = await new Server(ctx.binary, { DASHBOARD_PUBLIC: 'false' }).start();
        ctx.servers.push(server);
        const { page } = await openPage(ctx.browser);
        await page.goto(server.pageBase + '/');
        equal(new URL(page.url()).pathname, '/login', 'the dashboard redirects');
        await page.locator('.btn-login').waitFor();
        await loginThroughPage(page, server);
        await page.goto(server.pageBase + '/');
        equal(new URL(page.url()).pathname, '/', 'the dashboard opens with the session');
        await page.locator('.status-bar .status-dot.ok').waitFor();
        await page.screenshot({ path: path.join(ctx.output, 'security-private-dashboard.png') });
        const stranger = await fetch(server.apiBase + '/positions/fragment');
        equal(stranger.status, 401, 'fragments need the owner');
      },
    },
  ],
};
