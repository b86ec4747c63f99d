// RFC 6238 one-time codes (HMAC-SHA1, 6 digits, 30-second steps), the kind
// the login endpoint expects.
import { createHmac } from 'node:crypto';

const BASE32 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

function base32Decode(secret) {
  let bits = 0;
  let acc = 0;
  const out = [];
  for (const ch of secret) {
    const v = BASE32.indexOf(ch);
    if (v < 0) throw new Error(`not a base32 character: ${ch}`);
    acc = (acc << 5) | v;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push((acc >>> bits) & 0xff);
    }
  }
  return Buffer.from(out);
}

// The code for the 30-second step that holds `unixSeconds`.
export function totp(secret, unixSeconds = Math.floor(Date.now() / 1000)) {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(unixSeconds / 30)));
  const digest = createHmac('sha1', base32Decode(secret)).update(counter).digest();
  const offset = digest[digest.length - 1] & 0x0f;
  const number = digest.readUInt32BE(offset) & 0x7fffffff;
  return String(number % 1000000).padStart(6, '0');
}

// A code that stays valid for at least `margin` seconds: near the end of a
// step, wait for the next one so the server sees the same step.
export async function freshTotp(secret, margin = 5) {
  const now = Date.now() / 1000;
  const left = 30 - (now % 30);
  if (left < margin) await new Promise((r) => setTimeout(r, left * 1000 + 200));
  return totp(secret);
}
