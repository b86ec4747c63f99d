// The login page: the real endpoint, codes computed here from the known secret.
import path from 'node:path';
import { openPage } from './lib/browser.mjs';
import { equal, eventually, ok } from './lib/check.mjs';
import { CREDENTIALS, OWNER, Server } from './lib/server.mjs';
import { freshTotp } from './lib/totp.mjs';

// Fills the form and submits it with the button, as a person would.
export async function submitLogin(page, { username, password, code }) {
  await page.locator('#username').fill(username);
  await page.locator('#password').fill(password);
  await page.locator('#auth-code').fill(code);
  await page.locator('.btn-login').click();
}

// Logs in through the page; leaves the page on /admin.
export async function loginThroughPage(page, server) {
  await page.goto(server.pageBase + '/login');
  const code = await freshTotp(CREDENTIALS.secret);
  await submitLogin(page, { username: CREDENTIALS.username, password: CREDENTIALS.password, code });
  await page.waitForURL(server.pageBase + '/admin');
}

function wrongCode(code) {
  return String((Number(code) + 1) % 1000000).padStart(6, '0');
}

export default {
  name: 'login',

  async setup(ctx) {
    const server = await new Server(ctx.binary).start();
    ctx.servers.push(server);
    return { server };
  },

  tests: [
    {
      name: 'right credentials and the current code land on /admin',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser);
        await page.goto(server.pageBase + '/login');
        equal(await page.title(), `Portfolio — ${OWNER.name}`, 'title');
        equal((await page.locator('.corner-mark').textContent()).trim(), `${OWNER.initials} — 2026`, 'corner mark');
        await page.waitForTimeout(800);
        await page.screenshot({ path: path.join(ctx.output, 'login.png') });
        await loginThroughPage(page, server);
        equal(await page.title(), `Portfolio Admin — ${OWNER.name}`, 'admin page title');
        const cookies = await page.context().cookies();
        const session = cookies.find((c) => c.name === 'session');
        ok(session && session.httpOnly && session.secure, 'session cookie kept, HttpOnly and Secure');
      },
    },
    {
      name: 'the browser keeps a device cookie that strangers\' failures do not hold back',
      async run(state, ctx) {
        const server = await new Server(ctx.binary, { LOGIN_GUARD: 'on' }).start();
        ctx.servers.push(server);
        const { page } = await openPage(ctx.browser);
        await loginThroughPage(page, server);
        const device = (await page.context().cookies()).find((c) => c.name === 'device');
        ok(device, 'device cookie kept');
        equal([device.httpOnly, device.secure, device.sameSite, device.path], [true, true, 'Strict', '/auth/login'],
          'device cookie attributes');
        ok(device.expires > Date.now() / 1000 + 399 * 86400, 'kept for 400 days');
        // Strangers from the same address fail until it must wait.
        const guess = () => fetch(server.apiBase + '/auth/login', {
          method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
          body: 'username=owner&password=guess&auth_code=000000' });
        for (let i = 0; i < 5; i++) equal((await guess()).status, 401, `guess ${i + 1}`);
        equal((await guess()).status, 429, 'the address waits');
        // The owner's browser is checked, not made to wait: 401 "invalid auth
        // code" when this code's step has logged in already, else a login.
        await page.goto(server.pageBase + '/login');
        const response = page.waitForResponse('**/auth/login');
        await submitLogin(page, { username: CREDENTIALS.username, password: CREDENTIALS.password,
          code: await freshTotp(CREDENTIALS.secret, 0) });
        const status = (await response).status();
        ok(status === 401 || status === 200, `not held back: ${status}`);
        if (status === 401) {
          await eventually(async () => equal((await page.locator('#login-response').textContent()).trim(),
            'invalid auth code', 'message'));
        }
        await page.screenshot({ path: path.join(ctx.output, 'login-device-cookie.png') });
      },
    },
    {
      name: 'failed logins show the server\'s message as text and stay on the page',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser);
        await page.goto(server.pageBase + '/login');
        const code = await freshTotp(CREDENTIALS.secret);
        const cases = [
          { what: 'wrong code', username: CREDENTIALS.username, password: CREDENTIALS.password, code: wrongCode(code), message: 'invalid auth code' },
          { what: 'wrong password', username: CREDENTIALS.username, password: 'nope', code, message: 'username or password is not valid' },
          { what: 'empty code', username: CREDENTIALS.username, password: CREDENTIALS.password, code: '', message: 'form value is empty' },
          // Markup in a reply must not become elements.
          { what: 'html-looking message', username: CREDENTIALS.username, password: CREDENTIALS.password, code,
            message: '<b>nope</b>', reply: { status: 401, body: '<b>nope</b>\n' } },
        ];
        for (const c of cases) {
          if (c.reply) await page.route('**/auth/login', (route) => route.fulfill({ ...c.reply, contentType: 'text/plain; charset=utf-8' }));
          const response = page.waitForResponse('**/auth/login');
          await submitLogin(page, c);
          await response;
          const area = page.locator('#login-response');
          await eventually(async () => equal((await area.textContent()).trim(), c.message, `${c.what}: message`));
          equal(await area.evaluate((e) => e.children.length), 0, `${c.what}: no elements in the response area`);
          equal(new URL(page.url()).pathname, '/login', `${c.what}: still on the login page`);
          if (c.reply) await page.unroute('**/auth/login');
        }
      },
    },
    {
      name: 'an empty user name is refused by the browser before any request',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser);
        await page.goto(server.pageBase + '/login');
        let sent = 0;
        page.on('request', (r) => { if (r.url().endsWith('/auth/login')) sent++; });
        await submitLogin(page, { username: '', password: CREDENTIALS.password, code: '123456' });
        await page.waitForTimeout(300);
        equal(sent, 0, 'login requests sent');
        ok(await page.locator('#username').evaluate((e) => e.matches(':invalid')), 'user name marked invalid');
      },
    },
    {
      name: 'the button shows a busy state while the login is in flight',
      async run({ server }, ctx) {
        const { page } = await openPage(ctx.browser);
        await page.goto(server.pageBase + '/login');
        let release;
        const held = new Promise((r) => { release = r; });
        await page.route('**/auth/login', async (route) => { await held; await route.continue(); });
        await submitLogin(page, { username: CREDENTIALS.username, password: CREDENTIALS.password, code: '000000' });
        const button = page.locator('.btn-login');
        await eventually(async () => ok(await button.evaluate((e) => e.classList.contains('htmx-request')), 'button marked as in flight'));
        const look = await button.evaluate((e) => ({
          opacity: Number(getComputedStyle(e).opacity),
          spinner: getComputedStyle(e.querySelector('.btn-spinner')).display,
          spinning: getComputedStyle(e.querySelector('.btn-spinner')).animationName,
        }));
        ok(look.opacity < 1, `button dimmed (opacity ${look.opacity})`);
        ok(look.spinner !== 'none' && look.spinning !== 'none', `spinner shown and turning (${JSON.stringify(look)})`);
        release();
        await eventually(async () => ok(!(await button.evaluate((e) => e.classList.contains('htmx-request'))), 'busy state cleared'));
        const idle = await button.evaluate((e) => getComputedStyle(e.querySelector('.btn-spinner')).display);
        equal(idle, 'none', 'spinner hidden when idle');
      },
    },
  ],
};
