// Small assertions for the browser tests.
import { isDeepStrictEqual, inspect } from 'node:util';

export class CheckFailure extends Error {}

const show = (v) => inspect(v, { breakLength: Infinity, depth: 4 });

export function equal(actual, expected, what) {
  if (!isDeepStrictEqual(actual, expected)) {
    throw new CheckFailure(`${what}: expected ${show(expected)}, got ${show(actual)}`);
  }
}

export function ok(condition, what) {
  if (!condition) throw new CheckFailure(what);
}

// Retries `probe` until it stops throwing; rethrows its last failure.
export async function eventually(probe, { timeout = 8000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await probe();
    } catch (err) {
      if (Date.now() > deadline) throw err;
    }
    await new Promise((r) => setTimeout(r, interval));
  }
}

// Cells of every body row of the table body matched by `selector`, as text.
export function tableText(page, selector) {
  return page.$$eval(`${selector} tr`, (rows) =>
    rows.map((tr) => Array.from(tr.cells, (td) => td.textContent.trim())));
}

export function todayUTC() {
  return new Date().toISOString().slice(0, 10);
}
