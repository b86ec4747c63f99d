#!/usr/bin/env bash
# Creates .env with fresh login credentials and API token when there is
# none, and prints them once so the owner can note the password and token
# and enrol the secret in an authenticator app. An existing .env is never
# touched.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -e .env ] && exit 0

random_text() {  # length, allowed characters
  # head closes the pipe early on purpose; that is not a failure here.
  (set +o pipefail; LC_ALL=C tr -dc "$2" </dev/urandom | head -c "$1")
}

user=owner
password=$(random_text 20 'A-Za-z0-9')
secret=$(random_text 32 'A-Z2-7')
api_token=$(random_text 43 'A-Za-z0-9')

umask 077
tmp=$(mktemp .env.XXXXXX)
cat >"$tmp" <<ENV
username=$user
password=$password
AUTH_TOTP_SECRET=$secret
API_TOKEN=$api_token
ENV
chmod 600 "$tmp"
mv -n "$tmp" .env
rm -f "$tmp"

uri="otpauth://totp/Portfolio:${user}?secret=${secret}&issuer=Portfolio&algorithm=SHA1&digits=6&period=30"
echo "Created .env with new login credentials (shown only this once):"
echo "  user name: $user"
echo "  password:  $password"
echo "  API token: $api_token"
echo "  authenticator URI: $uri"
if command -v qrencode >/dev/null 2>&1; then
  qrencode -t ANSIUTF8 "$uri"
fi
