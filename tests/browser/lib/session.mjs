// The set-up the console tests share: a seeded server of their own, one
// login through the real login page, and the stored session each test
// opens the console with.
import { openPage } from './browser.mjs';
import { equal } from './check.mjs';
import { Server } from './server.mjs';
import { loginThroughPage } from '../login.test.mjs';

// The cookies and storage of a session logged in through the page.
export async function loginState(ctx, server) {
  const { context, page } = await openPage(ctx.browser);
  await loginThroughPage(page, server);
  const login = await context.storageState();
  await context.close();
  return login;
}

// What `seedWith(server)` threw, as its message, or null.
export async function seedFailureOf(seedWith, server) {
  try {
    await seedWith(server);
    return null;
  } catch (err) {
    return err.message;
  }
}

// A started server (stopped with the run), seeded by `seedWith`, which
// resolves to a failure text or null, and a login on it.
export async function seededSession(ctx, seedWith) {
  const server = await new Server(ctx.binary).start();
  ctx.servers.push(server);
  const seedFailure = await seedWith(server);
  const login = await loginState(ctx, server);
  return { server, login, seedFailure };
}

// A page on /admin with the stored session; `options.before(page)` runs
// before the page loads.
export async function openAdmin(ctx, state, options = {}) {
  const opened = await openPage(ctx.browser, { storageState: state.login, ...options });
  if (options.before) await options.before(opened.page);
  await opened.page.goto(state.server.pageBase + '/admin');
  equal(new URL(opened.page.url()).pathname, '/admin', 'admin page opened with the session');
  return opened;
}

// Opens a console view by its label in the side bar.
export async function nav(page, label) {
  await page.locator('.nav-item', { hasText: label }).click();
}
